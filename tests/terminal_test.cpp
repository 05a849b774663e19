// zelk at a terminal: with its input still open, the lines of each chunk of
// input show on the terminal as the chunk arrives, not when the input ends;
// a warning shows after the dump before it; a signal that ends a colour dump
// leaves the terminal's colours reset, and a stop leaves them reset until
// zelk is continued.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "dump/settings.hpp"
#include "tests/run_zelk.hpp"
#include "zelk/zelk.hpp"

using namespace zelk::detail;

namespace {

using steady = std::chrono::steady_clock;

// Long enough for a loaded machine or a sanitizer build; only a fault waits
// it out.
constexpr auto patience = std::chrono::seconds(10);

// The lines below are written for chunks of 1024 bytes: one chunk of a
// byte value is a line and a marker, and the second starts at 0x400.
static_assert(chunk_size == 0x400);

// Where zelk's standard output and standard error go. Only the rows about
// messages show standard error: an emulator may report on it how a signal
// ended the program it runs.
enum class output_to {
    terminal,        // both to the terminal
    terminal_alone,  // standard output to the terminal, standard error to /dev/null
    pipe,            // standard output to a pipe, standard error to /dev/null
};

// How zelk starts: always with a pipe that the test writes as standard input.
struct terminal_setup {
    std::vector<std::string> args = {};
    output_to output = output_to::terminal;
    int ignored = 0;       // a signal zelk starts with ignored, as under nohup (0: none)
    std::string cwd = {};  // working directory; empty for the test's own
    // Standard input is the terminal too (output_to::terminal alone), which
    // the test types into by writing `run.output`; `run.input` stays closed.
    bool input_terminal = false;
    std::string shim = {};  // tests/io_shim's mode in zelk (native runs only), or none
};

// zelk started as `terminal_setup` says. Whatever happens to the test, zelk
// is killed and reaped when this goes.
struct terminal_run {
    int output = -1;   // the test's side of zelk's standard output
    int input = -1;    // write end of zelk's standard input
    pid_t pid = -1;    // zelk, until reaped
    std::string seen;  // all that zelk has shown on its output so far

