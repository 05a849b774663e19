// zelk::dumper as another program uses it: the same lines as the reference
// renderer however the input is split, dumpers independent of each other,
// and errors as values.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "dump/caller_options.hpp"
#include "dump/dumper_access.hpp"
#include "tests/in_memory.hpp"
#include "tests/reference_layout.hpp"
#include "zelk/zelk.hpp"

namespace {

std::span<const std::byte> bytes_of(std::string_view s) {
    return std::as_bytes(std::span(s.data(), s.size()));
}

// Input with what makes dumps differ: runs of repeated lines, every class,
// bytes shown by two- and three-byte glyphs.
std::string varied_input(std::size_t size) {
    std::mt19937_64 rng(99);
    std::string s;
    while (s.size() < size) {
        switch (rng() % 4) {
            case 0:
                s.append(40 + rng() % 200, '\0');
                break;
            case 1:
                for (int i = 0; i < 100; ++i) s += static_cast<char>(rng());
                break;
            case 2:
                s += "Hello, world!\n\x80\x81\xa0\xff\x7f\x01";
                break;
            default:
                s.append(1 + rng() % 70, static_cast<char>(rng()));
        }
    }
    s.resize(size);
    return s;
}

// The sizes of the writes of one split of `size` bytes: 0 for all at once.
std::vector<std::size_t> split_sizes(std::size_t split, std::size_t size, std::mt19937_64& rng) {
    std::vector<std::size_t> sizes;
    for (std::size_t at = 0; at < size;) {
        std::size_t n = split == 0 ? size : split;
        if (split == SIZE_MAX) n = rng() % 3000;  // random, a write of none among them
        n = std::min(n, size - at);
        sizes.push_back(n);
        at += n;
    }
    return sizes;
}

// What a dumper with `o` writes for `input` in writes of `sizes`.
std::string dump_in_writes(const zelk::options& o, std::string_view input,
                           const std::vector<std::size_t>& sizes) {
    std::string out;
    zelk::dumper d(o, append_to_string, &out);
    std::size_t at = 0;
    for (std::size_t n : sizes) {
        const zelk::result r = d.write(bytes_of(input.substr(at, n)));
        at += n;
        EXPECT_EQ(r.error, zelk::errc::ok);
        EXPECT_EQ(r.bytes, at);
    }
    const zelk::result r = d.finish();
    EXPECT_EQ(r.error, zelk::errc::ok);
    EXPECT_EQ(r.bytes, input.size());
    return out;
}

// A call that must succeed.
void ok(const zelk::result& r) {
    EXPECT_EQ(r.error, zelk::errc::ok);
}

}  // namespace

TEST(Library, SameLinesHoweverTheWritesSplitTheInput) {
    const std::string input = varied_input(5000);
    const std::size_t splits[] = {0, 1, 1023, 1024, 1025, SIZE_MAX};
    const struct {
        std::uint64_t width, group;
    } layouts[] = {{16, 8}, {8, 4}, {7, 3}, {32, 0}, {1, 0}, {2048, 8}};
    // The last: the input's last byte at the last offset there is.
    const std::uint64_t offsets[] = {0, 1023, (std::uint64_t{1} << 32) - 16, std::uint64_t{1} << 40,
                                     UINT64_MAX - 4999};
    std::mt19937_64 rng(5);
    for (std::size_t split : splits) {
        for (const auto& layout : layouts) {
            for (int colours : {0, 1, 2}) {  // plain, default colours, others
                for (std::uint64_t offset : offsets) {
                    test_settings s;
                    s.width = layout.width;
                    s.group_size = layout.group;
                    s.colour = colours != 0;
                    if (colours == 2) s.colours = {"1;31", "", "38;5;238;1;4", "7", "1"};
                    zelk::options o = options_of(s);
                    o.first_offset = offset;
                    SCOPED_TRACE(::testing::Message() << "split " << split << ", width " << s.width
                                                      << ", group " << s.group_size << ", colours "
                                                      << colours << ", offset " << offset);
                    const std::string got = dump_in_writes(o, input, split_sizes(split, 5000, rng));
                    ASSERT_TRUE(got == reference_lines(input, offset, s));
                }
            }
        }
    }
}

