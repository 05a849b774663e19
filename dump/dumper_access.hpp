// What the engine's own tests, and the library's other calls, may do to one
// dumper beyond its public calls.
#pragma once

#include "dump/kernel.hpp"
#include "zelk/zelk.hpp"

namespace zelk::abi2::detail {

struct dumper_access {
    // Has `d`, which must be able to dump, lay out its whole lines by
    // `routine` instead of its kernel's.
    static void use_routine(dumper& d, lines_routine routine);
    // A dumper made as a caller whose options are `options_size` bytes
    // makes it: one built against another header of this ABI.
    static dumper construct(const options& o, std::size_t options_size, sink to,
                            void* context) noexcept;
};

}  // namespace zelk::abi2::detail
