// The library's calls for C++ programs: errors as std::error_code, input
// in the types it comes in, and sinks as programs write them (callables,
// strings, C and C++ streams, file descriptors).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <ios>
#include <random>
#include <span>
#include <sstream>
#include <streambuf>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <type_traits>
#include <vector>

#include "tests/reference_layout.hpp"
#include "zelk/zelk.hpp"

namespace {

// Every class of byte, NULs inside, and runs of repeated lines.
std::string varied_input(std::size_t size) {
    std::mt19937_64 rng(36);
    std::string s;
    while (s.size() < size) {
        if (rng() % 3 == 0)
            s.append(16 + rng() % 100, '\0');
        else
            for (int i = 0; i < 64; ++i) s += static_cast<char>(rng());
    }
    s.resize(size);
    return s;
}

std::span<const std::byte> bytes_of(std::string_view s) {
    return std::as_bytes(std::span(s.data(), s.size()));
}

// The dump of `input` laid out the plain way, at offset 0, with `o`'s layout.
std::string reference(std::string_view input, const zelk::options& o) {
    test_settings s;
    static_cast<zelk::options&>(s) = o;
    return reference_lines(std::string(input), 0, s);
}

// Output of some 400 KiB: more than the dumper's buffer holds, so that a
// sink is called several times.
const zelk::options coloured{};
std::string large_input() {
    return varied_input(60000);
}

const zelk::errc every_errc[] = {zelk::errc::ok,
                                 zelk::errc::invalid_width,
                                 zelk::errc::out_of_memory,
                                 zelk::errc::sink_stopped,
                                 zelk::errc::no_sink,
                                 zelk::errc::called_from_sink,
                                 zelk::errc::offset_overflow};

}  // namespace

// --- errors as std::error_code ---

TEST(LibraryCalls, AnErrcIsAnErrorCodeOfTheZelkCategory) {
    const std::error_code ec = zelk::errc::invalid_width;
    EXPECT_EQ(ec, zelk::errc::invalid_width);
    EXPECT_NE(ec, zelk::errc::no_sink);
    EXPECT_TRUE(ec);
    EXPECT_STREQ(ec.category().name(), "zelk");
    // One category: the code made here, by the header's inline
    // make_error_code, names the library's object.
    EXPECT_EQ(&ec.category(), &zelk::error_category());
    EXPECT_EQ(ec.category(), zelk::error_category());
    // The same number in another category is another error.
    const int value = static_cast<int>(zelk::errc::invalid_width);
    EXPECT_NE(ec, std::error_code(value, std::generic_category()));
    EXPECT_NE(ec, std::error_code(value, std::system_category()));
    EXPECT_NE(ec, std::errc::invalid_argument);
    // ok is no error, as a value of 0 is in every category.
    const std::error_code none = zelk::errc::ok;
    EXPECT_FALSE(none);
    EXPECT_EQ(none, zelk::errc::ok);
    // What a dumper returns becomes one, found by argument-dependent lookup.
    zelk::options o;
    o.width = 0;
    const zelk::dumper refused(o, nullptr, nullptr);
    EXPECT_EQ(std::error_code(make_error_code(refused.status())), zelk::errc::invalid_width);
}

TEST(LibraryCalls, ErrorCodeMessagesAreTheLibrarys) {
    for (const zelk::errc e : every_errc) {
        const std::error_code ec = e;
        EXPECT_EQ(ec.message(), zelk::message(e)) << static_cast<int>(e);
        EXPECT_EQ(ec.value(), static_cast<int>(e));
    }
    for (const int unknown : {-1, 7, 1000}) {
        const std::error_code ec(unknown, zelk::error_category());
        EXPECT_EQ(ec.message(), "unknown error") << unknown;
    }
}

TEST(LibraryCalls, ResultOkIsErrcOk) {
    static_assert(zelk::result{zelk::errc::ok, 0}.ok());
    static_assert(!zelk::result{zelk::errc::offset_overflow, 5}.ok());
    for (const zelk::errc e : every_errc)
        EXPECT_EQ((zelk::result{e, 3}.ok()), e == zelk::errc::ok) << static_cast<int>(e);
    std::string out;
    zelk::dumper d(coloured, out);
    EXPECT_TRUE(d.write("abc").ok());
    zelk::options o;
    o.width = 0;
    zelk::dumper refused(o, out);
    EXPECT_FALSE(refused.write("abc").ok());
}

// --- input as it comes ---

