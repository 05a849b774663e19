// The line algorithms of any other layout, written once as templates over
// `Isa` (kernels/lines.hpp): a line is laid out a piece of up to 16 bytes at a
// time, plain or coloured, and coloured lines of up to eight bytes two at a
// time.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dump/escapes.hpp"
#include "dump/kernel.hpp"
#include "dump/kernels/line_rules.hpp"
#include "dump/line_tables.hpp"
#include "dump/offset_field.hpp"
#include "dump/output.hpp"
#include "dump/poison.hpp"

namespace zelk {
inline namespace abi2 {
namespace detail {

namespace {

// Whether every item copied for a column ends in the space padding of its
// row: the longest escape and the longest pair or glyph leave at least one
// byte of the item_size, so the byte after a column's content, where a group
// space may belong, is already a space.
inline bool items_end_in_space(const kernel_tables& t) {
    return t.longest_escape + std::max(hex_column_size, max_glyph_size) < item_size;
}

// The columns of up to 16 bytes from escape items (`items`, with each
// column's start and advance as worked out by Isa::colour_columns16), with a
// space before each column whose bit is set in `spaces`. The space after a
// column is left there whether or not it belongs there (what follows
// overwrites it where it does not), so that each column's place waits on
// one add: by the item's copy where `Padded` (items_end_in_space), else by a
// store of its own.
template <std::size_t N, bool Padded>
inline char* items_spaced_n(char* p, const char* items, const std::uint16_t* from,
                            const unsigned char* grow, std::size_t n, std::uint16_t spaces) {
    *p = ' ';
    p += spaces & 1u;
#pragma GCC unroll 16
    for (std::size_t j = 0; j < (N == count_at_run_time ? n : N); ++j) {
        // Read before the stores, which may alias anything.
        const std::size_t step = grow[j];
        const std::size_t space = (spaces >> (j + 1)) & 1u;
        std::memcpy(p, items + from[j], item_size);
        if constexpr (!Padded) p[step] = ' ';
        p += step + space;
    }
    return p;
}
template <bool Padded>
inline char* items_spaced(char* p, const char* items, const std::uint16_t* from,
                          const unsigned char* grow, std::size_t n, std::uint16_t spaces) {
    switch (n) {
        case 16:
            return items_spaced_n<16, Padded>(p, items, from, grow, n, spaces);
        case 8:
            return items_spaced_n<8, Padded>(p, items, from, grow, n, spaces);
        default:
            return items_spaced_n<count_at_run_time, Padded>(p, items, from, grow, n, spaces);
    }
}
template <bool Padded>
inline char* hex_items(char* p, const kernel_tables& t, const colour_columns& at, std::size_t n,
                       std::uint16_t spaces) {
    return items_spaced<Padded>(p, t.hex_items.front().data(), at.hex_from, at.hex_grow, n, spaces);
}
template <bool Padded>
inline char* glyph_items(char* p, const kernel_tables& t, const colour_columns& at, std::size_t n,
                         std::uint16_t spaces) {
    return items_spaced<Padded>(p, t.glyph_items.front().data(), at.text_from, at.text_grow, n,
                                spaces);
}

// Where a piece's group spaces can be, as a stride: before columns 0 and 8
// only (no groups, or groups of 8 or a multiple of 16), before every fourth
// column (groups of 4), or anywhere (1). The column loops test for a space
// only at multiples of the stride: a test at each column cost 15-20 % of
// the plain pieces' time. A space is stored only where its bit is set, by a
// branch: the bits are the same on every line of a run, so the branch is
// foreseen, and a column without a space then stores only its glyph or pair
// (a space stored at every tested column and passed by where its bit is
// clear cost 6-10 % of plain SSSE3 and portable lines of machine code at
// -w 7 -g 3 and -w 20 -g 5, measured on an Intel Xeon with AVX-512).
inline std::size_t space_stride(std::uint16_t spaces) {
    if ((spaces & ~std::uint16_t{0x0101}) == 0) return 8;
    if ((spaces & ~std::uint16_t{0x1111}) == 0) return 4;
    return 1;
}

// The text columns of a piece of `n` bytes (read as 16) with a group space
// before each column whose bit is set in `spaces`, in plain C++: the bytes
// read as words and each glyph entry once (put_glyph), so that the stores
// through char* make nothing be read again. `N` columns are laid out,
// unrolled; where n is less (not `Exact`), the end of column n - 1 is
// returned: the columns past it (at most 7, of at most a space and 4 bytes
// each) stay within the store overrun and are overwritten by what follows.
// A space is tested for before every `Every`-th column (space_stride).
template <std::size_t N, bool Exact, std::size_t Every>
inline char* glyph_columns_n(char* p, const unsigned char* b, std::size_t n, std::uint16_t spaces) {
    static_assert(piece_bytes == 2 * sizeof(std::uint64_t) && N >= 1 && N <= piece_bytes);
    static_assert(7 * (1 + sizeof(std::uint32_t)) <= store_overrun);
    char* end = p;
    for (std::size_t half = 0; half < (N + 7) / 8; ++half) {
        std::uint64_t w = word8(b + 8 * half);
#pragma GCC unroll 8
        for (std::size_t j = 8 * half; j < 8 * half + 8; ++j) {
            if (j == N) break;
            if (j % Every == 0 && ((spaces >> j) & 1u) != 0) *p++ = ' ';
            p = put_glyph(p, glyph_words[byte_of(w, 0)]);
            w = little_endian ? w >> 8 : w << 8;
            if (!Exact && j + 1 == n) end = p;
        }
    }
    return Exact ? p : end;
}
// Pieces of up to eight bytes (the narrow layouts, where each line is one
// such piece) and of 16 are laid out column for column, unrolled to their
// count: laying out eight columns and keeping the end of the last one that
// belongs, as for 9 to 15 bytes, took 11-12 % more CPU time on plain SSSE3
// and portable lines of machine code at -w 7 -g 3 (7 % at -w 20 -g 5, whose
// second piece is of four bytes), measured on an Intel Xeon with AVX-512.
template <std::size_t Every>
inline char* glyph_columns_every(char* p, const unsigned char* b, std::size_t n,
                                 std::uint16_t spaces) {
    switch (n) {
        case 1:
            return glyph_columns_n<1, true, Every>(p, b, n, spaces);
        case 2:
            return glyph_columns_n<2, true, Every>(p, b, n, spaces);
        case 3:
            return glyph_columns_n<3, true, Every>(p, b, n, spaces);
        case 4:
            return glyph_columns_n<4, true, Every>(p, b, n, spaces);
        case 5:
            return glyph_columns_n<5, true, Every>(p, b, n, spaces);
        case 6:
            return glyph_columns_n<6, true, Every>(p, b, n, spaces);
        case 7:
            return glyph_columns_n<7, true, Every>(p, b, n, spaces);
        case 8:
            return glyph_columns_n<8, true, Every>(p, b, n, spaces);
        case 16:
            return glyph_columns_n<16, true, Every>(p, b, n, spaces);
        default:
            return glyph_columns_n<16, false, Every>(p, b, n, spaces);
    }
}
inline char* glyph_columns(char* p, const unsigned char* b, std::size_t n, std::uint16_t spaces) {
    switch (space_stride(spaces)) {
        case 8:
            return glyph_columns_every<8>(p, b, n, spaces);
        case 4:
            return glyph_columns_every<4>(p, b, n, spaces);
        default:
            return glyph_columns_every<1>(p, b, n, spaces);
    }
}

// The hex columns of a piece of `n` bytes (read as 16), `size` bytes with a
// group space before each column whose bit is set in `spaces`, in plain
// C++: 16 or 8 columns laid out, unrolled, of which those past n stay within
// the store overrun and are overwritten by what follows; a space tested for
// before every `Every`-th column.
template <std::size_t N, std::size_t Every>
inline char* hex_columns_n(char* p, const unsigned char* b, std::uint16_t spaces) {
    static_assert(N % 8 == 0 && N <= piece_bytes && 7 * 5 <= store_overrun);
    for (std::size_t half = 0; half < N / 8; ++half) {
        std::uint64_t w = word8(b + 8 * half);
#pragma GCC unroll 8
        for (std::size_t j = 8 * half; j < 8 * half + 8; ++j) {
            if (j % Every == 0 && ((spaces >> j) & 1u) != 0) *p++ = ' ';
            std::memcpy(p, hex_pairs[byte_of(w, 0)].data(), 4);
            p += hex_column_size;
            w = little_endian ? w >> 8 : w << 8;
        }
    }
    return p;
}
inline char* hex_columns(char* p, const unsigned char* b, std::size_t n, std::uint16_t spaces,
                         std::size_t size) {
    const std::size_t stride = space_stride(spaces);
    if (n <= 8) {
        if (stride == 8)
            hex_columns_n<8, 8>(p, b, spaces);
        else if (stride == 4)
            hex_columns_n<8, 4>(p, b, spaces);
        else
            hex_columns_n<8, 1>(p, b, spaces);
    } else {
        if (stride == 8)
            hex_columns_n<16, 8>(p, b, spaces);
        else if (stride == 4)
            hex_columns_n<16, 4>(p, b, spaces);
        else
            hex_columns_n<16, 1>(p, b, spaces);
    }
    return p + size;
}

// The spaces between the blocks of a line or after its text block: where
// the layout is no wider than a chunk (`Wide` false) a whole line has no
// blank columns, only the separator and the text block's first group space
// between the blocks, and nothing after.
template <bool Wide>
inline char* spaces_between(output& out, char* p, std::uint64_t count, std::size_t room) {
    if constexpr (Wide) {
        return output_blanks(out, p, count, room);
    } else {
        (void)out;
        (void)room;
        std::memcpy(p, "  ", 2);
        return p + count;
    }
}

// Lays out a run of whole lines with `lay(out, plan, first, count, offset)`,
// which reads every piece of a line as 16 bytes, past the line's end where
// its bytes are not a multiple of 16. Lines whose reads would pass the end
// of the run are laid out from a copy padded with zeros, so that no read
// leaves the caller's bytes.
template <class Lay>
inline void in_pieces(output& out, const line_plan& plan, const unsigned char* first,
                      std::size_t count, std::uint64_t offset, Lay lay) {
    const std::size_t line = plan.line_bytes;
    const std::size_t reach = plan.tables.pieces * piece_bytes;  // read from a line's start
    const std::size_t run = count * line;
    const std::size_t safe = run < reach ? 0 : std::min(count, (run - reach) / line + 1);
    if (safe != 0) lay(out, plan, first, safe, offset);
    if (safe == count) return;
    // The reads of the last line pass its end by less than a piece.
    unsigned char copy[chunk_size + piece_bytes];
    const std::size_t rest = run - safe * line;
    // Copied and padded without the C library's checked memcpy and memset,
    // which a hardened build would call here (the sizes are known only at
    // run time) and which cannot be linked into a static-pie i386 zelk
    // (they call an IFUNC from code that is not position-independent).
    std::copy_n(first + safe * line, rest, copy);
    std::fill_n(copy + rest, piece_bytes, 0);
    // A read past the reach of the last line fails in a sanitizer build.
    const std::size_t readable = rest - line + reach;
    poison(copy + readable, sizeof copy - readable);
    lay(out, plan, copy, count - safe, offset + safe * line);
    unpoison(copy + readable, sizeof copy - readable);
}

// The pieces of a line and the values read per line, copied out of the plan
// into the routine's own storage: the output is written through char
// pointers, which may alias anything reachable, so values read from the plan
// would otherwise be read again after every store. `Pieces` is the count,
// or count_at_run_time.
template <std::size_t Pieces>
struct line_shape {
    std::size_t pieces;
    std::size_t line_bytes;
    std::uint64_t middle_spaces;
    std::uint64_t tail_spaces;
    std::size_t room;
    std::array<piece_layout, Pieces == count_at_run_time ? 1 : Pieces> own;
    const piece_layout* piece;

    explicit line_shape(const line_plan& plan)
        : pieces(Pieces == count_at_run_time ? plan.tables.pieces : Pieces),
          line_bytes(plan.line_bytes),
          middle_spaces(plan.tables.middle_spaces),
          tail_spaces(plan.tables.tail_spaces),
          room(line_room(plan)),
          piece(plan.tables.piece.data()) {
        if constexpr (Pieces != count_at_run_time) {
            std::copy_n(plan.tables.piece.begin(), Pieces, own.begin());
            piece = own.data();
        }
    }
    line_shape(const line_shape&) = delete;
};

// Whole lines of any layout, laid out from pieces (in_pieces reads them).
template <class Isa, std::size_t Pieces, bool Wide>
inline void plain_pieces_of(output& out, const line_plan& plan, const unsigned char* first,
                            std::size_t count, std::uint64_t offset) {
    const line_shape<Pieces> shape(plan);
    const std::size_t pieces = shape.pieces;
    const piece_layout* const piece = shape.piece;
    offset_fields fields;
    const std::size_t batch = Wide ? 1 : std::max<std::size_t>(1, batch_room / shape.room);
    for (std::size_t l = 0; l < count;) {
        const std::size_t batch_end = std::min(count, l + batch);
        char* p = output_reserve(out, (batch_end - l) * shape.room);
        for (; l < batch_end; ++l) {
            const unsigned char* line = first + l * shape.line_bytes;
            p = offset_field(p, fields, offset + l * shape.line_bytes);
            for (std::size_t m = 0; m < pieces; ++m)
                p = Isa::hex_piece(p, line + m * piece_bytes, piece[m]);
            p = spaces_between<Wide>(out, p, shape.middle_spaces, shape.room);
            if (Isa::all_ascii(line, shape.line_bytes)) {
                for (std::size_t m = 0; m < pieces; ++m)
                    p = Isa::ascii_piece(p, line + m * piece_bytes, piece[m]);
            } else if constexpr (groups_of<Isa>.glyph_piece) {
                for (std::size_t m = 0; m < pieces; ++m)
                    p = Isa::glyph_piece(p, line + m * piece_bytes, piece[m]);
            } else {
                for (std::size_t m = 0; m < pieces; ++m)
                    p = glyph_columns(p, line + m * piece_bytes, piece[m].bytes,
                                      piece[m].text_space_before);
            }
            p = spaces_between<Wide>(out, p, shape.tail_spaces, shape.room);
            *p++ = '\n';
        }
        output_commit(out, p);
    }
}

template <class Isa, std::size_t Pieces, bool Wide, bool Padded>
inline void colour_pieces_of(output& out, const line_plan& plan, const unsigned char* first,
                             std::size_t count, std::uint64_t offset) {
    const kernel_tables& t = plan.tables;
    const line_shape<Pieces> shape(plan);
    const std::size_t pieces = shape.pieces;
    const piece_layout* const piece = shape.piece;
    offset_fields fields;
    colour_columns own[Pieces == count_at_run_time ? 1 : Pieces];
    colour_columns* const at = Pieces == count_at_run_time ? out.wide_columns.data() : own;
    const std::size_t batch = Wide ? 1 : std::max<std::size_t>(1, batch_room / shape.room);
    for (std::size_t l = 0; l < count;) {
        const std::size_t batch_end = std::min(count, l + batch);
        char* p = output_reserve(out, (batch_end - l) * shape.room);
        for (; l < batch_end; ++l) {
            const unsigned char* line = first + l * shape.line_bytes;
            // Each byte's class against the byte before it; the hex block's
            // first byte against none, the text block's against the line's last.
            unsigned hex_before = no_slot;
            unsigned text_before = slots[line[shape.line_bytes - 1]];
            for (std::size_t m = 0; m < pieces; ++m) {
                Isa::colour_columns16(at[m], t, line + m * piece_bytes, hex_before, text_before);
                hex_before = text_before = slots[line[m * piece_bytes + piece[m].bytes - 1]];
            }
            p = offset_field(p, fields, offset + l * shape.line_bytes);
            for (std::size_t m = 0; m < pieces; ++m)
                p = hex_items<Padded>(p, t, at[m], piece[m].bytes, piece[m].hex_space_before);
            p = spaces_between<Wide>(out, p, shape.middle_spaces, shape.room);
            for (std::size_t m = 0; m < pieces; ++m)
                p = glyph_items<Padded>(p, t, at[m], piece[m].bytes, piece[m].text_space_before);
            p = spaces_between<Wide>(out, p, shape.tail_spaces, shape.room);
            p = end_coloured_line(p);
        }
        output_commit(out, p);
    }
}

// Coloured lines of up to eight bytes, two at a time: one colour_columns16
// covers both, and then the second line's first column, which it compared
// with the first line's last byte, is worked out again: its hex item always
// starts with its escape, and its glyph's escape is due where its class
// differs from its own line's last byte.
template <class Isa, bool Padded>
inline void colour_pairs(output& out, const line_plan& plan, const unsigned char* first,
                         std::size_t count, std::uint64_t offset) {
    const kernel_tables& t = plan.tables;
    const line_shape<1> shape(plan);
    const piece_layout& piece = shape.piece[0];
    const std::size_t k = shape.line_bytes;
    const char* const hex_items = t.hex_items.front().data();
    const char* const glyph_items = t.glyph_items.front().data();
    offset_fields fields;
    colour_columns at;
    const std::size_t batch = std::max<std::size_t>(2, batch_room / shape.room) & ~std::size_t{1};
    for (std::size_t l = 0; l < count;) {
        const std::size_t batch_end = std::min(count, l + batch);
        char* p = output_reserve(out, (batch_end - l) * shape.room);
        for (; l < batch_end; l += 2) {
            const unsigned char* line = first + l * k;
            const std::size_t lines = l + 1 < batch_end ? 2 : 1;
            Isa::colour_columns16(at, t, line, no_slot, slots[line[k - 1]]);
            if (lines == 2) {
                const unsigned char b = line[k];
                const unsigned slot = slots[b];
                const std::size_t size = t.escape_size[slot];
                const bool text_change = slot != slots[line[2 * k - 1]];
                at.hex_from[k] = static_cast<std::uint16_t>(b * item_size);
                at.hex_grow[k] = static_cast<unsigned char>(size + hex_column_size);
                at.text_from[k] =
                    static_cast<std::uint16_t>(b * item_size + (text_change ? 0 : size));
                at.text_grow[k] =
                    static_cast<unsigned char>((text_change ? size : 0) + glyphs[b].size);
            }
            for (std::size_t i = 0; i < lines; ++i) {
                const std::size_t c = i * k;
                p = offset_field(p, fields, offset + (l + i) * k);
                p = items_spaced<Padded>(p, hex_items, at.hex_from + c, at.hex_grow + c, k,
                                         piece.hex_space_before);
                p = spaces_between<false>(out, p, shape.middle_spaces, shape.room);
                p = items_spaced<Padded>(p, glyph_items, at.text_from + c, at.text_grow + c, k,
                                         piece.text_space_before);
                p = end_coloured_line(p);
            }
        }
        output_commit(out, p);
    }
}

// Whole lines of any layout from pieces, plain or coloured, through the
// instance for the plan's piece count where there is one, and for coloured
// items that end in their padding or not (items_end_in_space), decided once
// per run.
template <class Isa, bool Colour, std::size_t Pieces, bool Wide, bool Padded>
inline void pieces_of(output& out, const line_plan& plan, const unsigned char* first,
                      std::size_t count, std::uint64_t offset) {
    if constexpr (Colour)
        colour_pieces_of<Isa, Pieces, Wide, Padded>(out, plan, first, count, offset);
    else
        plain_pieces_of<Isa, Pieces, Wide>(out, plan, first, count, offset);
}
template <class Isa, bool Colour, bool Padded>
inline void pieces_padded(output& out, const line_plan& plan, const unsigned char* first,
                          std::size_t count, std::uint64_t offset) {
    if (plan.settings.width > chunk_size)
        return pieces_of<Isa, Colour, count_at_run_time, true, Padded>(out, plan, first, count,
                                                                       offset);
    if constexpr (Colour)
        if (plan.line_bytes <= piece_bytes / 2)
            return colour_pairs<Isa, Padded>(out, plan, first, count, offset);
    switch (plan.tables.pieces) {
        case 1:
            return pieces_of<Isa, Colour, 1, false, Padded>(out, plan, first, count, offset);
        case 2:
            return pieces_of<Isa, Colour, 2, false, Padded>(out, plan, first, count, offset);
        default:
            return pieces_of<Isa, Colour, count_at_run_time, false, Padded>(out, plan, first, count,
                                                                            offset);
    }
}
template <class Isa, bool Colour>
inline void pieces(output& out, const line_plan& plan, const unsigned char* first,
                   std::size_t count, std::uint64_t offset) {
    if constexpr (Colour)
        if (items_end_in_space(plan.tables))
            return pieces_padded<Isa, true, true>(out, plan, first, count, offset);
    pieces_padded<Isa, Colour, false>(out, plan, first, count, offset);
}

template <class Isa>
inline void plain_lines(output& out, const line_plan& plan, const unsigned char* first,
                        std::size_t count, std::uint64_t offset) {
    static_assert(groups_of<Isa>.pieces, "lines of any layout need the pieces group");
    in_pieces(out, plan, first, count, offset, pieces<Isa, false>);
}
template <class Isa>
inline void colour_lines(output& out, const line_plan& plan, const unsigned char* first,
                         std::size_t count, std::uint64_t offset) {
    static_assert(groups_of<Isa>.pieces, "lines of any layout need the pieces group");
    static_assert(groups_of<Isa>.colour_columns16, "coloured pieces need colour_columns16");
    in_pieces(out, plan, first, count, offset, pieces<Isa, true>);
}
}  // namespace

}  // namespace detail
}  // namespace abi2
}  // namespace zelk
