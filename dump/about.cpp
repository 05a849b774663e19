// What the library says of itself: its version and its errors' texts.
#include "zelk/zelk.hpp"

// ZELK_TEXT turns its argument into a string literal; ZELK_VERSION_TEXT goes through it so that
// each version macro expands to its number before it is turned into text.
#define ZELK_TEXT(x) #x
#define ZELK_VERSION_TEXT(major, minor, patch) \
    ZELK_TEXT(major) "." ZELK_TEXT(minor) "." ZELK_TEXT(patch)

namespace zelk {
inline namespace abi2 {

// The adjacent literals join into one static string of the form major.minor.patch, for instance 3,
// 1 and 0 give "3.1.0".
const char* version() noexcept {
    return ZELK_VERSION_TEXT(ZELK_VERSION_MAJOR, ZELK_VERSION_MINOR, ZELK_VERSION_PATCH);
}

const char* message(errc e) noexcept {
    switch (e) {
        case errc::ok:
            return "no error";
        case errc::invalid_width:
            return "width out of range (1 to 1048576)";
        case errc::out_of_memory:
            return "out of memory";
        case errc::sink_stopped:
            return "the sink stopped the dump";
        case errc::no_sink:
            return "no sink given";
        case errc::called_from_sink:
            return "called from inside the dumper's own sink";
        case errc::offset_overflow:
            return "offset past 2^64 - 1";
    }
    // Reached by a value outside errc's enumerators, such as any int that zelk_message casts from
    // C.
    return "unknown error";
}

}  // namespace abi2
}  // namespace zelk