namespace {

// Each call compiles and picks one overload: text, char and unsigned char
// bytes, and what compiled before (std::byte, an empty braced list).
template <class T>
concept writable = requires(zelk::dumper& d, const T& input) {
    d.write(input);
    zelk::dump_to_string(input);
    zelk::dump_to_string(input, zelk::options{});
};
static_assert(writable<char[4]>);  // a string literal
static_assert(writable<const char*>);
static_assert(writable<std::string>);
static_assert(writable<std::string_view>);
static_assert(writable<std::span<const char>>);
static_assert(writable<std::span<char>>);
static_assert(writable<std::vector<char>>);
static_assert(writable<std::array<char, 3>>);
static_assert(writable<std::span<const unsigned char>>);
static_assert(writable<std::vector<unsigned char>>);
static_assert(writable<unsigned char[3]>);
static_assert(writable<std::span<const std::byte>>);
static_assert(writable<std::vector<std::byte>>);
static_assert(requires(zelk::dumper & d) {
    d.write({});
    zelk::dump_to_string({});
});
// Neither numbers nor other element types.
static_assert(!writable<int>);
static_assert(!writable<std::vector<int>>);
static_assert(!writable<std::vector<signed char>>);

// One form of input: what a dumper writes when given `input` in it, in two
// writes, and what dump_to_string returns for it, under `o`.
struct form {
    const char* name;
    std::function<std::string(std::string_view input, const zelk::options& o)> dumper_writes;
    std::function<std::string(std::string_view input, const zelk::options& o)> to_string;
};

template <class Make>
form form_of(const char* name, Make make) {
    return {name,
            [make](std::string_view input, const zelk::options& o) {
                const std::size_t half = input.size() / 2;
                // Made beforehand: a form may refer to a copy it owns.
                auto first = make(input.substr(0, half));
                auto second = make(input.substr(half));
                std::string out;
                zelk::dumper d(o, out);
                EXPECT_TRUE(d.write(first).ok());
                EXPECT_TRUE(d.write(second).ok());
                EXPECT_TRUE(d.finish().ok());
                return out;
            },
            [make](std::string_view input, const zelk::options& o) {
                return zelk::dump_to_string(make(input), o);
            }};
}

}  // namespace

TEST(LibraryCalls, EveryFormOfInputDumpsAsTheBytes) {
    // Owning copies where the form does not own its bytes: they live in the
    // form's closures as long as the call.
    const form forms[] = {
        form_of("std::byte span", [](std::string_view s) { return bytes_of(s); }),
        form_of("std::vector<std::byte>",
                [](std::string_view s) {
                    const auto b = bytes_of(s);
                    return std::vector<std::byte>(b.begin(), b.end());
                }),
        form_of("std::string", [](std::string_view s) { return std::string(s); }),
        form_of("std::string_view", [](std::string_view s) { return s; }),
        form_of("std::span<const char>",
                [](std::string_view s) { return std::span<const char>(s.data(), s.size()); }),
        form_of("std::vector<char>",
                [](std::string_view s) { return std::vector<char>(s.begin(), s.end()); }),
        form_of("std::vector<unsigned char>",
                [](std::string_view s) { return std::vector<unsigned char>(s.begin(), s.end()); }),
        form_of("std::span<const unsigned char>",
                [](std::string_view s) {
                    return std::span<const unsigned char>(
                        reinterpret_cast<const unsigned char*>(s.data()), s.size());
                }),
    };
    zelk::options narrow;
    narrow.width = 7;
    narrow.group_size = 3;
    narrow.colour = false;
    const std::string inputs[] = {"", "a", std::string("\0zelk\0\xff\x80\x01", 9),
                                  varied_input(3000)};
    for (const zelk::options& o : {coloured, narrow}) {
        for (const std::string& input : inputs) {
            const std::string expected = reference(input, o);
            for (const form& f : forms) {
                SCOPED_TRACE(::testing::Message()
                             << f.name << ", " << input.size() << " bytes, width " << o.width);
                EXPECT_TRUE(f.dumper_writes(input, o) == expected);
                EXPECT_TRUE(f.to_string(input, o) == expected);
            }
        }
    }
}

// Text is what std::string_view takes: a string literal without its NUL, a
// char array up to its first NUL; bytes held as unsigned char are all taken.
TEST(LibraryCalls, TextIsItsCharactersWithoutTheNul) {
    zelk::options o;
    o.colour = false;
    // 14 bytes: two columns stay empty, none holds a NUL.
    const std::string hello =
        "    0000  48 65 6c 6c 6f 2c 20 77  6f 72 6c 64 21 0a        Hello, w orld!.  \n";

    EXPECT_EQ(zelk::dump_to_string("Hello, world!\n", o), hello);
    char buffer[32] = "Hello, world!\n";
    EXPECT_EQ(zelk::dump_to_string(buffer, o), hello);
    const char* pointer = buffer;
    EXPECT_EQ(zelk::dump_to_string(pointer, o), hello);
    const std::array<char, 14> chars = {'H', 'e', 'l', 'l', 'o', ',', ' ',
                                        'w', 'o', 'r', 'l', 'd', '!', '\n'};
    EXPECT_EQ(zelk::dump_to_string(chars, o), hello);
    // An array of unsigned char is bytes, not text: its NUL is dumped.
    const unsigned char with_nul[15] = "Hello, world!\n";
    EXPECT_EQ(zelk::dump_to_string(with_nul, o),
              "    0000  48 65 6c 6c 6f 2c 20 77  6f 72 6c 64 21 0a 00     Hello, w orld!.. \n");

    std::string out;
    zelk::dumper d(o, out);
    EXPECT_TRUE(d.write("Hello, ").ok());
    const zelk::result r = d.write(std::string("world!\n"));
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.bytes, 14u);
    EXPECT_TRUE(d.finish().ok());
    EXPECT_EQ(out, hello);
}

