#include "cli/dump_stream.hpp"

#include <err.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#if defined(__linux__)
#include <sys/mount.h>  // BLKSSZGET
#elif defined(__FreeBSD__) || defined(__APPLE__)
#include <sys/disk.h>  // DIOCGSECTORSIZE, DKIOCGETBLOCKSIZE
#endif

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "dump/poison.hpp"

// A 32-bit off_t would cut seek offsets and refuse files of 2 GiB or more.
static_assert(sizeof(off_t) == 8,
              "zelk needs a 64-bit off_t: build with -D_FILE_OFFSET_BITS=64 on this target");

namespace {

constexpr std::size_t read_block_size = sizeof(read_block::bytes);

// What one read_fully made of a request.
struct read_result {
    std::size_t count;  // bytes read: the whole request unless the input ended or a read failed
    int error;          // errno of the read that failed, or 0
};

// The sector size of the disk open at `fd`, as the system tells it, else
// 4096 (a multiple of the usual 512, and the size of newer disks' sectors).
std::size_t sector_size(int fd) {
#if defined(DIOCGSECTORSIZE)
    unsigned int size = 0;  // u_int
    if (ioctl(fd, DIOCGSECTORSIZE, &size) == 0 && size > 0) return size;
#elif defined(DKIOCGETBLOCKSIZE)
    std::uint32_t size = 0;
    if (ioctl(fd, DKIOCGETBLOCKSIZE, &size) == 0 && size > 0) return size;
#elif defined(BLKSSZGET)
    int size = 0;
    if (ioctl(fd, BLKSSZGET, &size) == 0 && size > 0) return static_cast<std::size_t>(size);
#else
    (void)fd;
#endif
    return 4096;
}

// A disk that reads only whole sectors at offsets that are whole sectors
// (FreeBSD's disk devices, macOS's raw ones) refuses any other read with
// EINVAL, where zelk asks for any range start and any remainder. Once one
// has refused, its reads go through here: whole sectors from the sector that
// holds the position, the bytes before the position skipped, and each
// request handed exactly the bytes that an unaligned read would have had.
// Nothing of it is in play for an input that never refuses.
struct sector_reads {
    unsigned char* buffer = nullptr;  // whole sectors as last read, null until an input refused
    std::size_t room = 0;             // bytes the buffer holds: whole sectors
    std::size_t filled = 0;           // bytes of the last read
    std::size_t taken = 0;            // bytes of those handed on (or skipped)
    std::size_t skip = 0;             // bytes before the position, for the first read
    bool ended = false;               // the last read came back short: the disk ended

    sector_reads() = default;
    sector_reads(const sector_reads&) = delete;
    sector_reads& operator=(const sector_reads&) = delete;
    ~sector_reads() { std::free(buffer); }

    // After a read of `fd` refused with EINVAL: true where `fd` is a disk
    // (a character device that is no terminal) that can be put at the start
    // of the sector holding its position, which it now is.
    bool start(int fd) {
        struct stat st;
        if (buffer != nullptr || fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) || isatty(fd))
            return false;
        const off_t position = lseek(fd, 0, SEEK_CUR);
        if (position < 0) return false;
        const std::size_t sector = sector_size(fd);
        const std::size_t head = static_cast<std::size_t>(position % static_cast<off_t>(sector));
        // As many sectors as make 64 KiB at least, in memory aligned to the
        // page that a disk's direct transfer may want.
        constexpr std::size_t at_least = 64 * 1024;
        constexpr std::size_t page = 4096;
        const std::size_t size = (at_least + sector - 1) / sector * sector;
        const std::size_t allocated = (size + page - 1) / page * page;
        if (lseek(fd, position - static_cast<off_t>(head), SEEK_SET) < 0) return false;
        buffer = static_cast<unsigned char*>(std::aligned_alloc(page, allocated));
        if (buffer == nullptr) {
            lseek(fd, position, SEEK_SET);
            return false;
        }
        room = size;
        skip = head;
        return true;
    }

    // Like read(2): up to `size` bytes of the disk from the position on, 0
    // at its end, -1 with errno when a read fails.
    ssize_t read(int fd, unsigned char* to, std::size_t size) {
        while (taken == filled) {
            if (ended) return 0;
            ssize_t n;
            do {
                n = ::read(fd, buffer, room);
            } while (n < 0 && errno == EINTR);
            if (n < 0) return -1;
            filled = static_cast<std::size_t>(n);
            ended = filled < room;
            taken = std::min(skip, filled);
            skip = 0;
        }
        const std::size_t n = std::min(size, filled - taken);
        std::memcpy(to, buffer + taken, n);
        taken += n;
        return static_cast<ssize_t>(n);
    }
};

