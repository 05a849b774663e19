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
// Errors come back as values (errc); nothing here exits or prints, and
// nothing keeps state outside a dumper but dump_to_string, which keeps
// each thread's last dumper for a small input (see there): dumpers are
// independent of each other, and each may be used by one thread at a time.
// A dumper's calls throw only what the caller's own sink throws, which
// passes through to the caller (see sink); dump_to_string throws what it
// says.
#pragma once

#if !defined(__cplusplus) || __cplusplus < 202002L
// One line that says why, and none of the errors the rest would give.
#error "zelk/zelk.hpp needs C++20 or later (-std=c++20)"
#else

// The version of this header, which is the version of the library built
// with it; zelk::version() tells that of the library a program runs with.
// ZELK_VERSION compares: major * 10000 + minor * 100 + patch.
// zelk/zelk.h repeats these four for C, token for token; its test holds
// both to the version that the build reads from here.
#define ZELK_VERSION_MAJOR 1
#define ZELK_VERSION_MINOR 4
#define ZELK_VERSION_PATCH 0
#define ZELK_VERSION (ZELK_VERSION_MAJOR * 10000 + ZELK_VERSION_MINOR * 100 + ZELK_VERSION_PATCH)

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iosfwd>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>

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

// The colours of the byte classes, in this order (the colour_* indices
// below): zero (0x00), low (the other control bytes), printable
// (0x20-0x7e), high (0x7f-0xfe), all (0xff). Each is the parameter text of
// an SGR escape, as in ZELK_COLORS; "" is a plain reset, the terminal's own
// colour.
inline constexpr std::array<std::string_view, 5> default_colours = {
    "38;5;238",  // zero: dark grey
    "38;5;150",  // low: pale green
    "",          // printable
    "38;5;141",  // high: violet
    "38;5;167",  // all: muted red
};

// The index of each byte class in default_colours and options::colours.
inline constexpr std::size_t colour_zero = 0;
inline constexpr std::size_t colour_low = 1;
inline constexpr std::size_t colour_printable = 2;
inline constexpr std::size_t colour_high = 3;
inline constexpr std::size_t colour_all = 4;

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

// A short text for `e`, as "out of memory": lower case, no full stop,
// never null ("unknown error" for a value not listed above).
[[nodiscard]] ZELK_API const char* message(errc e) noexcept;

struct result {
    errc error;
    std::uint64_t bytes;  // input taken so far, since the dump began

    [[nodiscard]] constexpr bool ok() const noexcept { return error == errc::ok; }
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

// A file descriptor, for a dumper that writes to it: zelk::fd{1}.
struct fd {
    int number;
};

namespace detail {

using char_span = std::span<const char>;
using unsigned_char_span = std::span<const unsigned char>;

// What write() and dump_to_string() take besides std::byte: text, which
// converts to std::string_view, and bytes held as char or unsigned char,
// which convert to a std::span of them. Text comes first, so that a string
// literal or a std::string is one kind of input, not two.
template <class T>
concept text_input = std::is_convertible_v<const T&, std::string_view>;
template <class T>
concept other_input = text_input<T> || std::is_convertible_v<const T&, char_span> ||
    std::is_convertible_v<const T&, unsigned_char_span>;

template <other_input T>
std::span<const std::byte> bytes_of(const T& input) {
    if constexpr (text_input<T>) {
        const std::string_view text = input;
        return std::as_bytes(std::span(text.data(), text.size()));
    } else if constexpr (std::is_convertible_v<const T&, char_span>) {
        return std::as_bytes(char_span(input));
    } else {
        return std::as_bytes(unsigned_char_span(input));
    }
}

// An object that can be a dumper's sink: called with a std::string_view,
// it returns bool.
template <class F>
concept callable_sink = std::is_object_v<F> && std::is_invocable_r_v<bool, F&, std::string_view>;

// The sink of a dumper whose context is a callable_sink of type F.
template <class F>
bool call_callable(void* context, const char* data, std::size_t size) {
    return (*static_cast<F*>(context))(std::string_view(data, size));
}

// The ready sinks' own, which the dumpers made with them call: the context
// is the std::string, the FILE, the std::ostream, or the descriptor's
// number itself (context_of), so that nothing needs to outlive the dumper.
ZELK_API bool string_sink(void* context, const char* data, std::size_t size);
ZELK_API bool file_sink(void* context, const char* data, std::size_t size);
ZELK_API bool ostream_sink(void* context, const char* data, std::size_t size);
ZELK_API bool descriptor_sink(void* context, const char* data, std::size_t size);
inline void* context_of(fd to) noexcept {
    return reinterpret_cast<void*>(static_cast<std::intptr_t>(to.number));
}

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

    // A dumper whose sink is `to`: anything callable with a std::string_view
    // that returns bool (a capturing lambda, say), called as a sink is. The
    // dumper keeps a reference to it and allocates nothing for it, so `to`
    // must outlive the dumper: a temporary does not compile.
    template <detail::callable_sink F>
    dumper(const options& o, F& to) noexcept
        : dumper(o, &detail::call_callable<F>,
                 const_cast<void*>(static_cast<const void*>(std::addressof(to)))) {}
    // F&& binds only a temporary here: an lvalue makes F a reference, which
    // is not an object type.
    template <detail::callable_sink F>
    dumper(const options& o, F&& to) = delete;

