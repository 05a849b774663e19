// Preloaded into zelk (LD_PRELOAD) in place of the system's read (and its
// checked form), write and strdup, to make them misbehave the way a real
// device or a full memory does only now and then. The variable ZELK_SHIM
// chooses how:
//   write-zero   the first write to standard output goes through; every later
//                one takes nothing and returns 0
//   write-short  the first write to standard output of two bytes or more
//                takes all but its last byte
//   read-eintr   every other read fails with EINTR before reading anything,
//                and the others return at most 1000 bytes
//   strdup-null  every strdup fails with ENOMEM, as when memory runs out
//   read-sectors standard input is a disk of 8192-byte sectors, as FreeBSD
//                has them: fstat calls it a character device, the system's
//                ioctl for the sector size (BLKSSZGET) tells 8192, and a
//                read that is not of whole sectors at an offset of whole
//                sectors fails with EINVAL (the input must be a file)
//   poll-nval    poll calls every descriptor invalid (POLLNVAL), as macOS
//                does for a terminal
// Each call it changes adds one byte to the file that ZELK_SHIM_LOG
// names, so that a test can tell the shim was in the way at all.
// The shim defines read itself, which a fortified build's headers define
// too (as a checking wrapper).
#undef _FORTIFY_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

// glibc declares these as throwing nothing; a definition must say the same.
#ifdef __GLIBC__
#define SHIM_NOTHROW noexcept
#else
#define SHIM_NOTHROW
#endif

namespace {

using read_function = ssize_t (*)(int, void*, size_t);
using write_function = ssize_t (*)(int, const void*, size_t);

write_function real_write() {
    return reinterpret_cast<write_function>(dlsym(RTLD_NEXT, "write"));
}

using strdup_function = char* (*)(const char*);

strdup_function real_strdup() {
    return reinterpret_cast<strdup_function>(dlsym(RTLD_NEXT, "strdup"));
}

read_function real_read() {
    return reinterpret_cast<read_function>(dlsym(RTLD_NEXT, "read"));
}

bool mode_is(const char* mode) {
    const char* chosen = getenv("ZELK_SHIM");
    return chosen != nullptr && strcmp(chosen, mode) == 0;
}

void log_change() {
    const char* path = getenv("ZELK_SHIM_LOG");
    if (path == nullptr) return;
    const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd < 0) return;
    real_write()(fd, "x", 1);
    close(fd);
}

constexpr long sector = 8192;

// A read of standard input that a disk of whole sectors refuses.
bool refused_as_a_disk(int fd, size_t size) {
    if (fd != STDIN_FILENO || !mode_is("read-sectors")) return false;
    const off_t at = lseek(fd, 0, SEEK_CUR);
    if (size % sector == 0 && at >= 0 && at % sector == 0) return false;
    log_change();
    return true;
}

int writes_to_stdout = 0;
int writes_without_progress = 0;
bool shortened = false;
unsigned long reads = 0;

}  // namespace

extern "C" ssize_t write(int fd, const void* data, size_t size) {
    if (fd == STDOUT_FILENO && mode_is("write-zero") && writes_to_stdout++ > 0 && size > 0) {
        log_change();
        // A program that makes the same write for ever would hang its test.
        if (++writes_without_progress == 100) {
            const char message[] = "io_shim: 100 writes in a row took nothing\n";
            real_write()(STDERR_FILENO, message, sizeof message - 1);
            _exit(99);
        }
        return 0;
    }
    if (fd == STDOUT_FILENO && mode_is("write-short") && !shortened && size >= 2) {
        shortened = true;
        log_change();
        return real_write()(fd, data, size - 1);
    }
    return real_write()(fd, data, size);
}

extern "C" ssize_t read(int fd, void* buffer, size_t size) {
    if (refused_as_a_disk(fd, size)) {
        errno = EINVAL;
        return -1;
    }
    if (mode_is("read-eintr")) {
        if (reads++ % 2 == 0) {
            log_change();
            errno = EINTR;
            return -1;
        }
        if (size > 1000) size = 1000;
    }
    return real_read()(fd, buffer, size);
}

// A hardened build reads into a buffer of known room through the checked
// form, which reaches the system without passing through read.
extern "C" ssize_t __read_chk(int fd, void* buffer, size_t size, size_t room) {
    if (size > room) abort();
    return read(fd, buffer, size);
}

extern "C" char* strdup(const char* text) {
    if (mode_is("strdup-null")) {
        log_change();
        errno = ENOMEM;
        return nullptr;
    }
    return real_strdup()(text);
}

// fstat, as zelk calls it (with 64-bit offsets, glibc names it fstat64).
extern "C" int fstat64(int fd, struct stat64* st) SHIM_NOTHROW {
    using fstat_function = int (*)(int, struct stat64*);
    const int result = reinterpret_cast<fstat_function>(dlsym(RTLD_NEXT, "fstat64"))(fd, st);
    if (result == 0 && fd == STDIN_FILENO && mode_is("read-sectors")) {
        st->st_mode = (st->st_mode & ~S_IFMT) | S_IFCHR;
        st->st_size = 0;
    }
    return result;
}

extern "C" int ioctl(int fd, unsigned long request, ...) SHIM_NOTHROW {
    va_list arguments;
    va_start(arguments, request);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    if (fd == STDIN_FILENO && request == BLKSSZGET && mode_is("read-sectors")) {
        *static_cast<int*>(argument) = sector;
        return 0;
    }
    using ioctl_function = int (*)(int, unsigned long, ...);
    return reinterpret_cast<ioctl_function>(dlsym(RTLD_NEXT, "ioctl"))(fd, request, argument);
}

extern "C" int poll(struct pollfd* fds, nfds_t count, int timeout) {
    if (!mode_is("poll-nval")) {
        using poll_function = int (*)(struct pollfd*, nfds_t, int);
        return reinterpret_cast<poll_function>(dlsym(RTLD_NEXT, "poll"))(fds, count, timeout);
    }
    log_change();
    for (nfds_t i = 0; i < count; ++i) fds[i].revents = POLLNVAL;
    return static_cast<int>(count);
}
