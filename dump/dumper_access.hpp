// What the engine's own tests may do to one dumper beyond its public calls.
#pragma once

#include "dump/kernel.hpp"
#include "zelk/zelk.hpp"

namespace zelk::inline abi2::detail {

struct dumper_access {
    // Has `d`, which must be able to dump, lay out its whole lines by
    // `routine` instead of its kernel's.
    static void use_routine(dumper& d, lines_routine routine);
};

}  // namespace zelk::inline abi2::detail
