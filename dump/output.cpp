/*
 * Lays dump output into a buffer the caller supplies and hands each filled stretch to the sink. A
 * write or a reservation that finds too little room flushes first; a reservation larger than the
 * whole buffer aborts or traps. Under AddressSanitizer, out.reach marks the end of what may be
 * written, and the buffer past it is poisoned; each write, reservation, commit and flush moves it.
 */
#include "dump/output.hpp"

#include <cstdio>
#include <cstdlib>

namespace zelk {
inline namespace abi2 {
namespace detail {

// Output goes out in stretches of 128 KiB: measured faster than writes of 16
// or 64 KiB into a pipe (whose capacity is 64 KiB) as well as to a file.
static_assert(output_buffer_size == 128 * 1024);

void output_open(output& out, char* buffer, std::size_t size, sink to, void* context) {
    out.pos = buffer;
    out.buffer = buffer;
    out.end = buffer + size;
    out.to = to;
    out.context = context;
    out.stopped = false;
#ifdef ZELK_POISON
    out.reach = out.end;
#endif
}

namespace output_detail {

// Copies as much as the remaining room takes, flushing whenever the buffer is full, so a write
// larger than the buffer still goes out whole.
void write_slow(output& out, const char* data, std::size_t size) {
    while (size > 0) {
        std::size_t room = static_cast<std::size_t>(out.end - out.pos);
        if (room == 0) {
            output_flush(out);
            continue;
        }
        std::size_t n = size < room ? size : room;
        reach_to(out, out.pos + n);
        std::memcpy(out.pos, data, n);
        out.pos += n;
        reach_to(out, out.pos);
        data += n;
        size -= n;
    }
}

#ifdef ZELK_POISON
void reach_to(output& out, char* to) {
    // Moving reach forward unpoisons the bytes now allowed; moving it back poisons the bytes given
    // up.
    if (to > out.reach)
        unpoison(out.reach, static_cast<std::size_t>(to - out.reach));
    else
        poison(to, static_cast<std::size_t>(out.reach - to));
    out.reach = to;
}

void commit_checked(output& out, char* filled_to) {
    // A commit must end between pos and the end of the open reservation.
    if (filled_to < out.pos || filled_to > out.reach) {
        std::fputs("zelk: internal error: output committed outside its reservation\n", stderr);
        std::abort();
    }
    out.pos = filled_to;
    reach_to(out, out.pos);
}
#endif
}  // namespace output_detail

char* output_reserve_slow(output& out, std::size_t size) {
    using namespace output_detail;
    // One flush frees the whole buffer, so a size that still does not fit exceeds
    // output_reserve_limit.
    if (size > static_cast<std::size_t>(out.end - out.pos)) output_flush(out);
    if (size > static_cast<std::size_t>(out.end - out.pos)) {
#ifdef ZELK_POISON
        std::fputs("zelk: internal error: output reservation beyond its limit\n", stderr);
        std::abort();
#else
        __builtin_trap();
#endif
    }
    reach_to(out, out.pos + size);
    return out.pos;
}

void output_flush(output& out) {
    using namespace output_detail;
    const std::size_t size = static_cast<std::size_t>(out.pos - out.buffer);
    // pos goes back to the start even once the sink has stopped, so later output overwrites the
    // buffer and is dropped.
    out.pos = out.buffer;
    // A refusal sets stopped for good, and the sink is not called again.
    if (size > 0 && !out.stopped) out.stopped = !out.to(out.context, out.buffer, size);
    reach_to(out, out.buffer);
}

void output_spaces(output& out, std::uint64_t count) {
    while (count > 0) {
        // For example, 10000 spaces go out as 4096, 4096 and 1808.
        const std::size_t n =
            count < spaces_at_once ? static_cast<std::size_t>(count) : spaces_at_once;
        char* p = output_reserve(out, n);
        std::memset(p, ' ', n);
        output_commit(out, p + n);
        count -= n;
    }
}

}  // namespace detail
}  // namespace abi2
}  // namespace zelk
