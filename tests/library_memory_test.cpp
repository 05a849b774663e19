// zelk::dumper without memory: an error, never what looks like the dump of
// empty input. The dumper's memory comes from aligned_alloc, which this
// program makes fail on demand, so it must be linked dynamically (a static
// C library defines aligned_alloc beside malloc); otherwise the C library's,
// or the sanitizer's, serves.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <new>
#include <span>
#include <string>
#include <string_view>

#include "tests/in_memory.hpp"
#include "tests/reference_layout.hpp"
#include "zelk/zelk.hpp"

namespace {

bool fail_aligned_alloc = false;

std::span<const std::byte> bytes_of(std::string_view s) {
    return std::as_bytes(std::span(s.data(), s.size()));
}

}  // namespace

extern "C" void* aligned_alloc(std::size_t alignment, std::size_t size) {
    using allocator = void* (*)(std::size_t, std::size_t);
    static const auto next = reinterpret_cast<allocator>(dlsym(RTLD_NEXT, "aligned_alloc"));
    if (fail_aligned_alloc || next == nullptr) {
        errno = ENOMEM;
        return nullptr;
    }
    return next(alignment, size);
}

// A dumper whose memory cannot be had writes nothing and says so;
// dump_to_string throws rather than return what looks like an empty dump.
TEST(LibraryMemory, NoMemoryIsAnErrorNotAnEmptyDump) {
    zelk::options coloured_anew;
    coloured_anew.colours[3] = "1;35";  // copied into the dumper's memory
    for (const zelk::options& o : {zelk::options{}, coloured_anew}) {
        std::string out;
        fail_aligned_alloc = true;
        zelk::dumper d(o, append_to_string, &out);
        fail_aligned_alloc = false;
        EXPECT_EQ(d.status(), zelk::errc::out_of_memory);
        EXPECT_EQ(d.write(bytes_of("abc")).error, zelk::errc::out_of_memory);
        EXPECT_EQ(d.finish().error, zelk::errc::out_of_memory);
        EXPECT_EQ(out, "");
        fail_aligned_alloc = true;
        EXPECT_THROW(static_cast<void>(zelk::dump_to_string(bytes_of("abc"), o)), std::bad_alloc);
        fail_aligned_alloc = false;
    }
    // And the same dumpers when memory is there.
    test_settings s;
    s.colours = coloured_anew.colours;
    EXPECT_EQ(zelk::dump_to_string(bytes_of("abc\x80"), coloured_anew),
              reference_lines("abc\x80", 0, s));
}

// dump_to_string keeps the block of its last small dumper for the thread's
// next small dump: one that the block holds needs no memory, whatever its
// layout; one that needs a larger block, or a large input, throws as any.
TEST(LibraryMemory, AKeptDumperNeedsNoMemory) {
    const std::string input(300, 'z');
    test_settings s;
    s.colour = false;
    zelk::options o = s;
    auto dump = [&](std::size_t size) {
        return zelk::dump_to_string(bytes_of(std::string_view(input).substr(0, size)), o);
    };
    EXPECT_EQ(dump(16), reference_lines(input.substr(0, 16), 0, s));
    fail_aligned_alloc = true;
    EXPECT_EQ(dump(16), reference_lines(input.substr(0, 16), 0, s));
    o.group_size = s.group_size = 4;  // another plan, in the same block
    o.first_offset = 0x20;
    EXPECT_EQ(dump(15), reference_lines(input.substr(0, 15), 0x20, s));
    EXPECT_THROW(static_cast<void>(dump(64)), std::bad_alloc);   // a larger buffer
    EXPECT_THROW(static_cast<void>(dump(300)), std::bad_alloc);  // not a small input
    // What was kept serves on.
    EXPECT_EQ(dump(1), reference_lines(input.substr(0, 1), 0x20, s));
    fail_aligned_alloc = false;
    EXPECT_EQ(dump(64), reference_lines(input.substr(0, 64), 0x20, s));
}
