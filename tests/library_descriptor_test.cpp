// The dumper that writes to a file descriptor, against a write(2) that
// misbehaves as it may: taking a few bytes at a time, interrupted by a
// signal before it takes any, failing, taking none. This program stands in
// for the C library's write for one descriptor, so it must be linked
// dynamically (a static C library's write is not replaced).
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <string>

#include "tests/reference_layout.hpp"
#include "zelk/zelk.hpp"

namespace {

// How write(2) treats `unruly`, the descriptor under test.
enum class behaviour { dribble, fail_at_tenth, none_at_tenth };
int unruly = -1;
behaviour mode = behaviour::dribble;
unsigned long calls = 0;  // to `unruly`
std::string taken;        // what `unruly` took

}  // namespace

extern "C" ssize_t write(int descriptor, const void* data, std::size_t size) {
    using write_function = ssize_t (*)(int, const void*, std::size_t);
    static const auto next = reinterpret_cast<write_function>(dlsym(RTLD_NEXT, "write"));
    if (descriptor != unruly) {
        if (next != nullptr) return next(descriptor, data, size);
        errno = ENOSYS;
        return -1;
    }
    ++calls;
    if (mode == behaviour::fail_at_tenth && calls == 10) {
        errno = EIO;
        return -1;
    }
    if (mode == behaviour::none_at_tenth && calls == 10) return 0;
    // Every third call is interrupted; the others take 1 to 7 bytes.
    if (calls % 3 == 0) {
        errno = EINTR;
        return -1;
    }
    const std::size_t n = std::min<std::size_t>(size, 1 + calls % 7);
    taken.append(static_cast<const char*>(data), n);
    return static_cast<ssize_t>(n);
}

namespace {

// A fresh unruly descriptor (a real one, which nothing writes to).
void reset(behaviour m) {
    if (unruly < 0) unruly = open("/dev/null", O_WRONLY);
    ASSERT_GE(unruly, 0);
    mode = m;
    calls = 0;
    taken.clear();
}

std::string input_of(std::size_t size) {
    std::string s;
    for (std::size_t i = 0; i < size; ++i) s += static_cast<char>(i * 7 % 251);
    return s;
}

}  // namespace

TEST(LibraryDescriptor, ShortAndInterruptedWritesLoseNothing) {
    reset(behaviour::dribble);
    const std::string input = input_of(3000);
    test_settings s;
    const std::string expected = reference_lines(input, 0, s);
    zelk::dumper d(zelk::options{}, zelk::fd{unruly});
    EXPECT_TRUE(d.write(input).ok());
    EXPECT_TRUE(d.finish().ok());
    EXPECT_TRUE(taken == expected);
    // Each call took at most 7 bytes, a third of them none.
    EXPECT_GE(calls, expected.size() / 7);
}

TEST(LibraryDescriptor, AFailedOrEmptyWriteStopsTheDump) {
    for (const behaviour m : {behaviour::fail_at_tenth, behaviour::none_at_tenth}) {
        reset(m);
        zelk::dumper d(zelk::options{}, zelk::fd{unruly});
        EXPECT_TRUE(d.write(input_of(3000)).ok());
        EXPECT_EQ(d.finish().error, zelk::errc::sink_stopped);
        // Not tried again: the sink is not called after it stops.
        EXPECT_EQ(calls, 10u);
        EXPECT_EQ(d.flush().error, zelk::errc::sink_stopped);
        EXPECT_EQ(calls, 10u);
    }
}
