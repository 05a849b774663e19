// The C calls of zelk/zelk.h seen from C++: what they lay out is what
// zelk::dump_to_string lays out under the same options, and a sink written
// in C++ that throws ends the dump without its exception leaving a C call.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "zelk/zelk.h"
#include "zelk/zelk.hpp"

namespace {

int append(void* context, const char* data, std::size_t size) {
    static_cast<std::string*>(context)->append(data, size);
    return 1;
}

// Every byte value, a run of zeros (repeated lines) and text, 3000 bytes.
std::string mixed_input() {
    std::string s;
    for (int i = 0; i < 256; ++i) s += static_cast<char>(i);
    s.append(1500, '\0');
    while (s.size() < 3000) s += "Grüße, zelk! \x7f\xff ";
    s.resize(3000);
    return s;
}

TEST(CApi, LaysOutWhatTheCxxDumperLaysOut) {
    struct layout {
        std::uint64_t width, group_size;
        bool colour;
        std::uint64_t first_offset;
        const char* printable;  // the printable class's colour; nullptr: the default
    };
    const layout layouts[] = {
        {16, 8, true, 0, nullptr},
        {16, 8, false, 0, nullptr},
        {1, 0, false, 0, nullptr},
        {7, 3, true, 0xfff0, nullptr},
        {1024, 0, false, 0, nullptr},
        {2000, 16, true, 0, nullptr},
        {8, 4, true, 0xfffffffb, "0;1"},
        {16, 8, true, 0, ""},
        {5, 1, false, UINT64_MAX - 2000, nullptr},
    };
    const std::string input = mixed_input();
    const auto bytes = std::as_bytes(std::span(input));
    for (const layout& l : layouts) {
        SCOPED_TRACE(testing::Message() << "width " << l.width << ", group " << l.group_size
                                        << ", colour " << l.colour << ", from " << l.first_offset);
        zelk::options cxx{.width = l.width,
                          .group_size = l.group_size,
                          .colour = l.colour,
                          .first_offset = l.first_offset};
        if (l.printable != nullptr) cxx.colours[2] = l.printable;
        // The last offsets take what fits below 2^64 and refuse the rest.
        const std::size_t fits =
            l.first_offset == 0
                ? bytes.size()
                : static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), -l.first_offset));
        const std::string expected = zelk::dump_to_string(bytes.first(fits), cxx);

        zelk_options o;
        zelk_options_init(&o, sizeof o);
        o.width = l.width;
        o.group_size = l.group_size;
        o.colour = l.colour ? 1 : 0;
        o.first_offset = l.first_offset;
        o.colours[2] = l.printable;
        std::string actual;
        zelk_dumper* d = nullptr;
        ASSERT_EQ(zelk_dumper_create(&o, append, &actual, &d), ZELK_OK);
        // In pieces of 100, one call at a time.
        std::uint64_t taken = 0;
        zelk_errc e = ZELK_OK;
        for (std::size_t at = 0; at < input.size() && e == ZELK_OK; at += 100)
            e = zelk_write(d, input.data() + at, 100, &taken);
        EXPECT_EQ(e, fits < input.size() ? ZELK_OFFSET_OVERFLOW : ZELK_OK);
        EXPECT_EQ(taken, fits);
        EXPECT_EQ(zelk_finish(d, &taken), e);
        EXPECT_EQ(taken, fits);
        zelk_dumper_free(d);
        EXPECT_EQ(actual, expected);
    }
}

TEST(CApi, ASinkThatThrowsStopsTheDumpInsideTheCall) {
    // Lines that all differ, far more than the 128 KiB buffer holds, so
    // that the write itself calls the sink.
    std::string input(300000, '\0');
    for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<char>(i % 251);
    int calls = 0;
    const zelk_sink throwing = [](void* context, const char*, std::size_t) -> int {
        ++*static_cast<int*>(context);
        throw std::runtime_error("sink failed");
    };
    zelk_options o;
    zelk_options_init(&o, sizeof o);
    zelk_dumper* d = nullptr;
    ASSERT_EQ(zelk_dumper_create(&o, throwing, &calls, &d), ZELK_OK);
    std::uint64_t taken = 0;
    zelk_errc e = ZELK_OK;
    EXPECT_NO_THROW(e = zelk_write(d, input.data(), input.size(), &taken));
    EXPECT_EQ(e, ZELK_SINK_STOPPED);
    EXPECT_GT(taken, 0u);
    EXPECT_LT(taken, input.size());
    EXPECT_EQ(zelk_status(d), ZELK_SINK_STOPPED);
    EXPECT_NO_THROW(e = zelk_finish(d, nullptr));
    EXPECT_EQ(e, ZELK_SINK_STOPPED);
    EXPECT_EQ(calls, 1);
    zelk_dumper_free(d);
}

}  // namespace

// zelk_options_init fills only the caller's struct: a shorter one (an
// older header's) up to its size, a longer one (a newer header's) with
// zeros past the fields this library knows.
TEST(CApi, OptionsInitWritesNoFurtherThanTheCallersSize) {
    constexpr std::size_t full = sizeof(zelk_options);
    const std::size_t sizes[] = {offsetof(zelk_options, colours), full, full + 16};
    for (const std::size_t size : sizes) {
        SCOPED_TRACE(size);
        alignas(zelk_options) unsigned char block[sizeof(zelk_options) + 32];
        std::fill(std::begin(block), std::end(block), 0xa5);
        zelk_options_init(reinterpret_cast<zelk_options*>(block), size);
        zelk_options o;
        std::memcpy(&o, block, std::min(size, full));
        EXPECT_EQ(o.size, size);
        EXPECT_EQ(o.width, 16u);
        EXPECT_EQ(o.group_size, 8u);
        EXPECT_EQ(o.colour, 1);
        for (std::size_t i = size; i < sizeof block; ++i) ASSERT_EQ(block[i], 0xa5) << i;
        for (std::size_t i = full; i < size; ++i) ASSERT_EQ(block[i], 0) << i;
    }
}