// --- callables as sinks ---

namespace {

// A dumper keeps its callable by reference: a temporary is refused, and so
// is a callable with another signature.
using lambda_type = decltype([](std::string_view) { return true; });
static_assert(std::is_constructible_v<zelk::dumper, const zelk::options&, lambda_type&>);
static_assert(std::is_constructible_v<zelk::dumper, const zelk::options&, const lambda_type&>);
static_assert(!std::is_constructible_v<zelk::dumper, const zelk::options&, lambda_type>);
static_assert(!std::is_constructible_v<zelk::dumper, const zelk::options&, lambda_type&&>);
static_assert(!std::is_constructible_v<zelk::dumper, const zelk::options&, const lambda_type&&>);
using takes_a_string = bool (*)(const std::string&);
using returns_nothing = void (*)(std::string_view);
static_assert(!std::is_constructible_v<zelk::dumper, const zelk::options&, takes_a_string&>);
static_assert(!std::is_constructible_v<zelk::dumper, const zelk::options&, returns_nothing&>);

// Neither copied nor moved: the dumper calls this object itself.
struct pinned_sink {
    std::string out;
    int calls = 0;
    bool stop = false;
    pinned_sink() = default;
    pinned_sink(const pinned_sink&) = delete;
    pinned_sink& operator=(const pinned_sink&) = delete;
    bool operator()(std::string_view s) {
        ++calls;
        EXPECT_FALSE(s.empty());
        out.append(s);
        return !stop;
    }
};

}  // namespace

TEST(LibraryCalls, ACallableIsASink) {
    const std::string input = large_input();
    const std::string expected = reference(input, coloured);

    std::string out;
    int calls = 0;
    auto append = [&](std::string_view s) {
        ++calls;
        EXPECT_FALSE(s.empty());
        out.append(s);
        return true;
    };
    zelk::dumper d(coloured, append);
    for (std::size_t at = 0; at < input.size(); at += 5000)
        EXPECT_TRUE(d.write(std::string_view(input).substr(at, 5000)).ok());
    EXPECT_TRUE(d.finish().ok());
    EXPECT_TRUE(out == expected);
    EXPECT_GT(calls, 1);

    // A const one; a function pointer held in a variable.
    std::string const_out;
    const auto const_append = [&const_out](std::string_view s) {
        const_out.append(s);
        return true;
    };
    zelk::dumper c(coloured, const_append);
    EXPECT_TRUE(c.write(input).ok());
    EXPECT_TRUE(c.finish().ok());
    EXPECT_TRUE(const_out == expected);

    static std::string function_out;
    bool (*function)(std::string_view) = [](std::string_view s) {
        function_out.append(s);
        return true;
    };
    zelk::dumper f(coloured, function);
    EXPECT_TRUE(f.write(input).ok());
    EXPECT_TRUE(f.finish().ok());
    EXPECT_TRUE(function_out == expected);
}

TEST(LibraryCalls, ACallableIsKeptByReference) {
    const std::string input = large_input();
    pinned_sink sink;
    zelk::dumper d(coloured, sink);
    EXPECT_TRUE(d.write(input).ok());
    EXPECT_TRUE(d.flush().ok());
    EXPECT_TRUE(sink.out == reference(input, coloured).substr(0, sink.out.size()));
    const int calls = sink.calls;
    EXPECT_GT(calls, 1);
    // What the object holds now, the dumper sees: its next call stops.
    sink.stop = true;
    EXPECT_TRUE(d.write(input).ok() || d.status() == zelk::errc::sink_stopped);
    EXPECT_EQ(d.finish().error, zelk::errc::sink_stopped);
    EXPECT_EQ(sink.calls, calls + 1);
    EXPECT_EQ(d.finish().error, zelk::errc::sink_stopped);
    EXPECT_EQ(sink.calls, calls + 1);
}

