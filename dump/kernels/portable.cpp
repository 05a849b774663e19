// The portable kernel: plain C++ for any CPU. It has its own routines for the
// default layout, where every position in a line is known but for the glyphs
// and escapes; plain lines of every other layout it lays out from pieces, as
// the vector kernels do, and coloured ones the generic way.
#include <cstring>

#include "dump/generic_layout.hpp"
#include "dump/kernels/lines.hpp"

namespace zelk {
inline namespace abi2 {
namespace detail {

namespace {

struct portable_isa {
    // hex16, and the plain pieces of other layouts in plain C++ (each
    // piece's bytes read as two words and each table entry once into a
    // register, so that a store through char* makes nothing be read again).
    // No colour_columns16: worked out a byte at a time, it made coloured
    // lines slower than laying out each column as it comes (colour16, and
    // generic_lines for other layouts).
    static constexpr isa_groups groups = {.pieces = true, .glyph_piece = true};

    static char* hex16(char* p, const unsigned char* b) {
        // Each pair's store leaves the space after it, which the next pair
        // overwrites but for the group space and the separator.
        for (std::size_t j = 0; j < group16; ++j)
            std::memcpy(p + hex_column_size * j, hex_pairs[b[j]].data(), 4);
        for (std::size_t j = group16; j < 16; ++j)
            std::memcpy(p + 1 + hex_column_size * j, hex_pairs[b[j]].data(), 4);
        p[hex16_size - 1] = ' ';
        return p + hex16_size;
    }
    static char* hex_piece(char* p, const unsigned char* b, const piece_layout& piece) {
        return hex_columns(p, b, piece.bytes, piece.hex_space_before, piece.hex_size);
    }
    // Every line takes glyph_piece, which lays out bytes below 0x80 as fast
    // as ascii_piece would.
    static bool all_ascii(const unsigned char*, std::size_t) { return false; }
    static char* ascii_piece(char* p, const unsigned char* b, const piece_layout& piece) {
        return glyph_piece(p, b, piece);
    }
    static char* glyph_piece(char* p, const unsigned char* b, const piece_layout& piece) {
        return glyph_columns(p, b, piece.bytes, piece.text_space_before);
    }
};

// Flattened so that the per-line routines are inlined into the loop over the
// run of lines.
[[gnu::flatten]] void plain16(output& out, const line_plan& plan, const unsigned char* first,
                              std::size_t count, std::uint64_t offset) {
    lines16<portable_isa, false>(out, plan, first, count, offset);
}
[[gnu::flatten]] void colour16(output& out, const line_plan& plan, const unsigned char* first,
                               std::size_t count, std::uint64_t offset) {
    lines16<portable_isa, true>(out, plan, first, count, offset);
}
[[gnu::flatten]] void plain_any(output& out, const line_plan& plan, const unsigned char* first,
                                std::size_t count, std::uint64_t offset) {
    plain_lines<portable_isa>(out, plan, first, count, offset);
}

// Lines wider than a chunk from pieces only where their group spaces fall
// every fourth or eighth column (space_stride): with groups of other sizes
// they were measured 7 % slower from pieces than the generic way (-w 2000
// -g 5), with groups of 8 18 % faster (-w 2048).
bool pieces_gain_when_wide(const line_plan& plan) {
    for (std::size_t m = 0; m < plan.tables.pieces; ++m) {
        const piece_layout& piece = plan.tables.piece[m];
        if (space_stride(piece.hex_space_before) == 1 || space_stride(piece.text_space_before) == 1)
            return false;
    }
    return true;
}
lines_routine portable_routine(const line_plan& plan) {
    if (plan.settings.width > chunk_size && !pieces_gain_when_wide(plan)) return generic_lines;
    return routine_for_plan<plain16, colour16, plain_any, generic_lines>(plan);
}

}  // namespace

extern const line_kernel portable_kernel = {"portable", 0, portable_routine};

}  // namespace detail
}  // namespace abi2
}  // namespace zelk