    terminal_run() = default;
    terminal_run(const terminal_run&) = delete;
    terminal_run& operator=(const terminal_run&) = delete;
    ~terminal_run() {
        if (input >= 0) close(input);
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (output >= 0) close(output);
    }
};

// The signals that a user ends a program with, each of which the test sends.
constexpr int ending_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Opens a pseudo-terminal, raw, so that it hands on zelk's bytes unchanged
// (no \r before each \n): the master side becomes `run.output`, the slave
// side `slave`.
void open_terminal(terminal_run& run, int& slave) {
    run.output = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(run.output, 0) << "posix_openpt: " << std::strerror(errno);
    ASSERT_EQ(fcntl(run.output, F_SETFD, FD_CLOEXEC), 0);
    ASSERT_EQ(grantpt(run.output), 0) << "grantpt: " << std::strerror(errno);
    ASSERT_EQ(unlockpt(run.output), 0) << "unlockpt: " << std::strerror(errno);
    const char* name = ptsname(run.output);
    ASSERT_NE(name, nullptr) << "ptsname: " << std::strerror(errno);
    slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(slave, 0) << name << ": " << std::strerror(errno);
    termios mode;
    const bool raw =
        tcgetattr(slave, &mode) == 0 && (cfmakeraw(&mode), tcsetattr(slave, TCSANOW, &mode) == 0);
    ASSERT_TRUE(raw) << "cannot make the terminal raw: " << std::strerror(errno);
}

// A pipe whose ends close when zelk starts (pipe2 is not everywhere; the
// test starts nothing between the calls).
bool pipe_cloexec(int fds[2]) {
    if (pipe(fds) != 0) return false;
    if (fcntl(fds[0], F_SETFD, FD_CLOEXEC) == 0 && fcntl(fds[1], F_SETFD, FD_CLOEXEC) == 0)
        return true;
    close(fds[0]);
    close(fds[1]);
    return false;
}

void start(terminal_run& run, const terminal_setup& setup) {
    // A zelk that ends early must not take the test down with a write to
    // its input.
    signal(SIGPIPE, SIG_IGN);

    int out = -1;  // zelk's standard output
    if (setup.output == output_to::pipe) {
        int fds[2];
        ASSERT_TRUE(pipe_cloexec(fds)) << "pipe: " << std::strerror(errno);
        run.output = fds[0];
        out = fds[1];
    } else {
        ASSERT_NO_FATAL_FAILURE(open_terminal(run, out));
    }
    const int err =
        setup.output == output_to::terminal ? out : open("/dev/null", O_WRONLY | O_CLOEXEC);
    int in_fds[2];
    const bool piped = err >= 0 && pipe_cloexec(in_fds);
    if (!piped) close(out);
    ASSERT_TRUE(piped) << "/dev/null or pipe: " << std::strerror(errno);
    if (setup.input_terminal) {
        close(in_fds[0]);
        in_fds[0] = out;
    }

    const std::vector<std::string> command = zelk_command(setup.args);
    std::vector<char*> argv;
    for (std::size_t i = 1; i < command.size(); ++i)
        argv.push_back(const_cast<char*>(command[i].c_str()));
    argv.push_back(nullptr);
    const std::vector<std::string> env =
        setup.shim.empty() ? std::vector<std::string>{} : shim_environment(setup.shim);
    std::vector<char*> envp;
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    run.pid = fork();
    if (run.pid == 0) {
        // As a shell starts a job: in a process group of its own (one
        // whose parent is in another group of the session, so that a stop
        // by SIGTSTP is not discarded), no signal blocked, and none ignored
        // but the one asked for.
        setpgid(0, 0);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        signal(SIGPIPE, SIG_DFL);
        signal(SIGTSTP, SIG_DFL);
        for (const int s : ending_signals) signal(s, s == setup.ignored ? SIG_IGN : SIG_DFL);
        // SIGQUIT dumps core; no core file is wanted.
        const rlimit no_core = {0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        if (!setup.cwd.empty() && chdir(setup.cwd.c_str()) != 0) _exit(126);
        if (dup2(in_fds[0], 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
        execve(command[0].c_str(), argv.data(), envp.data());
        _exit(127);
    }
    if (in_fds[0] != out) close(in_fds[0]);
    close(out);
    if (err != out) close(err);
    run.input = in_fds[1];
    if (setup.input_terminal) {
        close(run.input);
        run.input = -1;
    }
    ASSERT_GT(run.pid, 0) << "fork: " << std::strerror(errno);
}

std::string shown(const std::string& text) {
    return text.empty() ? " nothing" : ":\n\"" + text + "\"";
}

// Reads the terminal until it shows exactly `want`: at once when zelk's
// input is still open, until zelk has let go of the terminal when it is
// closed. Fails as soon as the terminal shows anything else, or when
// `patience` runs out first.
void expect_shown(terminal_run& run, const std::string& want, bool input_closed,
                  const std::string& after) {
    const auto until = steady::now() + patience;
    for (;;) {
        if (!input_closed && run.seen == want) return;
        if (!want.starts_with(run.seen))
            FAIL() << after << ", zelk's terminal should show" << shown(want) << "\nbut it showed"
                   << shown(run.seen);
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - steady::now());
        if (left.count() <= 0)
            FAIL() << after << ", zelk's terminal should show" << shown(want) << "\nbut within "
                   << patience.count() << " s it showed" << shown(run.seen)
                   << (input_closed ? "" : "\n(lines held back until the input ends?)");
        pollfd p = {run.output, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char buffer[4096];
        const ssize_t n = read(run.output, buffer, sizeof buffer);
        if (n > 0) {
            run.seen.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        // Nothing holds the terminal any more: zelk has ended.
        if (!input_closed)
            FAIL() << after << ", zelk ended with its input still open; its terminal showed"
                   << shown(run.seen);
        EXPECT_EQ(run.seen, want) << after << ", zelk's whole output differs";
        return;
    }
}

// The exit status of zelk once it has ended, or -1 when it has not in time.
int exit_status(terminal_run& run) {
    const auto until = steady::now() + patience;
    int status = 0;
    while (waitpid(run.pid, &status, WNOHANG) == 0) {
        if (steady::now() > until) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    run.pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// zelk's endless input repeats the bytes of distinct_bytes, whose pattern
// repeats every this many bytes: its first n bytes are distinct_bytes(n).
constexpr std::size_t pattern_period = 251;

// Keeps zelk's input fed with the endless input and reads its output; each
// time another `stretch` of output has come, sends the next of `signals`.
// Then reads until zelk lets go of its output. False when patience runs out
// first.
bool dump_until_signalled(terminal_run& run, const std::vector<int>& signals) {
    constexpr std::size_t stretch = 64 * 1024;
    const std::string pattern = distinct_bytes(64 * pattern_period);
    if (fcntl(run.input, F_SETFL, O_NONBLOCK) != 0) return false;
    std::size_t fed = 0;
    std::size_t sent = 0;
    const auto until = steady::now() + patience;
    for (;;) {
        if (sent < signals.size() && run.seen.size() >= (sent + 1) * stretch)
            kill(run.pid, signals[sent++]);
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - steady::now());
        if (left.count() <= 0) return false;
        pollfd p[2] = {{run.output, POLLIN, 0}, {run.input, POLLOUT, 0}};
        if (poll(p, run.input >= 0 ? 2 : 1, static_cast<int>(left.count())) <= 0) continue;
        if (p[1].revents != 0) {
            const std::size_t at = fed % pattern_period;
            const ssize_t n = write(run.input, pattern.data() + at, pattern.size() - at);
            if (n > 0) {
                fed += static_cast<std::size_t>(n);
            } else if (errno != EAGAIN && errno != EINTR) {
                close(run.input);  // zelk has ended
                run.input = -1;
            }
        }
        if (p[0].revents == 0) continue;
        char buffer[65536];
        const ssize_t n = read(run.output, buffer, sizeof buffer);
        if (n > 0)
            run.seen.append(buffer, static_cast<std::size_t>(n));
        else if (n == 0 || (errno != EINTR && errno != EAGAIN))
            return true;  // nothing holds zelk's output any more: zelk has ended
    }
}

// The dump of the endless input as far as `size` bytes of output at least:
// the lines of whole chunks, which the lines after them leave as they are.
// Every byte of input gives more than one of output.
std::string endless_dump(std::size_t size, bool colour) {
    const std::string input = distinct_bytes((size / chunk_size + 2) * chunk_size);
    zelk::options o;
    o.colour = colour;
    return zelk::dump_to_string(std::as_bytes(std::span(input.data(), input.size())), o);
}

// Written on zelk's terminal by the test while zelk is stopped, it marks
// the stop in what the terminal shows, after all that zelk wrote before it:
// 0xFF is no byte of zelk's output, which is ASCII and UTF-8.
constexpr char stop_marker = '\xff';

// Reads what zelk has written, waiting at most `wait`; false once nothing
// holds zelk's output any more.
bool read_output(terminal_run& run, std::chrono::milliseconds wait) {
    pollfd out = {run.output, POLLIN, 0};
    if (poll(&out, 1, static_cast<int>(wait.count())) != 1) return true;
    char buffer[65536];
    const ssize_t n = read(run.output, buffer, sizeof buffer);
    if (n > 0) run.seen.append(buffer, static_cast<std::size_t>(n));
    return n > 0 || (n < 0 && (errno == EINTR || errno == EAGAIN));
}

// Reads zelk's output; each time it has come to another of `stops` bytes
// (ascending), stops zelk with SIGTSTP, waits until it has stopped, marks
// the stop when its output is a terminal, and continues it with SIGCONT.
// Then reads until zelk lets go of its output. False when zelk ends before
// the last stop, or patience runs out first.
bool stop_and_continue(terminal_run& run, const std::vector<std::size_t>& stops, bool marked) {
    const std::string terminal_name = marked ? ptsname(run.output) : "";
    const auto until = steady::now() + patience;
    for (const std::size_t at : stops) {
        while (run.seen.size() < at)
            if (!read_output(run, std::chrono::milliseconds(10)) || steady::now() > until)
                return false;
        kill(run.pid, SIGTSTP);
        // Read on while zelk stops: it may have more to write first.
        for (;;) {
            int status = 0;
            const pid_t p = waitpid(run.pid, &status, WUNTRACED | WNOHANG);
            if (p == run.pid && WIFSTOPPED(status)) break;
            if (p != 0 || steady::now() > until) return false;
            read_output(run, std::chrono::milliseconds(10));
        }
        if (marked) {
            // Reading on until the terminal has room for the marker.
            const int terminal =
                open(terminal_name.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
            if (terminal < 0) return false;
            ssize_t n;
            while ((n = write(terminal, &stop_marker, 1)) != 1 &&
                   (errno == EAGAIN || errno == EINTR) && steady::now() < until)
                read_output(run, std::chrono::milliseconds(10));
            close(terminal);
            if (n != 1) return false;
        }
        kill(run.pid, SIGCONT);
    }
    while (read_output(run, std::chrono::milliseconds(10)))
        if (steady::now() > until) return false;
    return true;
}

// The length of the escape that `text` begins with, "\033[" up to its final
// byte (0x40 to 0x7E); 0 when it begins with none or with one cut short.
std::size_t escape_length(std::string_view text) {
    if (!text.starts_with("\033[")) return 0;
    for (std::size_t i = 2; i < text.size(); ++i)
        if (text[i] >= 0x40 && text[i] <= 0x7E) return i + 1;
    return 0;
}

// The last escape in `text`, empty when there is none or it is cut short.
std::string_view last_escape(std::string_view text) {
    const std::size_t at = text.rfind('\033');
    if (at == std::string_view::npos) return {};
    return text.substr(at, escape_length(text.substr(at)));
}

// A dump of random bytes, which changes colour often, into a pipe.
struct random_dump {
    temp_dir dir;
    std::string path;
    std::string dump;                // zelk's output for the file, colour on
    std::vector<std::size_t> stops;  // random points of that output, ascending
};

void make_random_dump(random_dump& r) {
    std::mt19937 random(32);
    std::uniform_int_distribution<int> byte(0, 255);
    std::string input(256 * 1024, '\0');
    for (char& c : input) c = static_cast<char>(byte(random));
    r.path = r.dir.write("random", input);
    const zelk_run piped = run_zelk({r.path});
    ASSERT_EQ(piped.status, 0) << piped.err;
    r.dump = piped.out;
    // After the last stop zelk has more to write than a widened pipe and
    // its own buffer hold, so that it is still running at every stop.
    constexpr std::size_t still_running = 1024 * 1024;
    ASSERT_GT(r.dump.size(), 2 * still_running);
    std::uniform_int_distribution<std::size_t> point(0, r.dump.size() - still_running);
    r.stops.resize(12);
    for (std::size_t& at : r.stops) at = point(random);
    std::sort(r.stops.begin(), r.stops.end());
}

}  // namespace

TEST(Terminal, LinesShowAsEachChunkArrives) {
    // A chunk of one byte value is one line, then the marker for the 63
    // repeats after it; the second chunk starts its line at 0x400.
    const std::string a_lines =
        "    0000  41 41 41 41 41 41 41 41  41 41 41 41 41 41 41 41  AAAAAAAA AAAAAAAA\n"
        "       *\n";
    const std::string b_lines =
        "    0400  42 42 42 42 42 42 42 42  42 42 42 42 42 42 42 42  BBBBBBBB BBBBBBBB\n"
        "       *\n";

    terminal_run run;
    ASSERT_NO_FATAL_FAILURE(start(run, {.args = {"-p"}}));

    const std::string a(chunk_size, 'A');
    ASSERT_EQ(write(run.input, a.data(), a.size()), static_cast<ssize_t>(a.size()));
    ASSERT_NO_FATAL_FAILURE(
        expect_shown(run, a_lines, false, "After one chunk of 1024 'A' bytes, input open"));

    const std::string b(chunk_size, 'B');
    ASSERT_EQ(write(run.input, b.data(), b.size()), static_cast<ssize_t>(b.size()));
    ASSERT_NO_FATAL_FAILURE(expect_shown(run, a_lines + b_lines, false,
                                         "After a second chunk of 1024 'B' bytes, input open"));

    close(run.input);
    run.input = -1;
    ASSERT_NO_FATAL_FAILURE(
        expect_shown(run, a_lines + b_lines, true, "After the input was closed"));
    EXPECT_EQ(exit_status(run), 0)
        << "zelk's exit status (-1: still running after " << patience.count() << " s)";
}

// The signals that end zelk in the middle of a colour dump to a terminal,
// which a write of lines can leave in a colour or inside an escape. Each
// must leave the lines written so far, then one reset, and end zelk as the
// signal would have without it; a signal that zelk started with ignored
// stays ignored. Plain output and a pipe get the lines alone.
TEST(Terminal, SignalsResetTheColoursOfTheTerminal) {
    struct row {
        const char* name;
        terminal_setup setup;
        std::vector<int> signals;  // sent in turn, each after another stretch of output
        bool reset;                // the output ends with a reset after the lines
    };
    const std::vector<row> rows = {
        {"SIGINT", {.output = output_to::terminal_alone}, {SIGINT}, true},
        {"SIGTERM", {.output = output_to::terminal_alone}, {SIGTERM}, true},
        {"SIGHUP", {.output = output_to::terminal_alone}, {SIGHUP}, true},
        {"SIGQUIT", {.output = output_to::terminal_alone}, {SIGQUIT}, true},
        {"SIGINT ignored from the start, then SIGTERM",
         {.output = output_to::terminal_alone, .ignored = SIGINT},
         {SIGINT, SIGTERM},
         true},
        {"-p, SIGINT", {.args = {"-p"}, .output = output_to::terminal_alone}, {SIGINT}, false},
        {"into a pipe, SIGINT", {.output = output_to::pipe}, {SIGINT}, false},
    };
    const std::string reset = "\033[m";
    // A lambda, so that a row's failed assertion ends that row alone.
    const auto check = [&](const row& r) {
        terminal_run run;
        ASSERT_NO_FATAL_FAILURE(start(run, r.setup));
        ASSERT_TRUE(dump_until_signalled(run, r.signals))
            << "zelk had not ended " << patience.count() << " s after it began, with "
            << run.seen.size() << " bytes of output";
        EXPECT_EQ(exit_status(run), 128 + r.signals.back())
            << "zelk's exit status (128 + the signal that ended it; -1: still running)";
        std::string lines = run.seen;
        if (r.reset) {
            ASSERT_TRUE(lines.ends_with(reset))
                << "the output should end with a reset; it ends with "
                << testing::PrintToString(
                       lines.substr(lines.size() - std::min<std::size_t>(lines.size(), 40)));
            lines.resize(lines.size() - reset.size());
        }
        const std::string dump = endless_dump(lines.size(), r.setup.args.empty());
        const auto departs = std::mismatch(lines.begin(), lines.end(), dump.begin()).first;
        const std::size_t at = static_cast<std::size_t>(departs - lines.begin());
        EXPECT_EQ(at, lines.size())
            << "the output is not the dump of the input, cut anywhere"
            << (r.reset ? ", then a reset" : "") << "; at byte " << at << " it shows "
            << testing::PrintToString(lines.substr(at, 40)) << " where the dump has "
            << testing::PrintToString(dump.substr(at, 40));
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        check(r);
    }
}

// Where poll calls the terminal invalid (macOS does, for every terminal;
// here the test shim makes poll say so), a signal that ends a colour dump
// still leaves the terminal reset: the reset is written without waiting.
TEST(Terminal, SignalsResetTheColoursWherePollCallsTheTerminalInvalid) {
    if (const char* why = why_no_preload()) GTEST_SKIP() << why;
    if (runs_emulated()) GTEST_SKIP() << "the shim is put into zelk natively only";
    terminal_run run;
    ASSERT_NO_FATAL_FAILURE(start(run, {.output = output_to::terminal_alone, .shim = "poll-nval"}));
    ASSERT_TRUE(dump_until_signalled(run, {SIGINT}))
        << "zelk had not ended " << patience.count() << " s after it began, with "
        << run.seen.size() << " bytes of output";
    EXPECT_EQ(exit_status(run), 128 + SIGINT)
        << "zelk's exit status (128 + SIGINT; -1: still running)";
    EXPECT_TRUE(run.seen.ends_with("\033[m"))
        << "the output should end with a reset; it ends with "
        << testing::PrintToString(
               run.seen.substr(run.seen.size() - std::min<std::size_t>(run.seen.size(), 40)));
}

// A range that starts past the first byte, read from a terminal, skips what
// is typed before it: the first byte shown is the one typed at the range
// start. A terminal is never sought, which on FreeBSD and macOS would
// succeed without moving (and label the first byte typed with the range
// start); on Linux the seek fails, and this pins the same result.
TEST(Terminal, RangeOnATerminalSkipsWhatIsTypedBeforeIt) {
    terminal_run run;
    ASSERT_NO_FATAL_FAILURE(start(run, {.args = {"-p", "-r", "100-"}, .input_terminal = true}));
    const std::string typed = distinct_bytes(100 + chunk_size);
    ASSERT_EQ(write(run.output, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    zelk::options o;
    o.colour = false;
    o.first_offset = 100;
    const std::string from_100 = typed.substr(100);
    const std::string want =
        zelk::dump_to_string(std::as_bytes(std::span(from_100.data(), from_100.size())), o);
    ASSERT_NO_FATAL_FAILURE(expect_shown(
        run, want, false, "After typing 100 bytes and then a chunk of 1024, with -r 100-"));
}

// One signal ends zelk even when its terminal takes nothing more (stopped
// with Ctrl-S, a stalled connection), where the reset could wait for ever.
TEST(Terminal, OneSignalEndsZelkOnATerminalThatTakesNothing) {
    terminal_run run;
    ASSERT_NO_FATAL_FAILURE(
        start(run, {.args = {"/dev/urandom"}, .output = output_to::terminal_alone}));
    // An endless input: time for zelk to fill the terminal, which nothing
    // reads, and wait in a write.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    kill(run.pid, SIGTERM);
    EXPECT_EQ(exit_status(run), 128 + SIGTERM)
        << "zelk's exit status after one SIGTERM (-1: still running after " << patience.count()
        << " s)";
}

// Checks that `output` is `dump` byte for byte, showing where it departs.
void expect_dump(const std::string& output, const std::string& dump, const char* what) {
    const auto departs = std::mismatch(output.begin(), output.end(), dump.begin(), dump.end());
    const std::size_t at = static_cast<std::size_t>(departs.first - output.begin());
    EXPECT_TRUE(output == dump) << what << " (" << output.size() << " bytes) is not the dump ("
                                << dump.size() << " bytes); at byte " << at << " it shows "
                                << testing::PrintToString(output.substr(at, 40))
                                << " where the dump has "
                                << testing::PrintToString(dump.substr(at, 40));
}

// Stopped with Ctrl-Z's SIGTSTP anywhere in a colour dump, zelk leaves its
// terminal outside any escape and uncoloured, so that the shell's lines
// after it show as they should; continued, it selects again the colour in
// force at the stop. All it adds is a reset before the stop and, after it,
// the escapes that select that colour again.
TEST(Terminal, StopsLeaveTheTerminalUncolouredUntilContinued) {
    random_dump r;
    ASSERT_NO_FATAL_FAILURE(make_random_dump(r));
    terminal_run run;
    ASSERT_NO_FATAL_FAILURE(start(run, {.args = {r.path}, .output = output_to::terminal_alone}));
    ASSERT_TRUE(stop_and_continue(run, r.stops, true))
        << "zelk did not take " << r.stops.size() << " stops and end within " << patience.count()
        << " s; it wrote " << run.seen.size() << " bytes";
    EXPECT_EQ(exit_status(run), 0) << "zelk's exit status (-1: still running)";

    constexpr std::string_view reset = "\033[m";
    const std::string_view seen = run.seen;
    // The dump goes on at `at` with `rest`, but for a reset at its end that
    // the next stop may have added.
    const auto goes_on = [&](std::string_view rest, std::size_t at) {
        if (rest.ends_with(reset)) rest.remove_suffix(reset.size());
        return at <= r.dump.size() && r.dump.compare(at, rest.size(), rest) == 0;
    };
    std::string cleaned;  // the output without the stops' markers, resets and re-selects
    std::size_t stops = 0;
    for (std::size_t from = 0;;) {
        const std::size_t marker = seen.find(stop_marker, from);
        std::string_view part = seen.substr(from, marker - from);
        // A reset before the stop, then escapes before the dump goes on where
        // it stopped: zelk's re-select. In the dump a byte always follows a
        // reset (which ends a line before its newline, or selects the
        // printable class before a byte of it), so nothing else reads so.
        std::size_t length = escape_length(part);
        if (stops > 0 && cleaned.ends_with(reset) && length != 0) {
            const std::size_t at = cleaned.size() - reset.size();
            for (std::size_t more; !goes_on(part.substr(length), at) &&
                                   (more = escape_length(part.substr(length))) != 0;)
                length += more;
            if (goes_on(part.substr(length), at)) {
                cleaned.resize(at);
                // With the default colours every escape sets the foreground
                // alone, so the last of the re-select is the colour it selects.
                const std::string_view reselect = part.substr(0, length);
                EXPECT_EQ(last_escape(reselect), last_escape(cleaned))
                    << "after stop " << stops << ", " << testing::PrintToString(reselect)
                    << " selects another colour than the one in force at the stop";
                EXPECT_NE(last_escape(cleaned), reset)
                    << "zelk reset the terminal and selected a colour again at stop " << stops
                    << ", where none was in force";
                part.remove_prefix(length);
            }
        }
        cleaned += part;
        if (marker == std::string_view::npos) break;
        const std::string_view shown = seen.substr(0, marker);
        EXPECT_EQ(last_escape(shown), reset)
            << "at stop " << stops + 1 << " the terminal should be outside any escape, its last "
            << "escape a reset; it shows "
            << testing::PrintToString(
                   shown.substr(shown.size() - std::min<std::size_t>(shown.size(), 40)));
        ++stops;
        from = marker + 1;
    }
    EXPECT_EQ(stops, r.stops.size()) << "stops marked on the terminal";
    expect_dump(cleaned, r.dump, "the output without the resets and re-selects of the stops");
}

// Into a pipe a stop changes nothing: zelk writes the dump, byte for byte.
TEST(Terminal, StopsChangeNoByteOfAPipe) {
    random_dump r;
    ASSERT_NO_FATAL_FAILURE(make_random_dump(r));
    terminal_run run;
    ASSERT_NO_FATAL_FAILURE(start(run, {.args = {r.path}, .output = output_to::pipe}));
    ASSERT_TRUE(stop_and_continue(run, r.stops, false))
        << "zelk did not take " << r.stops.size() << " stops and end within " << patience.count()
        << " s; it wrote " << run.seen.size() << " bytes";
    EXPECT_EQ(exit_status(run), 0) << "zelk's exit status (-1: still running)";
    expect_dump(run.seen, r.dump, "the output into a pipe");
}

// A warning comes after the header of the operand before it, even when the
// dump of that operand read no byte: a terminal shows the two in turn.
TEST(Terminal, WarningsComeAfterTheHeaderBeforeThem) {
    temp_dir dir;
    dir.write("a", "..ABCDEFGHIJKLMNOP");
    dir.write("b", "b");
    const std::string no_file = "zelk: nosuch: No such file or directory\n";
    struct row {
        const char* name;
        std::vector<std::string> args;
        std::string input;
        std::string shown;
    };
    const std::vector<row> rows = {
        {"empty ranges",
         {"-p", "-r", "5-5", "a", "nosuch", "b"},
         "",
         "====> a <====\n" + no_file + "\n====> b <====\n"},
        {"a pipe that ends before the range starts",
         {"-p", "-r", "2-", "a", "/dev/stdin", "nosuch"},
         "x",
         "====> a <====\n"
         "    0002  41 42 43 44 45 46 47 48  49 4a 4b 4c 4d 4e 4f 50  ABCDEFGH IJKLMNOP\n"
         "\n====> /dev/stdin <====\n" +
             no_file},
    };
    const auto check = [&](const row& r) {
        terminal_run run;
        ASSERT_NO_FATAL_FAILURE(start(run, {.args = r.args, .cwd = dir.path}));
        ASSERT_EQ(write(run.input, r.input.data(), r.input.size()),
                  static_cast<ssize_t>(r.input.size()));
        close(run.input);
        run.input = -1;
        ASSERT_NO_FATAL_FAILURE(expect_shown(run, r.shown, true, r.name));
        EXPECT_EQ(exit_status(run), 1) << "zelk's exit status (-1: still running)";
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        check(r);
    }
}
