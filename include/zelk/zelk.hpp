// zelk's hex dump engine as a library: what the zelk command writes, laid
// out for any program into a sink of its own.
//
//     zelk::dumper d({.width = 8, .colour = false}, sink, context);
//     d.write(bytes);   // as often as bytes come, split anywhere
//     d.finish();       // the last short line, then everything to the sink
//
// A line shows the offset of its first byte, the bytes as hex pairs in
// groups, and a text block: printable ASCII as itself, 0x80-0xff as their
// Windows-1252 characters in UTF-8, the rest ".". Lines are cut from chunks
// of `chunk_size` bytes counted from the first byte, so a line never spans
// two chunks; a run of lines equal to the line before them shows as one
// line with "*", which carries no escape. Coloured output selects each
// class's colour with an SGR escape ("\033[" colour "m") where the class
// changes, and ends every other line with "\033[m".
//
// Errors come back as values (errc); nothing here exits, prints or keeps
// state outside a dumper: dumpers are independent of each other, and each
// may be used by one thread at a time. A dumper's calls throw only what the
// caller's own sink throws, which passes through to the caller (see sink);
// dump_to_string throws what it says.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// What a shared libzelk exports: the names declared here, and none of the
// engine's own, which it builds hidden. The build of a shared library
// defines ZELK_SHARED_LIBRARY; a static one has nothing to hide.
#if defined(ZELK_SHARED_LIBRARY) && (defined(__GNUC__) || defined(__clang__))
#define ZELK_API __attribute__((visibility("default")))
#else
#define ZELK_API
#endif