TEST(LibraryCalls, WhatACallableThrowsReachesTheCaller) {
    auto throwing = [](std::string_view) -> bool { throw std::runtime_error("sink"); };
    zelk::dumper d(coloured, throwing);
    EXPECT_TRUE(d.write("abc").ok());
    EXPECT_THROW(static_cast<void>(d.finish()), std::runtime_error);
    EXPECT_EQ(d.status(), zelk::errc::sink_stopped);
}

// --- ready sinks ---

namespace {

// All that can be read from `descriptor` until end of file.
std::string read_all(int descriptor) {
    std::string got;
    char block[4096];
    for (;;) {
        const ssize_t n = read(descriptor, block, sizeof block);
        if (n > 0) {
            got.append(block, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            return got;
        }
    }
}

// Writes `input` in pieces, then finishes.
zelk::errc dump_all(zelk::dumper& d, std::string_view input) {
    for (std::size_t at = 0; at < input.size(); at += 3000) {
        const zelk::result r = d.write(input.substr(at, 3000));
        if (!r.ok()) return r.error;
    }
    return d.finish().error;
}

// Takes every byte it is given, and reports failure for the last.
struct short_buffer : std::streambuf {
    std::streamsize xsputn(const char*, std::streamsize n) override { return n > 0 ? n - 1 : 0; }
};

}  // namespace

TEST(LibraryCalls, ReadySinksGetTheDump) {
    const std::string input = large_input();
    const std::string expected = reference(input, coloured);

    // A string is appended to.
    std::string text = "before\n";
    zelk::dumper to_string(coloured, text);
    EXPECT_EQ(dump_all(to_string, input), zelk::errc::ok);
    EXPECT_TRUE(text == "before\n" + expected);

    std::ostringstream stream;
    zelk::dumper to_stream(coloured, stream);
    EXPECT_EQ(dump_all(to_stream, input), zelk::errc::ok);
    EXPECT_TRUE(stream.str() == expected);

    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    zelk::dumper to_file(coloured, file);
    EXPECT_EQ(dump_all(to_file, input), zelk::errc::ok);
    ASSERT_EQ(std::fflush(file), 0);
    ASSERT_EQ(lseek(fileno(file), 0, SEEK_SET), 0);
    EXPECT_TRUE(read_all(fileno(file)) == expected);
    std::fclose(file);

    // A pipe, read as it is written: it holds less than the dump.
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    std::string piped;
    std::thread reader([&] { piped = read_all(ends[0]); });
    zelk::dumper to_pipe(coloured, zelk::fd{ends[1]});
    EXPECT_EQ(dump_all(to_pipe, input), zelk::errc::ok);
    // The descriptor stays open: closing it is what ends the reader.
    EXPECT_EQ(close(ends[1]), 0);
    reader.join();
    close(ends[0]);
    EXPECT_TRUE(piped == expected);
}

TEST(LibraryCalls, ReadySinksThatFailStopTheDump) {
    const std::string input = large_input();

    std::FILE* read_only = std::fopen("/dev/null", "r");
    ASSERT_NE(read_only, nullptr);
    zelk::dumper to_read_only(coloured, read_only);
    EXPECT_EQ(dump_all(to_read_only, input), zelk::errc::sink_stopped);
    std::fclose(read_only);

    EXPECT_EQ(zelk::dumper(coloured, static_cast<std::FILE*>(nullptr)).status(),
              zelk::errc::no_sink);

    std::ostringstream failed;
    failed.setstate(std::ios::failbit);
    zelk::dumper to_failed(coloured, failed);
    EXPECT_EQ(dump_all(to_failed, input), zelk::errc::sink_stopped);
    EXPECT_EQ(failed.str(), "");

    short_buffer buffer;
    std::ostream refusing(&buffer);
    zelk::dumper to_refusing(coloured, refusing);
    EXPECT_EQ(dump_all(to_refusing, input), zelk::errc::sink_stopped);

    // A stream that throws on failure: its exception reaches the caller.
    std::ostream throwing(&buffer);
    throwing.exceptions(std::ios::badbit);
    zelk::dumper to_throwing(coloured, throwing);
    EXPECT_TRUE(to_throwing.write("abc").ok());
    EXPECT_THROW(static_cast<void>(to_throwing.finish()), std::ios::failure);
    EXPECT_EQ(to_throwing.status(), zelk::errc::sink_stopped);

    // A descriptor open for reading only, one closed (nothing opens another
    // in between: this test runs alone), and none at all.
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    ASSERT_EQ(close(ends[1]), 0);
    for (const int descriptor : {ends[0], ends[1], -1}) {
        zelk::dumper to_descriptor(coloured, zelk::fd{descriptor});
        EXPECT_EQ(dump_all(to_descriptor, input), zelk::errc::sink_stopped) << descriptor;
    }
    close(ends[0]);
}