// Reads into `block` until `size` bytes (at most the block) have come, the
// input ends or a read fails; a read interrupted by a signal is made again.
// A disk that refuses a read that is not in whole sectors is read through
// `sectors` from then on.
// A pipe or terminal hands over what it holds, so its reads come back short;
// filled up to the request, every chunk but the last is whole, and the
// dumper lays whole chunks out where they lie instead of copying them.
// What lies past the bytes read is poisoned until the next read, so that a
// routine reading past the end of its lines fails there. The block's `room`,
// told to the compiler where it takes the attribute, lets the checked read of
// a hardened build know the room left past `count`; neither inlined nor
// specialised for the constant room (noipa), where the compiler would drop
// what the attribute says and know nothing of the block (lintian then finds
// no checked call in the tool).
#if defined(__has_cpp_attribute)
#if __has_cpp_attribute(gnu::access)
[[gnu::access(write_only, 2, 3), gnu::noipa]]
#endif
#endif
read_result
read_fully(int fd, unsigned char* block, std::size_t room, std::size_t size,
           sector_reads& sectors) {
    zelk::detail::unpoison(block, size);
    std::size_t count = 0;
    int error = 0;
    while (count < size) {
        const ssize_t n = sectors.buffer != nullptr ? sectors.read(fd, block + count, size - count)
                                                    : ::read(fd, block + count, size - count);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EINVAL && sectors.start(fd)) continue;
        if (n < 0) {
            error = errno;
            break;
        }
        if (n == 0) break;
        count += static_cast<std::size_t>(n);
    }
    zelk::detail::poison(block + count, room - count);
    return {count, error};
}

}  // namespace

void dump_fatal(zelk::dumper& d, const char* format, const char* argument) {
    const int saved = errno;
    go_on(d.finish());
    errno = saved;
    err(1, format, argument);
}

void dump_stream(zelk::dumper& d, read_block& block, std::FILE* stream, const char* name,
                 const byte_range& range, bool as_it_comes) {
    go_on(d.next_dump(static_cast<std::uint64_t>(range.start)));

    // The input is read through its descriptor, from where fseeko leaves
    // it. Unbuffered, the stream reads nothing ahead when it seeks, so the
    // descriptor is left exactly at the offset asked for.
    std::setvbuf(stream, nullptr, _IONBF, 0);
    const int fd = fileno(stream);
    bool ended = false;  // the input ended before the range did
    sector_reads sectors;

    // Seek to the range start from the beginning of the input; what cannot
    // seek is skipped forward by reading. A terminal is never sought: on some
    // systems (FreeBSD, macOS) the seek succeeds there without moving, and
    // the first byte typed would be shown at the range start.
    if (isatty(fd) || fseeko(stream, static_cast<off_t>(range.start), SEEK_SET) != 0) {
        std::uint64_t remaining = static_cast<std::uint64_t>(range.start);
        while (remaining != 0 && !ended) {
            const std::size_t want =
                static_cast<std::size_t>(std::min<std::uint64_t>(remaining, read_block_size));
            const read_result r = read_fully(fd, block.bytes, sizeof block.bytes, want, sectors);
            if (r.error != 0) {
                errno = r.error;
                dump_fatal(d, "(while seeking) %s", name);
            }
            remaining -= r.count;
            ended = r.count < want;
        }
    }

    const bool bounded = range.end != -1;
    const std::uint64_t length =
        bounded ? static_cast<std::uint64_t>(range.end) - static_cast<std::uint64_t>(range.start)
                : 0;
    // Lines that show as the input comes show as each chunk arrives rather
    // than once a whole read block has filled.
    const std::size_t read_size = as_it_comes ? zelk::chunk_size : read_block_size;
    std::uint64_t consumed = 0;

    while (!ended && !(bounded && consumed == length)) {
        std::size_t want = read_size;
        if (bounded)
            want = static_cast<std::size_t>(std::min<std::uint64_t>(length - consumed, read_size));
        // No byte lies at offset 2^63 - 1 or beyond, and a read that would
        // pass it fails rather than stopping short.
        const std::uint64_t below_limit =
            INT64_MAX - (static_cast<std::uint64_t>(range.start) + consumed);
        if (below_limit == 0) break;
        want = static_cast<std::size_t>(std::min<std::uint64_t>(want, below_limit));
        const read_result r = read_fully(fd, block.bytes, sizeof block.bytes, want, sectors);
        const std::size_t n = r.count;
        go_on(d.write(std::as_bytes(std::span(block.bytes, n))));
        consumed += n;
        if (as_it_comes) go_on(d.flush());
        // What came before a failed read is dumped first.
        if (r.error != 0) {
            errno = r.error;
            dump_fatal(d, "(while reading) %s", name);
        }
        ended = n < want;
    }
    // The dump ends here: its last short line comes before whatever follows.
    go_on(d.next_dump(static_cast<std::uint64_t>(range.start)));
    if (as_it_comes) go_on(d.flush());
}
