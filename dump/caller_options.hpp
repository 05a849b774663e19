// The options a caller hands the library, read as far as the caller's own
// sizeof(options) goes: a program built against an older header passes a
// shorter struct, whose missing fields (appended later) take their defaults.
#pragma once

#include <cstddef>
#include <cstring>
#include <type_traits>

#include "zelk/zelk.hpp"

namespace zelk {
inline namespace abi2 {
namespace detail {

static_assert(std::is_standard_layout_v<options> && std::is_trivially_copyable_v<options>,
              "options is read field by field, at its fields' offsets");

// The options of 1.4.0, the first of this ABI: every caller has them.
inline constexpr std::size_t first_options_size =
    offsetof(options, first_offset) + sizeof(options::first_offset);

// `field` of the caller's options at `given` where its `size` bytes hold it.
// Copied as bytes: the caller's struct may end before the field, so it is
// never read as a whole.
template <typename Field>
void take_field(Field& field, const unsigned char* given, std::size_t size, std::size_t offset) {
    if (size >= offset + sizeof field) std::memcpy(&field, given + offset, sizeof field);
}

// The options at `given`, of which `size` bytes are the caller's: its fields
// inside them, the defaults of the rest. Reads nothing at or past
// given + size.
inline options caller_options(const void* given, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(given);
    options o;
    take_field(o.width, bytes, size, offsetof(options, width));
    take_field(o.group_size, bytes, size, offsetof(options, group_size));
    take_field(o.colour, bytes, size, offsetof(options, colour));
    take_field(o.colours, bytes, size, offsetof(options, colours));
    take_field(o.first_offset, bytes, size, offsetof(options, first_offset));
    return o;
}
// A field appended to options is taken above too, and named here: the last
// field taken ends the struct, but for padding.
static_assert(sizeof(options) - (offsetof(options, first_offset) + sizeof(options::first_offset)) <
                  alignof(options),
              "a field appended to options must be taken by caller_options");

}  // namespace detail
}  // namespace abi2
}  // namespace zelk