namespace zelk {
// Every name here sits in an inline namespace named after the library's ABI:
// code says zelk::dumper, and the linker sees zelk::abi2::dumper, so a
// program built against one ABI cannot run against a library of another.
// Its number is the soname's (libzelk.so.2), and both change together.
inline namespace abi2 {

// The colours of the byte classes, in this order: zero (0x00), low (the
// other control bytes), printable (0x20-0x7e), high (0x7f-0xfe), all
// (0xff). Each is the parameter text of an SGR escape, as in ZELK_COLORS;
// "" is a plain reset, the terminal's own colour.
inline constexpr std::array<std::string_view, 5> default_colours = {
    "38;5;238",  // zero: dark grey
    "38;5;150",  // low: pale green
    "",          // printable
    "38;5;141",  // high: violet
    "38;5;167",  // all: muted red
};

// Lines are cut from chunks of this many bytes, counted from the first byte:
// a line holds at most this many bytes, and a wider one is padded with blank
// columns.
inline constexpr std::uint64_t chunk_size = 1024;

// The widest line a dumper takes.
inline constexpr std::uint64_t max_width = 1048576;

// A later 1.x may add fields to options, at the end only: none is ever
// removed, reordered or changed in type. A program hands the library its
// own sizeof(options) with the struct (the inline calls below do), and the
// library reads the fields that lie inside that size and gives every later
// one its default, so a program built against an older header keeps the
// layout it asked for. A new field's default must mean what the dump did
// without it.
struct options {
    std::uint64_t width = 16;      // bytes per line: 1 to max_width
    std::uint64_t group_size = 8;  // bytes per group of hex pairs; 0: no groups
    bool colour = true;            // false: no escapes at all
    // SGR parameter texts of the classes, in default_colours' order; copied
    // by the dumper, so they need not outlive its constructor.
    std::array<std::string_view, 5> colours = default_colours;
    // The offset shown for the first byte; chunks count from it.
    std::uint64_t first_offset = 0;
};

// What went wrong. A dumper refused at construction (invalid_width,
// no_sink, out_of_memory) writes nothing, and every call returns that error;
// sink_stopped is for good; offset_overflow lasts until the dump ends
// (finish(), next_dump()), while what was taken is laid out and handed over
// as usual; called_from_sink answers a call made from inside the sink, and
// is for good the refusal of a dumper constructed there by a move.
enum class errc {
    ok,
    invalid_width,     // options.width is 0 or above max_width
    out_of_memory,     // the dumper's memory could not be allocated
    sink_stopped,      // the sink returned false or threw: it is not called again
    no_sink,           // the sink given is null
    called_from_sink,  // a call made from inside the dumper's own sink: it did nothing
    offset_overflow,   // a byte would lie past offset 2^64 - 1: it and those after it
                       // were not taken
};

struct result {
    errc error;
    std::uint64_t bytes;  // input taken so far, since the dump began
};

// Receives each stretch of output, in order, `size` bytes at `data` (never
// 0), valid only during the call; returns false to end the dump, and is not
// called again after that. `context` is the dumper's, as given to its
// constructor.
//
// The sink may not call its own dumper: such a call (write, finish, flush,
// next_dump, write_text) does nothing and returns called_from_sink, and the
// call that invoked the sink goes on undisturbed; status() may be asked. A
// dumper that the sink moves, assigns or destroys stays whole until the
// call that invoked the sink returns (moved or assigned, it is refused:
// both dumpers keep what they had, and the one constructed by the move is
// refused with called_from_sink). A sink that destroys its dumper, or
// moves it away (by growing the container that holds it, say), leaves the
// output not yet handed over to be dropped when that call returns, as a
// destroyed dumper drops it.
//
// An exception that the sink throws stops the dump as a false return does,
// and then reaches the caller of the dumper's call that invoked the sink,
// once the dumper is back in order: output laid out after the throw is
// dropped, later calls return sink_stopped, nothing leaks.
using sink = bool (*)(void* context, const char* data, std::size_t size);

namespace detail {
struct dump_state;
struct dumper_access;
}  // namespace detail

// One dump: takes bytes as they come and hands the lines to its sink. Output
// is buffered (128 KiB) and goes to the sink when the buffer has no room for
// the next piece, on flush(), and on finish().
//
// A dump's offsets end at 2^64 - 1: a write that would take a byte past it
// takes the bytes up to it and returns offset_overflow with the count taken.
class ZELK_API dumper {
  public:
    // A dumper with `o`'s layout, writing to `to` with `context`. Its
    // status() tells whether it can dump: invalid_width, no_sink (`to` is
    // null) or out_of_memory make every call return that error and write
    // nothing.
    dumper(const options& o, sink to, void* context) noexcept
        : dumper(o, sizeof(options), to, context) {}
    // Calls no sink: output not yet handed on by flush() or finish() is
    // dropped, as is that of a dumper assigned to.
    ~dumper();
    dumper(dumper&& other) noexcept;
    dumper& operator=(dumper&& other) noexcept;
    dumper(const dumper&) = delete;
    dumper& operator=(const dumper&) = delete;

    // The refusal of a dumper that cannot dump (invalid_width, no_sink,
    // out_of_memory, out_of_memory for a dumper moved from, and
    // called_from_sink for one constructed by a move inside the sink),
    // sink_stopped once the sink has stopped, offset_overflow until the dump
    // that met it ends, or ok.
    [[nodiscard]] errc status() const noexcept;

    // Dumps `bytes`, which follow the bytes written before. The output is
    // the same however the input is split: bytes short of a whole line or
    // chunk wait for the next write, flush() or finish(). An empty write
    // does nothing. Returns ok, the dumper's refusal, sink_stopped (the
    // sink stopped during this call or before: the bytes after the chunk it
    // stopped in are not taken), offset_overflow or called_from_sink.
    [[nodiscard]] result write(std::span<const std::byte> bytes);

    // Lays out the bytes still waiting and hands all output to the sink.
    // The dumper then starts another dump, at options.first_offset, with no
    // line before it to repeat. Returns the error of the dump that ended
    // (offset_overflow among them) with the bytes it took.
    [[nodiscard]] result finish();

    // Lays out every whole line of the bytes written so far and hands all
    // output to the sink: only the bytes of a line still short of its
    // width (or of its chunk's end) wait. The output stays the same as
    // without the flush, byte for byte.
    [[nodiscard]] result flush();

    // Ends the current dump as finish() does, but keeps the output buffered,
    // and starts another whose first byte is shown at `first_offset`.
    [[nodiscard]] result next_dump(std::uint64_t first_offset);

    // Puts `text` into the output as it is, after every whole line of the
    // bytes written so far (a file header between two dumps, say); bytes of
    // a line still short of its width wait, and their line comes after the
    // text. Counts as no input. Returns ok, the dumper's refusal,
    // sink_stopped, offset_overflow (of the dump: the text is put all the
    // same) or called_from_sink; flush() likewise.
    [[nodiscard]] result write_text(std::string_view text);

  private:
    // What the constructor above calls, with the size of options in the
    // header the caller was built against: `o`'s fields past `options_size`
    // are never read, and take their defaults. A size short of the first
    // options of this ABI (1.4.0's) is refused as invalid_width; the bytes
    // past this library's own options, from a newer header, are not read.
    dumper(const options& o, std::size_t options_size, sink to, void* context) noexcept;

    friend detail::dumper_access;
    detail::dump_state* state_;
    errc refusal_;  // why there is no state: invalid_width, no_sink, out_of_memory
                    // or called_from_sink
};

namespace detail {
// What dump_to_string calls, with the size of options in the header the
// caller was built against, read as by dumper's constructor.
[[nodiscard]] ZELK_API std::string dump_to_string(std::span<const std::byte> bytes,
                                                  const options& o, std::size_t options_size);
}  // namespace detail

// The whole dump of `bytes` under `o`, as one string; empty where the
// width is refused. Throws std::bad_alloc where the dumper's memory or the
// string cannot be allocated, std::length_error where the string would be
// longer than a string can be, and std::out_of_range where a byte would lie
// past offset 2^64 - 1.
[[nodiscard]] inline std::string dump_to_string(std::span<const std::byte> bytes,
                                                const options& o = {}) {
    return detail::dump_to_string(bytes, o, sizeof(options));
}

// The kernel that lays out the lines of the default layout (zelk::options{})
// on this CPU: "avx512", "ssse3", "neon" or "portable".
[[nodiscard]] ZELK_API const char* kernel_name() noexcept;

}  // namespace abi2
}  // namespace zelk