    // Dumpers with a ready sink, which keep `to` (it must outlive them):
    // appends to a std::string (what append throws passes through, as a
    // sink's exception does);
    dumper(const options& o, std::string& to) noexcept
        : dumper(o, sizeof(options), detail::string_sink, &to) {}
    // std::fwrite to a C stream, stopping where it writes less; the stream
    // keeps its own buffer, which is the caller's to flush or close (a null
    // stream: no_sink);
    dumper(const options& o, std::FILE* to) noexcept
        : dumper(o, sizeof(options), to == nullptr ? sink{} : detail::file_sink, to) {}
    // ostream::write, stopping when the stream fails (an exception that the
    // stream throws passes through);
    dumper(const options& o, std::ostream& to) noexcept
        : dumper(o, sizeof(options), detail::ostream_sink, &to) {}
    // write(2) to a POSIX file descriptor until all is written, again where
    // a signal interrupts it, stopping at any other error (a non-blocking
    // descriptor that would block among them). The descriptor stays open.
    dumper(const options& o, fd to) noexcept
        : dumper(o, sizeof(options), detail::descriptor_sink, detail::context_of(to)) {}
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

    // The same for text, whose characters are dumped (anything that converts
    // to std::string_view: a std::string; a string literal without its NUL,
    // and a char array up to its first NUL, as std::string_view takes them),
    // and for bytes held as char or unsigned char (anything else that
    // converts to std::span<const char> or std::span<const unsigned char>:
    // a std::vector<char>, a std::array<unsigned char, N>).
    template <detail::other_input Input>
    [[nodiscard]] result write(const Input& input) {
        return write(detail::bytes_of(input));
    }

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
ZELK_API void dump_to_string(std::span<const std::byte> bytes, const options& o,
                             std::size_t options_size, std::string& out);
}  // namespace detail

// The whole dump of `bytes` under `o`, as one string; empty where the
// width is refused. Throws std::bad_alloc where the dumper's memory or the
// string cannot be allocated, std::length_error where the string would be
// longer than a string can be, and std::out_of_range where a byte would lie
// past offset 2^64 - 1. A small input (up to 256 bytes coloured, 64 plain)
// is dumped by a dumper sized for it, which each thread keeps for its next
// small input (some 53 KiB at most, freed as the thread ends).
[[nodiscard]] inline std::string dump_to_string(std::span<const std::byte> bytes,
                                                const options& o = {}) {
    return detail::dump_to_string(bytes, o, sizeof(options));
}

// The same for text and for bytes held as char or unsigned char, taken as
// dumper::write takes them.
template <detail::other_input Input>
[[nodiscard]] std::string dump_to_string(const Input& input, const options& o = {}) {
    return dump_to_string(detail::bytes_of(input), o);
}

// The version of the library linked, "MAJOR.MINOR.PATCH": a program run
// with a shared libzelk other than the one it was built with can tell.
[[nodiscard]] ZELK_API const char* version() noexcept;
// The same dump appended to `out`, whose text before it stays; on a throw,
// `out` is left as it was. A small input costs little more than its
// layout: the dumper made for it is sized from it. Reusing `out` for many
// small records spares an allocation each.
inline void dump_to_string(std::span<const std::byte> bytes, const options& o, std::string& out) {
    detail::dump_to_string(bytes, o, sizeof(options), out);
}

// What parse_colours found wrong with a property.
enum class colour_problem {
    none,          // nothing: the text is used up
    no_equals,     // the property has no '='; `text` is the property
    unknown_name,  // its name (before the first '=') is no class's; `text` is the name
};

struct colour_warning {
    colour_problem problem;
    std::string_view text;  // within the text parsed
};

// Reads a colour text as zelk reads ZELK_COLORS, so that a program honours
// the variable as zelk does: properties NAME=VALUE separated by spaces
// (only ' ': a tab belongs to a property), NAME one of zero, low,
// printable, high and all (case counts), VALUE the class's SGR parameter
// text, taken as it is: it may be empty, a plain reset, or hold '='.
// Sets o.colours for each property in turn, a later one for a class
// overriding an earlier, up to the first property it warns about, and
// returns that warning with `text` moved past the property; called again
// with the rest, it goes on. It returns colour_problem::none, with `text`
// empty, once the text is used up. Nothing is allocated:
//
//     std::string_view rest = value;
//     for (zelk::colour_warning w; (w = zelk::parse_colours(rest, o)).problem !=
//                                  zelk::colour_problem::none;)
//         report(w);  // zelk warns "no '=' found in ZELK_COLORS property '%s'"
//                     // or "unknown ZELK_COLORS property '%s'" with w.text
//
// The colours set, and the warnings' texts, point into the text parsed:
// its characters must outlive the options' use (a dumper copies the
// colours when it is made, so they may go once the dumper is made).
[[nodiscard]] ZELK_API colour_warning parse_colours(std::string_view& text, options& o) noexcept;

// The kernel that lays out the lines of the default layout (zelk::options{})
// on this CPU: "avx512", "ssse3", "neon" or "portable".
[[nodiscard]] ZELK_API const char* kernel_name() noexcept;

// zelk's errors as std::error_code: the category "zelk", whose message() is
// message(errc). The library holds its one object, so that codes made in
// any part of a program compare equal. errc::ok is the code of no error.
[[nodiscard]] ZELK_API const std::error_category& error_category() noexcept;
[[nodiscard]] inline std::error_code make_error_code(errc e) noexcept {
    return {static_cast<int>(e), error_category()};
}

}  // namespace abi2
}  // namespace zelk

// std::error_code ec = zelk::errc::invalid_width;
template <>
struct std::is_error_code_enum<zelk::errc> : std::true_type {};

#endif  // C++20
