// The output of one dumper: a buffer that lines are laid out into, handed
// to the sink when a write or a reservation finds no room for itself, and
// when the dumper asks. A sink that
// refuses a stretch stops the output: what is laid out after is dropped,
// and the sink is not called again.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "dump/line_plan.hpp"
#include "dump/poison.hpp"
#include "zelk/zelk.hpp"

namespace zelk {
inline namespace abi2 {
namespace detail {

// Size of a dumper's output buffer, the largest stretch the sink is handed.
inline constexpr std::size_t output_buffer_size = 128 * 1024;

// Spaces are reserved at most this many at a time (output_spaces): the
// smallest buffer an output may have.
inline constexpr std::size_t spaces_at_once = 4096;
inline constexpr std::size_t smallest_output_buffer = spaces_at_once;

// The buffer lies outside: in the dumper's block, sized there.
struct output {
    char* pos;     // where the next byte goes
    char* buffer;  // the start of the buffer
    char* end;     // the end of the buffer
    sink to;
    void* context;
    bool stopped;  // the sink returned false
#ifdef ZELK_POISON
    // The end of what may be written, pos or the end of the reservation
    // open at pos: the buffer past it is poisoned, so that a store past the
    // room that a routine reserved fails there, though the buffer goes on.
    // Nothing is poisoned before the first reservation or write.
    char* reach;
#endif
    // Where a routine keeps the colour columns of a line whose piece count
    // is known only at run time, while it lays the line out into this
    // output: on the stack, for up to max_pieces pieces (6 KiB), they would
    // be the deepest frame of a dump.
    std::array<colour_columns, max_pieces> wide_columns;
};

// An output with a buffer of output_buffer_size inside, for the engine's
// tests.
struct buffered_output : output {
    alignas(64) char storage[output_buffer_size];
};

// Makes `out` empty, laying out into the `size` bytes at `buffer` (at least
// smallest_output_buffer) and writing to `to` with `context`.
void output_open(output& out, char* buffer, std::size_t size, sink to, void* context);
inline void output_open(buffered_output& out, sink to, void* context) {
    output_open(out, out.storage, output_buffer_size, to, context);
}

// The largest reservation `out` takes: its buffer's size.
inline std::size_t output_reserve_limit(const output& out) {
    return static_cast<std::size_t>(out.end - out.buffer);
}

// Hands everything buffered so far to the sink, unless it has stopped.
void output_flush(output& out);

namespace output_detail {
void write_slow(output& out, const char* data, std::size_t size);
#ifdef ZELK_POISON
// Moves out.reach to `to`, poisoning the buffer past it.
void reach_to(output& out, char* to);
// output_commit, which also aborts where `filled_to` lies outside the
// reservation.
void commit_checked(output& out, char* filled_to);
#else
inline void reach_to(output&, char*) {}
#endif
}  // namespace output_detail

inline void output_write(output& out, const char* data, std::size_t size) {
    using namespace output_detail;
    if (size <= static_cast<std::size_t>(out.end - out.pos)) {
        reach_to(out, out.pos + size);
        std::memcpy(out.pos, data, size);
        out.pos += size;
        reach_to(out, out.pos);
    } else {
        write_slow(out, data, size);
    }
}

inline void output_write(output& out, std::string_view text) {
    output_write(out, text.data(), text.size());
}

// Writes `count` spaces.
void output_spaces(output& out, std::uint64_t count);

// Room for `size` bytes at the returned pointer; output_commit(out, p) then
// marks the buffer filled up to p. A reservation beyond output_reserve_limit
// is a fault of the caller and traps: the kernels, whose batches reserve up
// to output_buffer_size, run only on outputs of that size.
char* output_reserve_slow(output& out, std::size_t size);
inline char* output_reserve(output& out, std::size_t size) {
    using namespace output_detail;
    if (size <= static_cast<std::size_t>(out.end - out.pos)) {
        reach_to(out, out.pos + size);
        return out.pos;
    }
    return output_reserve_slow(out, size);
}
inline void output_commit(output& out, char* filled_to) {
#ifdef ZELK_POISON
    output_detail::commit_checked(out, filled_to);
#else
    out.pos = filled_to;
#endif
}

// Spaces up to this many are laid out within a reserve by output_blanks.
inline constexpr std::size_t blanks_in_place = 64;

// `count` spaces at p, within a reservation that leaves blanks_in_place
// bytes from p: in place when few, else through the output path, after
// which `room` bytes are reserved afresh; returns where the output goes on.
inline char* output_blanks(output& out, char* p, std::uint64_t count, std::size_t room) {
    if (count <= 2) {
        std::memcpy(p, "  ", 2);
        return p + count;
    }
    if (count <= blanks_in_place) {
        std::memset(p, ' ', blanks_in_place);
        return p + count;
    }
    output_commit(out, p);
    output_spaces(out, count);
    return output_reserve(out, room);
}

}  // namespace detail
}  // namespace abi2
}  // namespace zelk
