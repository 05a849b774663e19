// Standard output on a terminal, with colour: a stop (Ctrl-Z's SIGTSTP)
// leaves the terminal outside any escape and in its normal attributes, so
// that the shell's "Stopped" line and prompt show as they should, and when
// zelk is continued the attributes in force at the stop are selected again,
// so that every character shows as it would have without the stop.
#pragma once

#include <signal.h>

#include <cstddef>
#include <string_view>

#include "cli/colour_variable.hpp"

// The escape of a file header's name, before the name (a reset follows it).
inline constexpr std::string_view header_bold = "\033[1m";

// What the terminal is left with by the bytes written so far, and the stop
// that the SIGTSTP handler noted. The buffers are sized once, for the
// escapes a dump writes, so that writing allocates nothing.
struct terminal_sink {
    // The escapes written since the last reset, each at its last occurrence
    // only, in the order written: each sets attributes to fixed values, so
    // an escape written again overrides all that its earlier occurrence set,
    // and these bytes select again what the whole run of them selected.
    char* in_force = nullptr;
    std::size_t in_force_size = 0;
    std::size_t in_force_room = 0;
    // An escape begun and not yet ended by the bytes written: its bytes so
    // far (those past the room are counted, not kept).
    char* cut = nullptr;
    std::size_t cut_size = 0;
    std::size_t cut_room = 0;
    // Set by the handler: a SIGTSTP came while the sink was writing, or
    // while the terminal was left in a colour or inside an escape.
    volatile sig_atomic_t stop_due = 0;
    // The sink is running: the handler leaves the stop to it.
    volatile sig_atomic_t in_sink = 0;
    // The bytes written so far leave the terminal outside any escape and in
    // its normal attributes: the handler may stop zelk at once.
    volatile sig_atomic_t clean = 1;
};

// Sizes the buffers of `t` for escapes of `colours` and the header's bold;
// false when memory runs out.
bool terminal_sink_open(terminal_sink& t, const class_colours& colours);

// The sink for zelk::dumper, with a terminal_sink as its context: writes to
// standard output, where a failed write ends the process with "stdout" and
// the system's error text, and acts on a stop noted by the handler at the
// next step of its write loop.
bool write_terminal(void* context, const char* data, std::size_t size);

// From now on a SIGTSTP stops zelk through `t`, unless SIGTSTP was ignored
// when zelk started. `t` must outlive the process's last write.
void stop_through(terminal_sink& t);
