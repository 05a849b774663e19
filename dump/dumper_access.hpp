// What the engine's own tests, and the library's other calls, may do to one
// dumper beyond its public calls.
#pragma once

#include <cstddef>

#include "dump/kernel.hpp"
#include "zelk/zelk.hpp"

namespace zelk {
inline namespace abi2 {
namespace detail {

// An input of at most this many bytes, coloured or plain, is dumped by a
// dumper made for it (dumper_access::for_input): below it, making the
// kernels' tables costs more than the generic layout does. Measured on an
// x86-64 with AVX-512: the two cost the same for plain 64-byte input, and
// coloured the small dumper costs 0.65x at 256 bytes (the escape items
// cost more to make).
constexpr std::size_t small_input(bool colour) {
    return colour ? 256 : 64;
}

struct dumper_access {
    // Has `d`, which must be able to dump, lay out its whole lines by
    // `routine` instead of its kernel's.
    static void use_routine(dumper& d, lines_routine routine);

    // A dumper as dumper(o, to, context) makes, for a dump of `input_size`
    // bytes in all: one of at most small_input bytes gets a buffer sized
    // from it and a plan for the generic layout alone, which lays out all
    // its lines. Its output is the same.
    static dumper for_input(const options& o, sink to, void* context, std::size_t input_size);

    // Makes `d` what for_input(o, to, context, input_size) makes for a small
    // input, in d's own block where it is large enough (a dumper so made
    // again and again costs no allocation): false, `d` left as it was, where
    // the input is not small, `d` has no state or is running, or `o` is
    // refused.
    static bool reopen_for_input(dumper& d, const options& o, sink to, void* context,
                                 std::size_t input_size);
    // A dumper made as a caller whose options are `options_size` bytes
    // makes it: one built against another header of this ABI.
    static dumper construct(const options& o, std::size_t options_size, sink to,
                            void* context) noexcept;
};

}  // namespace detail
}  // namespace abi2
}  // namespace zelk
