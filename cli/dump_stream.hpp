// The stream dumper: positions one input at the range start, reads it and
// hands its bytes to the dumper, which collapses repeated lines and lays
// out the rest.
#pragma once

#include <cstdio>

#include "cli/range.hpp"
#include "zelk/zelk.hpp"

// What an input is read into: many chunks at once, for small reads cost more
// than the layout of their bytes.
struct read_block {
    unsigned char bytes[64 * zelk::chunk_size];
};

// Dumps `range` of `stream` through `d`, as a dump of its own whose first
// byte is shown at the range start, reading into `block`; `name` appears
// only in fatal read messages. Ends the process on a read error, after what
// was read before it has been dumped and written. The stream is positioned
// with fseeko and read through its file descriptor, so it must have one (a
// memory stream has none). The dump's output stays buffered in `d`, but
// where the lines are to show as the input comes (`as_it_comes`: output
// to a terminal), the input is read a chunk at a time and each chunk's
// lines are handed on at once.
void dump_stream(zelk::dumper& d, read_block& block, std::FILE* stream, const char* name,
                 const byte_range& range, bool as_it_comes);

// What the command line makes of the dumper's answers: nothing to act on.
// Its sink ends the process on a failed write instead of stopping, never
// calls the dumper, and no input reaches offset 2^63.
inline void go_on(zelk::result) {}

// Writes what `d` holds and ends the process like err(3), with the system's
// text for errno as it was at the call.
[[noreturn]] void dump_fatal(zelk::dumper& d, const char* format, const char* argument);