// A dump is the command line's: dump_to_string, a dumper used again after
// finish(), and one dump after another with next_dump() and text between.
TEST(Library, DumpsOneAfterAnother) {
    const std::string a = varied_input(3000);
    const std::string b = "zelk\n";
    zelk::options o;
    o.colour = false;
    test_settings s;
    s.colour = false;
    EXPECT_EQ(zelk::dump_to_string(bytes_of(a), o), reference_lines(a, 0, s));
    EXPECT_EQ(zelk::dump_to_string({}, o), "");

    // Used again after finish(), a dumper starts at options.first_offset.
    o.first_offset = 0x300;
    std::string out;
    zelk::dumper d(o, append_to_string, &out);
    ok(d.write(bytes_of(a)));
    ok(d.finish());
    ok(d.write(bytes_of(b)));
    ok(d.write_text("--\n"));  // b waits for the rest of its line: the text comes first
    EXPECT_EQ(d.next_dump(0x10).bytes, b.size());
    ok(d.write(bytes_of(b)));
    EXPECT_EQ(d.finish().bytes, b.size());
    EXPECT_EQ(out, reference_lines(a, 0x300, s) + "--\n" + reference_lines(b, 0x300, s) +
                       reference_lines(b, 0x10, s));
    o.first_offset = 0;

    // A dumper moved from has nothing to dump with; the one moved to goes on.
    out.clear();
    zelk::dumper moved(std::move(d));
    EXPECT_EQ(d.status(), zelk::errc::out_of_memory);
    EXPECT_EQ(d.write(bytes_of(b)).error, zelk::errc::out_of_memory);
    ok(moved.write(bytes_of(b)));
    ok(moved.finish());
    EXPECT_EQ(out, reference_lines(b, 0x300, s));

    // Assigned onto a dumper that has a dump of its own (whose state the
    // sanitizer build would report as leaked), and onto itself.
    std::string other_out;
    zelk::dumper other(o, append_to_string, &other_out);
    ok(other.write(bytes_of(a)));
    out.clear();
    other = std::move(moved);
    EXPECT_EQ(moved.status(), zelk::errc::out_of_memory);
    auto& same = other;
    other = std::move(same);
    ok(other.write(bytes_of(b)));
    ok(other.finish());
    EXPECT_EQ(out, reference_lines(b, 0x300, s));
    EXPECT_EQ(other_out, "");  // its dump ended unfinished, as a dumper destroyed

    // A refused dumper moved onto a working one keeps its refusal.
    zelk::options too_wide = o;
    too_wide.width = 0;
    zelk::dumper refused(too_wide, append_to_string, &out);
    other = std::move(refused);
    EXPECT_EQ(other.status(), zelk::errc::invalid_width);
    EXPECT_EQ(other.write(bytes_of(b)).error, zelk::errc::invalid_width);

    // With its default options, dump_to_string dumps as zelk does by default.
    EXPECT_EQ(zelk::dump_to_string(bytes_of(a)), reference_lines(a, 0, test_settings{}));
}

// Dumpers share nothing: four at once in four threads write what each
// writes alone.
TEST(Library, DumpersInThreadsAreIndependent) {
    struct job {
        zelk::options options;
        std::string input;
        std::string alone, together;
    };
    std::vector<job> jobs(4);
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        jobs[i].options.width = 4 + 11 * i;
        jobs[i].options.colour = i % 2 == 0;
        jobs[i].options.first_offset = i << 20;
        jobs[i].input = varied_input(300000 + 1000 * i);
    }
    auto run = [](job& j, std::string& into) {
        zelk::dumper d(j.options, append_to_string, &into);
        for (std::size_t at = 0; at < j.input.size(); at += 777)
            ok(d.write(bytes_of(std::string_view(j.input).substr(at, 777))));
        ok(d.finish());
    };
    for (job& j : jobs) run(j, j.alone);
    std::vector<std::thread> threads;
    for (job& j : jobs) threads.emplace_back(run, std::ref(j), std::ref(j.together));
    for (std::thread& t : threads) t.join();
    for (const job& j : jobs) {
        EXPECT_FALSE(j.alone.empty());
        EXPECT_TRUE(j.together == j.alone) << "width " << j.options.width;
    }
}

TEST(Library, RefusedWidthsWriteNothing) {
    for (std::uint64_t width : {std::uint64_t{0}, zelk::max_width + 1, UINT64_MAX}) {
        int calls = 0;
        const zelk::sink counting = [](void* context, const char*, std::size_t) {
            ++*static_cast<int*>(context);
            return true;
        };
        zelk::options o;
        o.width = width;
        zelk::dumper d(o, counting, &calls);
        EXPECT_EQ(d.status(), zelk::errc::invalid_width) << width;
        EXPECT_EQ(d.write(bytes_of("abc")).error, zelk::errc::invalid_width) << width;
        EXPECT_EQ(d.write_text("abc").error, zelk::errc::invalid_width) << width;
        EXPECT_EQ(d.flush().error, zelk::errc::invalid_width) << width;
        EXPECT_EQ(d.finish().error, zelk::errc::invalid_width) << width;
        EXPECT_EQ(calls, 0) << width;
        EXPECT_EQ(zelk::dump_to_string(bytes_of("abc"), o), "") << width;
    }
    zelk::options widest;
    widest.width = zelk::max_width;
    EXPECT_EQ(zelk::dumper(widest, append_to_string, nullptr).status(), zelk::errc::ok);
}

// A sink that stops on its third call ends the dump there: it is not called
// again, and every call after says so.
TEST(Library, ASinkThatStopsEndsTheDump) {
    struct counted {
        int calls = 0;
        std::size_t bytes = 0;
    } seen;
    const zelk::sink third_stops = [](void* context, const char*, std::size_t size) {
        auto& c = *static_cast<counted*>(context);
        c.bytes += size;
        return ++c.calls < 3;
    };
    zelk::options o;
    o.colour = false;
    zelk::dumper d(o, third_stops, &seen);
    const std::string input = varied_input(1 << 20);
    zelk::result r{zelk::errc::ok, 0};
    std::size_t at = 0;
    for (; at < input.size() && r.error == zelk::errc::ok; at += 4096)
        r = d.write(bytes_of(std::string_view(input).substr(at, 4096)));
    EXPECT_EQ(r.error, zelk::errc::sink_stopped);
    EXPECT_LT(r.bytes, input.size());
    EXPECT_EQ(seen.calls, 3);
    EXPECT_EQ(d.status(), zelk::errc::sink_stopped);
    EXPECT_EQ(d.write(bytes_of("more")).error, zelk::errc::sink_stopped);
    EXPECT_EQ(d.flush().error, zelk::errc::sink_stopped);
    EXPECT_EQ(d.finish().error, zelk::errc::sink_stopped);
    EXPECT_EQ(seen.calls, 3);
}

