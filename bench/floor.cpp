// The floor zelk is measured against: what any program must do to dump a
// file, and nothing more. It reads FILE in blocks of 128 KiB and hands over
// COUNT bytes of output (as many as zelk writes for that input, which
// bench/run.sh measures once), spread over the input as it is read: each
// piece is copied from a block made once and written, with no layout at all.
// Where the output is a pipe it is widened to 256 KiB first, as zelk widens
// it, so that a writer and its reader can work at once.
//
// Usage: floor PIECE_KIB COUNT FILE
//   PIECE_KIB  size of each write, in KiB (bench/run.sh tries 16 and 128)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::size_t block_size = 128 * 1024;
constexpr std::size_t largest_piece = 1024 * 1024;

// What the output pieces are copied from: lines of a hex dump's shape.
char cached[largest_piece];
// Where each piece is laid out before it is written, as zelk's buffer.
char piece_buffer[largest_piece];
unsigned char block[block_size];

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "floor: %s: %s\n", what, std::strerror(errno));
    std::exit(1);
}

bool parse_count(const char* text, std::uint64_t& value) {
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || text[0] == '-') return false;
    value = v;
    return true;
}

void widen_pipe() {
#ifdef F_SETPIPE_SZ
    struct stat st;
    if (fstat(STDOUT_FILENO, &st) == 0 && S_ISFIFO(st.st_mode))
        fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 256 * 1024);
#endif
}

void write_all(const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) fail("stdout");
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::uint64_t piece_kib = 0;
    std::uint64_t count = 0;
    if (argc != 4 || !parse_count(argv[1], piece_kib) || !parse_count(argv[2], count) ||
        piece_kib == 0 || piece_kib > largest_piece / 1024) {
        std::fputs("usage: floor PIECE_KIB COUNT FILE (PIECE_KIB from 1 to 1024)\n", stderr);
        return 2;
    }
    const std::size_t piece = static_cast<std::size_t>(piece_kib) * 1024;
    const int fd = open(argv[3], O_RDONLY);
    if (fd < 0) fail(argv[3]);
    struct stat st;
    if (fstat(fd, &st) != 0) fail(argv[3]);
    const auto size = static_cast<std::uint64_t>(st.st_size);

    static constexpr char line[] =
        "00000000  7f 45 4c 46 02 01 01 00  00 00 00 00 00 00 00 00  |.ELF............|\n";
    for (std::size_t i = 0; i < sizeof cached; ++i) cached[i] = line[i % (sizeof line - 1)];
    widen_pipe();

    std::uint64_t read_so_far = 0;
    std::uint64_t written = 0;
    for (;;) {
        const ssize_t n = read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail(argv[3]);
        read_so_far += static_cast<std::uint64_t>(n);
        // The output owed so far, in proportion to the input read; all of it
        // at the end (also when the file grew or shrank meanwhile).
        std::uint64_t due = count;
        if (n > 0 && read_so_far < size)
            due = static_cast<std::uint64_t>(static_cast<double>(count) *
                                             static_cast<double>(read_so_far) /
                                             static_cast<double>(size));
        // Whole pieces only, as a buffer fills; the rest goes out at the end.
        while (due - written >= piece || (n == 0 && written < due)) {
            const std::size_t take =
                due - written >= piece ? piece : static_cast<std::size_t>(due - written);
            std::memcpy(piece_buffer, cached, take);
            write_all(piece_buffer, take);
            written += take;
        }
        if (n == 0) break;
    }
    return 0;
}
