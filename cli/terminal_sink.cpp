#include "cli/terminal_sink.hpp"

#include <err.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "dump/escapes.hpp"

namespace {

using zelk::detail::escape_end;
using zelk::detail::escape_size;
using zelk::detail::escape_start;
using zelk::detail::reset;

constexpr char escape_byte = '\033';

// The terminal that the SIGTSTP handler looks after.
terminal_sink* stopping_terminal = nullptr;

// A terminal ends a control sequence ("ESC [") at its final byte, 0x40 to
// 0x7E; ESC with any other byte after it is an escape of two bytes.
bool ends_sequence(char c) {
    return c >= 0x40 && c <= 0x7E;
}

// How many of the `size` bytes at `data` end the escape in t.cut; 0 when it
// goes on past them.
std::size_t rest_of_escape(const terminal_sink& t, const char* data, std::size_t size) {
    std::size_t i = 0;
    if (t.cut_size == 1) {
        if (size == 0) return 0;
        if (data[0] != escape_start[1]) return 1;
        i = 1;
    }
    for (; i < size; ++i)
        if (ends_sequence(data[i])) return i + 1;
    return 0;
}

// The escape in t.cut has ended: a reset leaves nothing in force, and any
// other escape that selects attributes is in force after those before it.
void escape_ended(terminal_sink& t) {
    const std::size_t size = t.cut_size;
    t.cut_size = 0;
    // Longer than any escape a dump writes, it is none of them.
    if (size > t.cut_room) return;
    const std::string_view e(t.cut, size);
    if (!e.starts_with(escape_start) || !e.ends_with(escape_end)) return;
    const std::string_view parameters = e.substr(escape_start.size(), size - escape_size(""));
    if (parameters.empty() || parameters == "0") {
        t.in_force_size = 0;
        return;
    }
    for (std::size_t at = 0; at < t.in_force_size;) {
        const void* next = std::memchr(t.in_force + at + 1, escape_byte, t.in_force_size - at - 1);
        const std::size_t end =
            next != nullptr ? static_cast<std::size_t>(static_cast<const char*>(next) - t.in_force)
                            : t.in_force_size;
        if (std::string_view(t.in_force + at, end - at) == e) {
            std::memmove(t.in_force + at, t.in_force + end, t.in_force_size - end);
            t.in_force_size -= end - at;
            break;
        }
        at = end;
    }
    // The room holds every escape a dump writes once; an escape from
    // elsewhere that does not fit leaves the latest alone in force.
    if (size > t.in_force_room - t.in_force_size) t.in_force_size = 0;
    if (size <= t.in_force_room) {
        std::memcpy(t.in_force + t.in_force_size, e.data(), size);
        t.in_force_size += size;
    }
}

// Takes note of `size` bytes written to the terminal after those before.
void note_written(terminal_sink& t, const char* data, std::size_t size) {
    std::size_t i = 0;
    while (i < size) {
        if (t.cut_size == 0) {
            const void* found = std::memchr(data + i, escape_byte, size - i);
            if (found == nullptr) break;
            i = static_cast<std::size_t>(static_cast<const char*>(found) - data);
            t.cut[0] = escape_byte;
            t.cut_size = 1;
            ++i;
        }
        const std::size_t rest = rest_of_escape(t, data + i, size - i);
        const std::size_t taken = rest != 0 ? rest : size - i;
        if (t.cut_size < t.cut_room)
            std::memcpy(t.cut + t.cut_size, data + i, std::min(taken, t.cut_room - t.cut_size));
        t.cut_size += taken;
        i += taken;
        if (rest != 0) escape_ended(t);
    }
    t.clean = t.in_force_size == 0 && t.cut_size == 0;
}

// Stops zelk as SIGTSTP does where nothing handles it, so that a
// job-control shell reports the stop as it always does; returns once zelk
// is continued. In the handler, where SIGTSTP is blocked, zelk stops as it
// is unblocked. A process group that no shell looks after discards the
// signal, and zelk goes on at once. Async-signal-safe.
void stop_as_sigtstp() {
    struct sigaction by_default = {};
    by_default.sa_handler = SIG_DFL;
    sigemptyset(&by_default.sa_mask);
    struct sigaction handled;
    sigaction(SIGTSTP, &by_default, &handled);
    raise(SIGTSTP);
    sigset_t tstp;
    sigemptyset(&tstp);
    sigaddset(&tstp, SIGTSTP);
    sigset_t mask;
    sigprocmask(SIG_UNBLOCK, &tstp, &mask);
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    sigaction(SIGTSTP, &handled, nullptr);
}

// A stop while the sink writes, or while the bytes written leave the
// terminal in a colour or inside an escape, is the sink's to make, since
// only it knows how far its write got. Otherwise zelk stops at once, even
// while it waits for input or for a FIFO to open.
void note_stop(int) {
    const int saved = errno;
    terminal_sink& t = *stopping_terminal;
    if (t.in_sink == 0 && t.clean != 0) {
        t.stop_due = 0;
        stop_as_sigtstp();
    } else {
        t.stop_due = 1;
    }
    errno = saved;
}

// One write of at most `size` bytes; how many went out, 0 when a signal came
// first. A failed write ends the process with "stdout" and the system's
// error text; one that takes nothing leaves no error, and making it again
// would take nothing for ever: the device has no room.
std::size_t write_once(const char* data, std::size_t size) {
    const ssize_t n = ::write(STDOUT_FILENO, data, size);
    if (n < 0 && errno == EINTR) return 0;
    if (n == 0) errno = ENOSPC;
    if (n <= 0) err(1, "stdout");
    return static_cast<std::size_t>(n);
}

// Writes what the terminal takes of `size` bytes, waiting at most a second
// each time for room; how many went out. Zelk is about to stop: a terminal
// that takes nothing (stopped with Ctrl-S, a stalled connection), a second
// SIGTSTP or a failed write must not keep it from stopping, and a failure
// shows at the next write of the dump.
std::size_t write_patiently(const char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        pollfd room = {STDOUT_FILENO, POLLOUT, 0};
        if (poll(&room, 1, 1000) != 1 || (room.revents & POLLOUT) == 0) break;
        const ssize_t n = ::write(STDOUT_FILENO, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

// Acts on the stop noted with `done` of the `size` bytes at `data` written;
// returns how many are written then. An escape under way is finished first;
// where it goes on past these bytes, the stop waits for the sink's next
// call, which brings the rest. Then a reset, the stop, and once continued
// the rest of the reset if it was cut and the escapes that were in force.
std::size_t stop_at(terminal_sink& t, const char* data, std::size_t done, std::size_t size) {
    if (t.cut_size != 0) {
        const std::size_t rest = rest_of_escape(t, data + done, size - done);
        if (rest == 0) return done;
        const std::size_t n = write_patiently(data + done, rest);
        note_written(t, data + done, n);
        done += n;
    }
    t.stop_due = 0;
    const std::size_t reset_written =
        t.cut_size == 0 && t.in_force_size != 0 ? write_patiently(reset.data(), reset.size()) : 0;
    stop_as_sigtstp();
    // A SIGTSTP noted while zelk was stopping belongs to this stop.
    t.stop_due = 0;
    if (reset_written == 0) return done;
    for (std::size_t at = reset_written; at < reset.size();)
        at += write_once(reset.data() + at, reset.size() - at);
    for (std::size_t at = 0; at < t.in_force_size;)
        at += write_once(t.in_force + at, t.in_force_size - at);
    return done;
}

}  // namespace

bool terminal_sink_open(terminal_sink& t, const class_colours& colours) {
    std::size_t all = header_bold.size();
    std::size_t longest = header_bold.size();
    for (const std::string_view colour : colours) {
        all += escape_size(colour);
        longest = std::max(longest, escape_size(colour));
    }
    t.in_force = static_cast<char*>(std::malloc(all));
    t.cut = static_cast<char*>(std::malloc(longest));
    if (t.in_force == nullptr || t.cut == nullptr) return false;
    t.in_force_room = all;
    t.cut_room = longest;
    return true;
}

bool write_terminal(void* context, const char* data, std::size_t size) {
    terminal_sink& t = *static_cast<terminal_sink*>(context);
    t.in_sink = 1;
    std::size_t done = 0;
    while (done < size) {
        if (t.stop_due != 0) {
            done = stop_at(t, data, done, size);
            if (done == size) break;
        }
        const std::size_t n = write_once(data + done, size - done);
        note_written(t, data + done, n);
        done += n;
    }
    if (t.stop_due != 0) stop_at(t, data, size, size);
    t.in_sink = 0;
    // A SIGTSTP that came after the look above, while the sink was still
    // running, was left to it; blocked, none can come between this look and
    // the stop.
    if (t.stop_due != 0 && t.clean != 0) {
        sigset_t tstp;
        sigemptyset(&tstp);
        sigaddset(&tstp, SIGTSTP);
        sigset_t mask;
        sigprocmask(SIG_BLOCK, &tstp, &mask);
        if (t.stop_due != 0) {
            t.stop_due = 0;
            stop_as_sigtstp();
        }
        sigprocmask(SIG_SETMASK, &mask, nullptr);
    }
    return true;
}

void stop_through(terminal_sink& t) {
    stopping_terminal = &t;
    // Without SA_RESTART, a write that waits for a terminal to take bytes
    // returns when the signal comes, so that the sink stops at once.
    struct sigaction action = {};
    action.sa_handler = note_stop;
    sigemptyset(&action.sa_mask);
    struct sigaction before;
    if (sigaction(SIGTSTP, nullptr, &before) == 0 && before.sa_handler != SIG_IGN)
        sigaction(SIGTSTP, &action, nullptr);
}