TEST(Library, KernelNameIsOneOfTheKernels) {
    const std::string_view name = zelk::kernel_name();
    EXPECT_TRUE(name == "avx512" || name == "ssse3" || name == "neon" || name == "portable")
        << name;
}

// The library linked says the version its header says, which is the
// project's (the build reads it from the header).
TEST(Library, VersionIsTheHeaders) {
    EXPECT_STREQ(zelk::version(), ZELK_PROJECT_VERSION);
    EXPECT_EQ(std::to_string(ZELK_VERSION_MAJOR) + "." + std::to_string(ZELK_VERSION_MINOR) + "." +
                  std::to_string(ZELK_VERSION_PATCH),
              ZELK_PROJECT_VERSION);
    EXPECT_EQ(ZELK_VERSION,
              ZELK_VERSION_MAJOR * 10000 + ZELK_VERSION_MINOR * 100 + ZELK_VERSION_PATCH);
}

// Every error has a text of its own; a value out of the list has one too.
TEST(Library, EveryErrorHasItsText) {
    const zelk::errc all[] = {zelk::errc::ok,
                              zelk::errc::invalid_width,
                              zelk::errc::out_of_memory,
                              zelk::errc::sink_stopped,
                              zelk::errc::no_sink,
                              zelk::errc::called_from_sink,
                              zelk::errc::offset_overflow};
    std::vector<std::string_view> texts;
    for (const zelk::errc e : all) {
        const std::string_view text = zelk::message(e);
        EXPECT_FALSE(text.empty());
        EXPECT_NE(text, "unknown error");
        for (const std::string_view other : texts) EXPECT_NE(text, other);
        texts.push_back(text);
    }
    EXPECT_STREQ(zelk::message(zelk::errc::out_of_memory), "out of memory");
    EXPECT_STREQ(zelk::message(static_cast<zelk::errc>(1000)), "unknown error");
}

namespace {

// Every whole line of the first `n` bytes of a dump: the bytes that flush()
// lays out.
std::size_t whole_lines_of(std::size_t n, std::uint64_t width) {
    const std::size_t line = static_cast<std::size_t>(std::min<std::uint64_t>(width, 1024));
    return n / 1024 * 1024 + n % 1024 / line * line;
}

}  // namespace

// flush() hands on every whole line written so far, and the output is the
// same as without it; write_text() puts its text after those lines.
TEST(Library, FlushHandsOnEveryWholeLine) {
    const std::string input = varied_input(6000);
    const struct {
        std::uint64_t width, group;
    } layouts[] = {{16, 8}, {7, 3}, {1, 0}, {1000, 8}, {2048, 8}};
    std::mt19937_64 rng(17);
    for (const auto& layout : layouts) {
        for (bool colour : {false, true}) {
            test_settings s;
            s.width = layout.width;
            s.group_size = layout.group;
            s.colour = colour;
            const std::uint64_t offset = 0xffffff00;  // the offset field widens on the way
            zelk::options o = options_of(s);
            o.first_offset = offset;
            SCOPED_TRACE(::testing::Message() << "width " << s.width << ", colour " << colour);
            std::string out;
            zelk::dumper d(o, append_to_string, &out);
            std::string expected;
            std::size_t lines_shown = 0;  // of the reference dump, in `expected`
            auto show_lines = [&](const std::string& lines) {
                expected += lines.substr(lines_shown);
                lines_shown = lines.size();
            };
            for (std::size_t at = 0; at < input.size();) {
                const std::size_t n = std::min<std::size_t>(rng() % 300, input.size() - at);
                ok(d.write(bytes_of(std::string_view(input).substr(at, n))));
                at += n;
                // A packet's dump shows at once, but for its unfinished line.
                show_lines(
                    reference_lines(input.substr(0, whole_lines_of(at, s.width)), offset, s));
                if (rng() % 2) {
                    const std::string text = "-- " + std::to_string(at) + " --\n";
                    ok(d.write_text(text));
                    expected += text;
                }
                const zelk::result r = d.flush();
                EXPECT_EQ(r.error, zelk::errc::ok);
                EXPECT_EQ(r.bytes, at);
                ASSERT_TRUE(out == expected) << "after " << at << " bytes";
            }
            ok(d.finish());
            show_lines(reference_lines(input, offset, s));
            EXPECT_TRUE(out == expected);
        }
    }
}

namespace {

// What a sink saw.
struct sink_log {
    int calls = 0;
    int empty_calls = 0;
    std::size_t bytes = 0;
};

// A sink that refuses its first stretch.
bool refuse_first(void* context, const char*, std::size_t size) {
    auto& log = *static_cast<sink_log*>(context);
    ++log.calls;
    log.empty_calls += size == 0;
    log.bytes += size;
    return false;
}

// Every call on a stopped dumper says so, and reaches no sink.
void expect_stopped(zelk::dumper& d) {
    EXPECT_EQ(d.status(), zelk::errc::sink_stopped);
    EXPECT_EQ(d.write(bytes_of("more")).error, zelk::errc::sink_stopped);
    EXPECT_EQ(d.write_text("text").error, zelk::errc::sink_stopped);
    EXPECT_EQ(d.flush().error, zelk::errc::sink_stopped);
    EXPECT_EQ(d.next_dump(0).error, zelk::errc::sink_stopped);
    EXPECT_EQ(d.finish().error, zelk::errc::sink_stopped);
}

}  // namespace

// Options or a sink that a dumper cannot work with: it writes nothing, and
// every call says why.
TEST(Library, RefusedDumpersWriteNothing) {
    int calls = 0;
    const zelk::sink counting = [](void* context, const char*, std::size_t) {
        ++*static_cast<int*>(context);
        return true;
    };
    zelk::options width_0, too_wide, widest_null;
    width_0.width = 0;
    too_wide.width = zelk::max_width + 1;
    widest_null.width = zelk::max_width;
    const struct {
        zelk::options options;
        zelk::sink to;
        zelk::errc error;
    } cases[] = {
        {width_0, counting, zelk::errc::invalid_width},
        {too_wide, counting, zelk::errc::invalid_width},
        {width_0, nullptr, zelk::errc::invalid_width},
        {zelk::options{}, nullptr, zelk::errc::no_sink},
        {widest_null, nullptr, zelk::errc::no_sink},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "width " << c.options.width << ", sink "
                                          << (c.to == nullptr ? "null" : "counting"));
        zelk::dumper d(c.options, c.to, &calls);
        EXPECT_EQ(d.status(), c.error);
        for (const zelk::result r : {d.write(bytes_of("abc")), d.write_text("abc"), d.flush(),
                                     d.next_dump(5), d.finish()}) {
            EXPECT_EQ(r.error, c.error);
            EXPECT_EQ(r.bytes, 0U);
        }
    }
    EXPECT_EQ(calls, 0);
}

// A sink that refuses its first stretch is called once, whichever call
// hands it over, and every call after says the dump has stopped.
TEST(Library, ASinkThatRefusesIsCalledOnce) {
    const std::string megabyte = varied_input(1 << 20);
    const std::string text(300000, 't');
    zelk::options widest;
    widest.width = zelk::max_width;
    const struct {
        const char* name;
        zelk::options options;
        std::size_t written;  // bytes written before the call
        std::function<zelk::result(zelk::dumper&)> call;
    } cases[] = {
        {"finish() of a short dump", {}, 100, [](zelk::dumper& d) { return d.finish(); }},
        {"flush() after 4096 bytes", {}, 4096, [](zelk::dumper& d) { return d.flush(); }},
        {"write_text() of 300,000 bytes",
         {},
         0,
         [&](zelk::dumper& d) { return d.write_text(text); }},
        {"a line of max_width", widest, 1, [](zelk::dumper& d) { return d.finish(); }},
        {"one write of 1 MiB", {}, 0, [&](zelk::dumper& d) { return d.write(bytes_of(megabyte)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sink_log log;
        zelk::dumper d(c.options, refuse_first, &log);
        ok(d.write(bytes_of(std::string_view(megabyte).substr(0, c.written))));
        EXPECT_EQ(log.calls, 0);
        const zelk::result r = c.call(d);
        EXPECT_EQ(r.error, zelk::errc::sink_stopped);
        EXPECT_EQ(log.calls, 1);
        EXPECT_EQ(log.empty_calls, 0);
        // The big write took fewer bytes than it was given.
        if (c.written == 0 && r.bytes != 0) {
            EXPECT_LT(r.bytes, megabyte.size());
        }
        if (c.written != 0) {
            EXPECT_EQ(r.bytes, c.written);
        }
        // Every call counts the bytes taken alike.
        const std::uint64_t taken = d.flush().bytes;
        EXPECT_EQ(d.next_dump(0).bytes, taken);
        expect_stopped(d);
        EXPECT_EQ(log.calls, 1);
    }
}

// The sink hears only of output: an empty dump, an empty write (of a null
// span too, while bytes wait) and an empty text call it never.
TEST(Library, NothingToHandOverCallsNoSink) {
    sink_log log;
    zelk::dumper d({}, refuse_first, &log);
    ok(d.flush());
    ok(d.finish());
    ok(d.write(bytes_of("abc")));
    ok(d.write(std::span<const std::byte>{}));
    const std::vector<std::byte> none;
    ok(d.write(none));
    ok(d.write_text(""));
    ok(d.write_text(std::string_view{}));
    EXPECT_EQ(log.calls, 0);
    EXPECT_EQ(d.finish().error, zelk::errc::sink_stopped);
    EXPECT_EQ(log.calls, 1);
    EXPECT_EQ(log.empty_calls, 0);
}

namespace {

// A sink that, on every stretch, makes each call on its own dumper: all are
// refused, and the dump goes on as if none had been made.
struct calling_back {
    zelk::dumper* d = nullptr;
    std::string out;
    int refused = 0;
};

bool call_back(void* context, const char* data, std::size_t size) {
    auto& c = *static_cast<calling_back*>(context);
    c.out.append(data, size);
    zelk::dumper& d = *c.d;
    EXPECT_EQ(d.status(), zelk::errc::ok);
    for (const zelk::result r : {d.write(bytes_of("inside")), d.write_text("inside"), d.flush(),
                                 d.next_dump(7), d.finish()}) {
        EXPECT_EQ(r.error, zelk::errc::called_from_sink);
        c.refused += r.error == zelk::errc::called_from_sink;
    }
    // Moved or assigned from inside, the dumper stays whole.
    zelk::dumper taken(std::move(d));
    EXPECT_EQ(taken.status(), zelk::errc::called_from_sink);
    zelk::dumper other({}, append_to_string, nullptr);
    other = std::move(d);
    d = std::move(other);
    EXPECT_EQ(d.status(), zelk::errc::ok);
    // Swapped with another, both keep what they had.
    std::string other_out;
    zelk::dumper another({}, append_to_string, &other_out);
    ok(another.write(bytes_of("abc")));
    std::swap(d, another);
    EXPECT_EQ(d.status(), zelk::errc::ok);
    EXPECT_EQ(another.finish().bytes, 3U);
    EXPECT_EQ(other_out, reference_lines("abc", 0, test_settings{}));
    return true;
}

}  // namespace

TEST(Library, CallsFromInsideTheSinkAreRefused) {
    const std::string input = varied_input(300000);
    test_settings s;
    calling_back c;
    zelk::dumper d(options_of(s), call_back, &c);
    c.d = &d;
    for (std::size_t at = 0; at < input.size(); at += 50000) {
        ok(d.write(bytes_of(std::string_view(input).substr(at, 50000))));
        ok(d.flush());
    }
    ok(d.write_text("end\n"));
    EXPECT_EQ(d.finish().bytes, input.size());
    EXPECT_GT(c.refused, 0);
    EXPECT_TRUE(c.out == reference_lines(input, 0, s) + "end\n");
}

// A sink that destroys its own dumper: the call that invoked it ends
// normally, and the dumper's memory is freed then.
TEST(Library, ASinkMayDestroyItsDumper) {
    auto d = std::make_unique<zelk::dumper>(zelk::options{}, nullptr, nullptr);
    const zelk::sink destroy = [](void* context, const char*, std::size_t) {
        static_cast<std::unique_ptr<zelk::dumper>*>(context)->reset();
        return true;
    };
    *d = zelk::dumper({}, destroy, &d);
    ok(d->write(bytes_of(varied_input(100000))));
    EXPECT_EQ(d, nullptr);
}

// An exception from the sink reaches the caller of the call that invoked
// it; the dumper has stopped, and calls no sink again.
TEST(Library, WhatTheSinkThrowsReachesTheCaller) {
    struct thrown {
        int at;
    };
    struct throwing {
        int calls = 0;
        int throw_on = 0;
    };
    const zelk::sink throw_on = [](void* context, const char*, std::size_t) {
        auto& t = *static_cast<throwing*>(context);
        if (++t.calls == t.throw_on) throw thrown{t.calls};
        return true;
    };
    const std::string input = varied_input(1 << 20);
    const struct {
        const char* name;
        int throw_on;
        std::function<zelk::result(zelk::dumper&)> call;
    } cases[] = {
        {"write", 2, [&](zelk::dumper& d) { return d.write(bytes_of(input)); }},
        {"write_text", 1, [](zelk::dumper& d) { return d.write_text(std::string(200000, 't')); }},
        {"flush", 1, [&](zelk::dumper& d) { return d.flush(); }},
        {"finish", 1, [&](zelk::dumper& d) { return d.finish(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        throwing t;
        t.throw_on = c.throw_on;
        zelk::dumper d({}, throw_on, &t);
        ok(d.write(bytes_of(std::string_view(input).substr(0, 1000))));
        try {
            static_cast<void>(c.call(d));
            ADD_FAILURE() << "nothing thrown";
        } catch (const thrown& e) {
            EXPECT_EQ(e.at, c.throw_on);
        }
        const int calls = t.calls;
        expect_stopped(d);
        EXPECT_EQ(t.calls, calls);
    }
}

// Offsets end at 2^64 - 1: the bytes up to it are dumped, the rest refused
// with the count taken, until the dump ends.
TEST(Library, OffsetsEndAt2To64Minus1) {
    const std::string input = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ!?";
    test_settings s;
    s.colour = false;
    zelk::options o = options_of(s);
    o.first_offset = UINT64_MAX - 15;
    std::string out;
    zelk::dumper d(o, append_to_string, &out);
    zelk::result r = d.write(bytes_of(std::string_view(input).substr(0, 10)));
    EXPECT_EQ(r.error, zelk::errc::ok);
    r = d.write(bytes_of(std::string_view(input).substr(10, 22)));
    EXPECT_EQ(r.error, zelk::errc::offset_overflow);
    EXPECT_EQ(r.bytes, 16U);
    EXPECT_EQ(d.status(), zelk::errc::offset_overflow);
    EXPECT_EQ(d.write(bytes_of("x")).bytes, 16U);
    r = d.finish();
    EXPECT_EQ(r.error, zelk::errc::offset_overflow);
    EXPECT_EQ(r.bytes, 16U);
    EXPECT_EQ(out, reference_lines(input.substr(0, 16), UINT64_MAX - 15, s));
    EXPECT_EQ(out.substr(0, 20), "fffffffffffffff0  30");

    // The next dump starts afresh; one whose first byte is the last offset
    // takes that byte alone.
    EXPECT_EQ(d.status(), zelk::errc::ok);
    ok(d.next_dump(UINT64_MAX));
    r = d.write(bytes_of("ab"));
    EXPECT_EQ(r.error, zelk::errc::offset_overflow);
    EXPECT_EQ(r.bytes, 1U);

    o.first_offset = UINT64_MAX - 1023;
    EXPECT_EQ(zelk::dump_to_string(bytes_of("A"), o).substr(0, 20), "fffffffffffffc00  41");
    EXPECT_THROW(static_cast<void>(zelk::dump_to_string(bytes_of(varied_input(1025)), o)),
                 std::out_of_range);
}

// dump_to_string makes a dumper sized for a small input, which lays out
// every line by the generic layout into a buffer sized from the input: its
// dump is the one a dumper makes, at every size around the small sizes' end
// (64 bytes plain, 256 coloured), the lines' and the chunks' ends, and
// beyond, where a line's padding or its escapes outgrow that buffer.
TEST(Library, DumpToStringOfAnySizeIsTheDumpersDump) {
    const std::string input = varied_input(5000);
    const std::size_t sizes[] = {0,   1,   15,  16,  17,   48,   63,   64,  65,
                                 100, 255, 256, 257, 1023, 1024, 1025, 5000};
    const std::string long_escape(1000, '1');  // a line of it needs more than the small buffer
    const struct {
        std::uint64_t width, group;
        int colours;  // 0 plain, 1 default colours, 2 others, 3 one escape of 1000 bytes
        std::uint64_t offset;
    } cases[] = {
        {16, 8, 0, 0},
        {16, 8, 1, 0},
        {16, 8, 2, 0},
        {16, 8, 3, 0},
        {8, 4, 1, 0},
        {7, 3, 0, 0},
        {7, 3, 2, 0},
        {32, 0, 1, 0},
        {1, 0, 1, 0},
        {4096, 8, 1, 0},
        {2048, 0, 0, 0},
        {16, 8, 1, (std::uint64_t{1} << 32) - 40},
        {16, 8, 0, UINT64_MAX - 4999},
    };
    for (const auto& c : cases) {
        test_settings s;
        s.width = c.width;
        s.group_size = c.group;
        s.colour = c.colours != 0;
        if (c.colours == 2) s.colours = {"1;31", "", "38;5;238;1;4", "7", "1"};
        if (c.colours == 3) s.colours[zelk::colour_high] = long_escape;
        zelk::options o = options_of(s);
        o.first_offset = c.offset;
        for (std::size_t size : sizes) {
            SCOPED_TRACE(::testing::Message()
                         << "width " << c.width << ", group " << c.group << ", colours "
                         << c.colours << ", offset " << c.offset << ", size " << size);
            const std::string_view bytes = std::string_view(input).substr(0, size);
            const std::string got = zelk::dump_to_string(bytes_of(bytes), o);
            ASSERT_TRUE(got == dump_in_writes(o, bytes, {size}));
            ASSERT_TRUE(got == reference_lines(std::string(bytes), c.offset, s));
        }
    }
}

// dump_to_string keeps the block of its last small dumper for the next
// call, and its plan where the layout is the same: each call of a run
// whose options change a little at a time (the first offset alone, one
// colour text for another of the same size, colour, group, width, a large
// input between, a throw) still makes the dump that a dumper of its own
// options makes, on this thread and on another.
TEST(Library, DumpToStringAfterAnotherIsTheDumpersDump) {
    const std::string input = varied_input(3000);
    zelk::options red;
    red.colours[zelk::colour_printable] = "31";
    zelk::options green = red;
    green.colours[zelk::colour_printable] = "32";
    auto layout = [](std::uint64_t width, std::uint64_t group, bool colour) {
        zelk::options o;
        o.width = width;
        o.group_size = group;
        o.colour = colour;
        return o;
    };
    const struct {
        zelk::options o;
        std::size_t size;
        std::uint64_t offset;
        bool throws;
    } calls[] = {
        {zelk::options{}, 16, 0, false},
        {zelk::options{}, 16, 0x1000, false},
        {red, 16, 0x1000, false},
        {green, 40, 0x1000, false},
        {green, 200, 0, false},
        {zelk::options{}, 3000, 0, false},
        {green, 16, 0, false},
        {green, 20, UINT64_MAX - 9, true},
        {green, 17, UINT64_MAX - 16, false},
        {layout(16, 8, false), 64, 0, false},
        {layout(16, 4, false), 64, 0, false},
        {layout(7, 4, false), 64, 0, false},
        {layout(7, 4, true), 64, 0, false},
        {layout(0, 8, true), 16, 0, false},
        {zelk::options{}, 1, 0, false},
    };
    auto run = [&] {
        for (std::size_t i = 0; i < std::size(calls); ++i) {
            SCOPED_TRACE(::testing::Message() << "call " << i);
            zelk::options o = calls[i].o;
            o.first_offset = calls[i].offset;
            const std::string_view bytes = std::string_view(input).substr(0, calls[i].size);
            std::string out = "x";
            if (calls[i].throws) {
                EXPECT_THROW(zelk::dump_to_string(bytes_of(bytes), o, out), std::out_of_range);
                EXPECT_EQ(out, "x");
                continue;
            }
            zelk::dump_to_string(bytes_of(bytes), o, out);
            // Built by appending: g++ 12 warns falsely (-Wrestrict) of
            // "x" + a string here.
            std::string expected = "x";
            if (o.width != 0) expected += dump_in_writes(o, bytes, {bytes.size()});
            EXPECT_EQ(out, expected);  // a refused width appends nothing
        }
    };
    run();
    run();  // now after the last call's dumper
    std::thread other(run);
    other.join();
}

// A dump from a static object's destructor runs after this thread's
// thread-local objects are gone, the kept dumper's among them: it makes a
// dumper of its own. Checked as this program exits; where it is wrong, the
// program aborts.
namespace {
struct dumps_at_exit {
    dumps_at_exit() = default;
    dumps_at_exit(const dumps_at_exit&) = delete;
    dumps_at_exit& operator=(const dumps_at_exit&) = delete;
    ~dumps_at_exit() {
        const test_settings s;
        if (zelk::dump_to_string(bytes_of("at exit"), s) != reference_lines("at exit", 0, s))
            std::abort();
    }
} at_exit;
}  // namespace

// The appending form keeps what the string held, adds the same dump as
// dump_to_string, and on a throw leaves the string as it was.
TEST(Library, DumpToStringAppends) {
    const std::string a = varied_input(300);
    zelk::options o;
    const std::string dump = zelk::dump_to_string(bytes_of(a), o);
    ASSERT_FALSE(dump.empty());
    std::string out = "before\n";
    zelk::dump_to_string(bytes_of(a), o, out);
    EXPECT_EQ(out, "before\n" + dump);
    zelk::dump_to_string(bytes_of("A"), o, out);
    EXPECT_EQ(out, "before\n" + dump + zelk::dump_to_string(bytes_of("A"), o));
    const std::string kept = out;
    zelk::dump_to_string({}, o, out);
    EXPECT_EQ(out, kept);

    // A refused width appends nothing.
    zelk::options refused;
    refused.width = 0;
    zelk::dump_to_string(bytes_of(a), refused, out);
    EXPECT_EQ(out, kept);

    // Past the last offset, both for a small input and for one whose first
    // lines reach the string before the throw.
    for (const std::size_t size : {std::size_t{20}, std::size_t{300000}}) {
        zelk::options o_end;
        o_end.first_offset = UINT64_MAX - size / 2;
        const std::string big = varied_input(size);
        EXPECT_THROW(zelk::dump_to_string(bytes_of(big), o_end, out), std::out_of_range) << size;
        EXPECT_EQ(out, kept) << size;
    }
}

// parse_colours reads the variable's text as zelk does: the colours it sets
// and the warnings, in order, with the texts they quote.
TEST(Library, ParseColoursReadsTheVariablesText) {
    using zelk::colour_problem;
    struct warning {
        colour_problem problem;
        std::string_view text;
    };
    const auto d = zelk::default_colours;
    const struct {
        std::string_view text;
        std::array<std::string_view, 5> colours;
        std::vector<warning> warnings;
    } cases[] = {
        {"", d, {}},
        {"   ", d, {}},
        {"zero=1;31", {"1;31", d[1], d[2], d[3], d[4]}, {}},
        {"zero=1 low=2 printable=3 high=4 all=5 bogus=6",
         {"1", "2", "3", "4", "5"},
         {{colour_problem::unknown_name, "bogus"}}},
        {"  low=9", {d[0], "9", d[2], d[3], d[4]}, {}},
        {"printable=", d, {}},
        {"high= ", {d[0], d[1], d[2], "", d[4]}, {}},
        {"zero low=1", {d[0], "1", d[2], d[3], d[4]}, {{colour_problem::no_equals, "zero"}}},
        {"Zero=1", d, {{colour_problem::unknown_name, "Zero"}}},
        {"=5", d, {{colour_problem::unknown_name, ""}}},
        {"all=a=b", {d[0], d[1], d[2], d[3], "a=b"}, {}},
        {"zero=1\tlow=2", {"1\tlow=2", d[1], d[2], d[3], d[4]}, {}},
        {"low=1 low=2  x  high=3 y=",
         {d[0], "2", d[2], "3", d[4]},
         {{colour_problem::no_equals, "x"}, {colour_problem::unknown_name, "y"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        zelk::options o;
        std::string_view rest = c.text;
        std::vector<warning> got;
        for (zelk::colour_warning w;
             (w = zelk::parse_colours(rest, o)).problem != colour_problem::none;) {
            // Within the text parsed, which the colours point into too.
            EXPECT_TRUE(w.text.data() >= c.text.data() &&
                        w.text.data() + w.text.size() <= c.text.data() + c.text.size());
            got.push_back({w.problem, w.text});
            ASSERT_LE(got.size(), c.warnings.size());
        }
        EXPECT_TRUE(rest.empty());
        ASSERT_EQ(got.size(), c.warnings.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].problem, c.warnings[i].problem) << i;
            EXPECT_EQ(got[i].text, c.warnings[i].text) << i;
        }
        EXPECT_EQ(o.colours, c.colours);
    }
    // The indices name the classes in default_colours' order.
    EXPECT_EQ(d[zelk::colour_zero], "38;5;238");
    EXPECT_EQ(d[zelk::colour_low], "38;5;150");
    EXPECT_EQ(d[zelk::colour_printable], "");
    EXPECT_EQ(d[zelk::colour_high], "38;5;141");
    EXPECT_EQ(d[zelk::colour_all], "38;5;167");
}

// A program passes the library its own sizeof(options) with the options (the
// header's inline calls do), and the library reads only what lies inside it.
// Each caller's struct here is a heap block of exactly the size it gives, so
// that a read past it fails in a sanitizer build.

namespace {

// Options whose every field differs from its default.
zelk::options unusual_options() {
    zelk::options o;
    o.width = 4;
    o.group_size = 2;
    o.colour = false;
    o.colours = {"1", "2", "3", "4", "5"};
    o.first_offset = 0x100;
    return o;
}

// `given`'s first `size` bytes alone, in a block of their own.
std::unique_ptr<unsigned char[]> first_bytes(const zelk::options& given, std::size_t size) {
    auto block = std::make_unique<unsigned char[]>(size);
    std::memcpy(block.get(), &given, size);
    return block;
}

}  // namespace

// A caller built against an older header has a shorter struct: each field
// it lacks (one appended since) takes its default, and one cut short by the
// size is not read at all.
TEST(Library, OptionsAreReadAsFarAsTheCallersSizeGoes) {
    using zelk::options;
    const options given = unusual_options();
    const options defaults;
    const std::size_t cuts[] = {
        0,
        offsetof(options, group_size),  // width alone
        offsetof(options, colour),
        offsetof(options, colours),
        offsetof(options, colours) + sizeof(std::string_view),  // within the colours
        offsetof(options, first_offset),
        offsetof(options, first_offset) + 4,  // within first_offset
        zelk::detail::first_options_size,
        sizeof(options),
    };
    for (const std::size_t size : cuts) {
        const auto has = [size](std::size_t offset, std::size_t field_size) {
            return offset + field_size <= size;
        };
        const options got = zelk::detail::caller_options(first_bytes(given, size).get(), size);
        const options& width = has(offsetof(options, width), 8) ? given : defaults;
        const options& group = has(offsetof(options, group_size), 8) ? given : defaults;
        const options& colour = has(offsetof(options, colour), 1) ? given : defaults;
        const options& colours =
            has(offsetof(options, colours), sizeof(options::colours)) ? given : defaults;
        const options& first = has(offsetof(options, first_offset), 8) ? given : defaults;
        EXPECT_EQ(got.width, width.width) << size;
        EXPECT_EQ(got.group_size, group.group_size) << size;
        EXPECT_EQ(got.colour, colour.colour) << size;
        EXPECT_EQ(got.colours, colours.colours) << size;
        EXPECT_EQ(got.first_offset, first.first_offset) << size;
    }
}

// The library's entry points with the caller's size: this header's, one
// from a newer header (whose fields past this library's own are not read),
// and one short of the first options of this ABI, which is refused.
TEST(Library, EntryPointsTakeTheCallersOptionsSize) {
    const zelk::options given = unusual_options();
    const std::string input = "abcdefghij\x01\x80";
    test_settings s;
    static_cast<zelk::options&>(s) = given;
    const std::string expected = reference_lines(input, given.first_offset, s);

    const auto dump = [&](const zelk::options& o, std::size_t size) {
        std::string out;
        zelk::dumper d = zelk::detail::dumper_access::construct(o, size, append_to_string, &out);
        EXPECT_EQ(d.write(bytes_of(input)).error, zelk::errc::ok) << size;
        EXPECT_EQ(d.finish().error, zelk::errc::ok) << size;
        EXPECT_EQ(zelk::detail::dump_to_string(bytes_of(input), o, size), out) << size;
        return out;
    };
    const auto exact = std::make_unique<zelk::options>(given);
    EXPECT_EQ(dump(*exact, sizeof(zelk::options)), expected);

    // A newer caller's struct: this one, then fields unknown here.
    constexpr std::size_t newer_size = sizeof(zelk::options) + 64;
    auto newer = std::make_unique<unsigned char[]>(newer_size);
    std::memset(newer.get(), 0xff, newer_size);
    const auto* newer_options = ::new (newer.get()) zelk::options(given);
    EXPECT_EQ(dump(*newer_options, newer_size), expected);

    for (const std::size_t size : {std::size_t{0}, zelk::detail::first_options_size - 1}) {
        int calls = 0;
        const zelk::sink counting = [](void* context, const char*, std::size_t) {
            ++*static_cast<int*>(context);
            return true;
        };
        // What a caller from before this ABI would pass: there is no such
        // header, so its struct is made up of the first bytes of this one.
        const auto short_block = first_bytes(given, size);
        const auto& caller = *reinterpret_cast<const zelk::options*>(short_block.get());
        zelk::dumper d = zelk::detail::dumper_access::construct(caller, size, counting, &calls);
        EXPECT_EQ(d.status(), zelk::errc::invalid_width) << size;
        EXPECT_EQ(d.write(bytes_of(input)).error, zelk::errc::invalid_width) << size;
        EXPECT_EQ(d.finish().error, zelk::errc::invalid_width) << size;
        EXPECT_EQ(calls, 0) << size;
        EXPECT_EQ(zelk::detail::dump_to_string(bytes_of(input), caller, size), "") << size;
    }
}
