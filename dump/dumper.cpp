// zelk::dumper: one dump's state in one block of memory, the cut of the
// bytes it is given into the chunks that lines are cut from, and the rules
// of its calls: none from inside its own sink, and an exception from the
// sink carried past the engine to the caller.
//
// Built twice: into the library with exceptions, and into the tool without,
// whose sink never throws and which so needs no C++ runtime.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#if defined(__cpp_exceptions)
#include <exception>
#endif

#include "dump/caller_options.hpp"
#include "dump/dumper_access.hpp"
#include "dump/generic_layout.hpp"
#include "dump/kernel.hpp"
#include "dump/line_layout.hpp"
#include "dump/line_plan.hpp"
#include "dump/output.hpp"
#include "dump/poison.hpp"
#include "zelk/zelk.hpp"

namespace zelk {
inline namespace abi2 {
namespace detail {

// The caller's sink, as the output calls it.
struct caller_sink {
    sink to;
    void* context;
#if defined(__cpp_exceptions)
    // What the sink threw, passed on to the caller once the dumper's call
    // has put the dumper back in order.
    std::exception_ptr thrown;
#endif
};

// Everything a dumper keeps, in one allocation with the colour texts that
// are not the defaults and the output buffer: some 161 KiB, too much for the
// stack of a caller that must run on a small one.
struct dump_state {
    // (The members written at every call come first, the tables last, so
    // that a small dump touches few cache lines.)
    lines_routine routine;
    std::size_t carried;
    std::size_t carry_laid;
    std::uint64_t first_offset;       // the offset of the current dump's first byte
    std::uint64_t first_dump_offset;  // options.first_offset, where finish() starts anew
    std::uint64_t laid;               // bytes of the current dump laid out
    errc error;                       // sink_stopped for good, or this dump's offset_overflow
    bool busy;      // a call of the dumper is running: calls from its sink are refused
    bool orphaned;  // the dumper was destroyed from its sink: the running call frees this
    caller_sink target;
    void* allocated;         // what aligned_alloc gave, the block at its first alignment
    std::size_t block_size;  // bytes of the dumper's block, its buffer among them
    repeat_state repeats;
    output out;
    line_plan plan;
    // The bytes of the current chunk that have come, of which the first
    // `carry_laid` (whole lines, laid out by a flush) are laid out already.
    std::array<unsigned char, chunk_size> carry;
};

namespace {

// The block of a dumper: its state, then the colour texts it copies, then
// its output buffer, aligned as the state.
constexpr std::size_t state_size =
    (sizeof(dump_state) + alignof(dump_state) - 1) / alignof(dump_state) * alignof(dump_state);

// The size of the colour texts of `o` that are not the defaults, which the
// dumper copies; false where it is beyond any block.
bool colour_copy_size(const options& o, std::size_t& size) {
    size = 0;
    for (std::size_t c = 0; c < class_count; ++c) {
        if (o.colours[c] == default_colours[c]) continue;
        if (o.colours[c].size() >
            SIZE_MAX - state_size - output_buffer_size - 3 * alignof(dump_state) - size)
            return false;
        size += o.colours[c].size();
    }
    return true;
}

// Where `o` asks for the default colours, the plan points at them; other
// texts are copied to `copy`, in the dumper's own block.
class_texts copy_colours(const options& o, char* copy) {
    class_texts texts = default_colours;
    for (std::size_t c = 0; c < class_count; ++c) {
        if (o.colours[c] == default_colours[c]) continue;
        const std::string_view text = o.colours[c];
        if (!text.empty()) std::memcpy(copy, text.data(), text.size());
        texts[c] = {copy, text.size()};  // empty, but never null
        copy += text.size();
    }
    return texts;
}

// The output's sink: the caller's, whose exception stops the output as a
// false return does instead of passing through the engine, which is built
// without exceptions.
bool call_sink(void* context, const char* data, std::size_t size) {
    caller_sink& to = *static_cast<caller_sink*>(context);
#if defined(__cpp_exceptions)
    try {
        return to.to(to.context, data, size);
    } catch (...) {
        to.thrown = std::current_exception();
        return false;
    }
#else
    return to.to(to.context, data, size);
#endif
}

void destroy(dump_state* s) {
    const std::size_t size = s->block_size;
    void* const allocated = s->allocated;
    s->~dump_state();
    unpoison(s, size);
    std::free(allocated);
}

// Starts a dump whose first byte is shown at `first_offset`.
void begin_dump(dump_state& s, std::uint64_t first_offset) {
    // Default-initialised: the last line's bytes are read only once set.
    ::new (&s.repeats) repeat_state;
    s.carried = 0;
    s.carry_laid = 0;
    s.first_offset = first_offset;
    s.laid = 0;
    if (s.error == errc::offset_overflow) s.error = errc::ok;
}

bool stopped(const dump_state& s) {
    return s.error == errc::sink_stopped;
}

// Input taken by the current dump.
std::uint64_t taken(const dump_state& s) {
    return s.laid + (s.carried - s.carry_laid);
}

// How many of `n` bytes the current dump can still take: a byte's offset
// is at most 2^64 - 1.
std::size_t takeable(const dump_state& s, std::size_t n) {
    const std::uint64_t last = UINT64_MAX - s.first_offset;  // the last byte's place in the dump
    const std::uint64_t t = taken(s);
    if (n == 0 || t > last) return 0;
    const std::uint64_t spare = last - t;  // bytes beyond the next one
    return n - 1 <= spare ? n : static_cast<std::size_t>(spare + 1);
}

// A sink that stopped is the dump's error from then on.
void note_stop(dump_state& s) {
    if (s.out.stopped) s.error = errc::sink_stopped;
}

// Lays out `size` bytes at `bytes`: whole lines, or the rest of a chunk.
void lay(dump_state& s, const unsigned char* bytes, std::size_t size) {
    write_chunk(s.out, s.plan, s.routine, s.repeats, bytes, size, s.first_offset + s.laid);
    s.laid += size;
    note_stop(s);
}

// Lays out the whole lines of the carry that are not yet, so that only the
// bytes of a line short of its width wait.
void lay_whole_lines(dump_state& s) {
    const std::size_t whole = s.carried / s.plan.line_bytes * s.plan.line_bytes;
    if (whole <= s.carry_laid || stopped(s)) return;
    lay(s, s.carry.data() + s.carry_laid, whole - s.carry_laid);
    s.carry_laid = whole;
}

// Ends the current dump: the bytes still waiting are laid out.
void end_dump(dump_state& s) {
    if (s.carried > s.carry_laid && !stopped(s))
        lay(s, s.carry.data() + s.carry_laid, s.carried - s.carry_laid);
    s.carried = 0;
    s.carry_laid = 0;
}

void hand_over(dump_state& s) {
    if (stopped(s)) return;
    output_flush(s.out);
    note_stop(s);
}

// Takes the `n` bytes at `b`, which the dump has room for.
void take(dump_state& s, const unsigned char* b, std::size_t n) {
    // A chunk begun by an earlier write is completed from the carry.
    if (s.carried != 0) {
        const std::size_t part = std::min(n, chunk_size - s.carried);
        unpoison(s.carry.data() + s.carried, part);
        std::memcpy(s.carry.data() + s.carried, b, part);
        s.carried += part;
        b += part;
        n -= part;
        if (s.carried < chunk_size) return;
        const std::size_t from = s.carry_laid;
        s.carried = 0;
        s.carry_laid = 0;
        lay(s, s.carry.data() + from, chunk_size - from);
    }
    // Whole chunks are cut into lines where they lie.
    for (; n >= chunk_size && !stopped(s); b += chunk_size) {
        lay(s, b, chunk_size);
        n -= chunk_size;
    }
    if (stopped(s)) return;
    // What lies past the bytes carried is poisoned, so that a routine that
    // reads past the lines of the carry fails there.
    unpoison(s.carry.data(), n);
    if (n != 0) std::memcpy(s.carry.data(), b, n);
    s.carried = n;
    poison(s.carry.data() + n, chunk_size - n);
}

// Where every call that may reach the sink begins: nullptr where it must
// not go on, `refused` saying why.
dump_state* enter(dump_state* s, errc refusal, result& refused) {
    if (s == nullptr) {
        refused = {refusal, 0};
        return nullptr;
    }
    if (s->busy) {
        refused = {errc::called_from_sink, taken(*s)};
        return nullptr;
    }
    s->busy = true;
    return s;
}

// Where it ends: the dumper is in order again, freed if its sink destroyed
// it, and what the sink threw goes on to the caller.
result leave(dump_state& s, result r) {
    s.busy = false;
#if defined(__cpp_exceptions)
    std::exception_ptr thrown = std::exchange(s.target.thrown, nullptr);
#endif
    if (s.orphaned) destroy(&s);
#if defined(__cpp_exceptions)
    if (thrown) std::rethrow_exception(thrown);
#endif
    return r;
}

}  // namespace
}  // namespace detail

using detail::dump_state;

namespace detail {
namespace {

// Makes the state of a dumper with `o`'s layout, writing to `to` with
// `context`, whose output buffer holds `buffer_size` bytes (at least
// smallest_output_buffer; the kernels need output_buffer_size) and whose
// plan is for `use`: nullptr where it is refused, `refusal` saying why. The
// state is made in the block of `reuse` where it is given, not busy, and
// large enough (its old state is ended); otherwise in a new block, and
// `reuse` is left as it is.
dump_state* open_state(const options& o, sink to, void* context, std::size_t buffer_size,
                       plan_use use, errc& refusal, dump_state* reuse = nullptr) {
    refusal = errc::invalid_width;
    if (o.width < 1 || o.width > max_width) return nullptr;
    refusal = errc::no_sink;
    if (to == nullptr) return nullptr;
    refusal = errc::out_of_memory;
    std::size_t colours_size;
    if (!colour_copy_size(o, colours_size)) return nullptr;
    constexpr std::size_t align = alignof(dump_state);
    const std::size_t buffer_at = (state_size + colours_size + align - 1) / align * align;
    std::size_t size = (buffer_at + buffer_size + align - 1) / align * align;
    void* allocated;
    void* memory;
    if (reuse != nullptr && !reuse->busy && reuse->block_size >= size) {
        // The whole block serves again: what was poisoned in it is not now.
        allocated = reuse->allocated;
        size = reuse->block_size;
        memory = reuse;
        reuse->~dump_state();
        unpoison(memory, size);
    } else {
        // The block is aligned within memory of the alignment that malloc
        // gives: glibc serves a greater one by splitting a chunk, whose
        // scraps then cost every later allocation of a dumper's size more
        // than a small dump does (measured 80-160 ns against 33 for 38 KiB).
        constexpr std::size_t given = alignof(std::max_align_t);
        static_assert(align % given == 0);
        allocated = std::aligned_alloc(given, size + (align - given));
        if (allocated == nullptr) return nullptr;
        // Rounded up by hand: libc++'s std::align is a function of its
        // shared library, which the tool does not link.
        const std::size_t misaligned = reinterpret_cast<std::uintptr_t>(allocated) % align;
        memory = static_cast<char*>(allocated) + (misaligned == 0 ? 0 : align - misaligned);
    }
    // Default-initialised: the output buffer and the carry are not cleared,
    // so only the pages that a dump writes are ever touched.
    dump_state& s = *::new (memory) dump_state;
    char* const block = static_cast<char*>(memory);
    s.allocated = allocated;
    s.block_size = size;
    options kept = o;
    kept.colours = copy_colours(o, block + state_size);
    s.target.to = to;
    s.target.context = context;
    output_open(s.out, block + buffer_at, buffer_size, call_sink, &s.target);
    make_line_plan(s.plan, kept, use);
    s.routine = use == plan_use::kernels ? choose_kernel(s.plan).routine : generic_lines;
    s.error = errc::ok;
    s.busy = false;
    s.orphaned = false;
    s.first_dump_offset = o.first_offset;
    begin_dump(s, o.first_offset);
    refusal = errc::ok;
    return &s;
}

}  // namespace
}  // namespace detail

dumper::dumper(const options& given, std::size_t options_size, sink to, void* context) noexcept
    : state_(nullptr), refusal_(errc::invalid_width) {
    if (options_size < detail::first_options_size) return;
    const options o = detail::caller_options(&given, options_size);
    state_ = detail::open_state(o, to, context, detail::output_buffer_size,
                                detail::plan_use::kernels, refusal_);
}

dumper::~dumper() {
    if (state_ == nullptr) return;
    if (state_->busy)
        state_->orphaned = true;
    else
        detail::destroy(state_);
}

dumper::dumper(dumper&& other) noexcept : state_(other.state_), refusal_(other.refusal_) {
    if (state_ != nullptr && state_->busy) {
        state_ = nullptr;
        refusal_ = errc::called_from_sink;
        return;
    }
    other.state_ = nullptr;
    other.refusal_ = errc::out_of_memory;
}

dumper& dumper::operator=(dumper&& other) noexcept {
    // Inside a sink, neither its dumper nor what a move of it made (a swap's
    // temporary) replaces another: every dumper keeps what it had.
    if ((state_ != nullptr && state_->busy) || (other.state_ != nullptr && other.state_->busy) ||
        (other.state_ == nullptr && other.refusal_ == errc::called_from_sink))
        return *this;
    // The old state goes with `taken`, whichever object it was.
    dumper taken(std::move(other));
    std::swap(state_, taken.state_);
    std::swap(refusal_, taken.refusal_);
    return *this;
}

errc dumper::status() const noexcept {
    return state_ == nullptr ? refusal_ : state_->error;
}

result dumper::write(std::span<const std::byte> bytes) {
    result refused;
    dump_state* const s = detail::enter(state_, refusal_, refused);
    if (s == nullptr) return refused;
    if (s->error == errc::ok && !bytes.empty()) {
        const std::size_t n = detail::takeable(*s, bytes.size());
        detail::take(*s, reinterpret_cast<const unsigned char*>(bytes.data()), n);
        if (n < bytes.size() && s->error == errc::ok) s->error = errc::offset_overflow;
    }
    return detail::leave(*s, {s->error, detail::taken(*s)});
}

result dumper::finish() {
    result refused;
    dump_state* const s = detail::enter(state_, refusal_, refused);
    if (s == nullptr) return refused;
    const std::uint64_t taken = detail::taken(*s);
    detail::end_dump(*s);
    detail::hand_over(*s);
    const errc error = s->error;
    detail::begin_dump(*s, s->first_dump_offset);
    return detail::leave(*s, {error, taken});
}

result dumper::flush() {
    result refused;
    dump_state* const s = detail::enter(state_, refusal_, refused);
    if (s == nullptr) return refused;
    detail::lay_whole_lines(*s);
    detail::hand_over(*s);
    return detail::leave(*s, {s->error, detail::taken(*s)});
}

result dumper::next_dump(std::uint64_t first_offset) {
    result refused;
    dump_state* const s = detail::enter(state_, refusal_, refused);
    if (s == nullptr) return refused;
    const std::uint64_t taken = detail::taken(*s);
    detail::end_dump(*s);
    const errc error = s->error;
    detail::begin_dump(*s, first_offset);
    return detail::leave(*s, {error, taken});
}

result dumper::write_text(std::string_view text) {
    result refused;
    dump_state* const s = detail::enter(state_, refusal_, refused);
    if (s == nullptr) return refused;
    detail::lay_whole_lines(*s);
    // An empty text may have no data at all.
    if (!detail::stopped(*s) && !text.empty()) {
        detail::output_write(s->out, text);
        detail::note_stop(*s);
    }
    return detail::leave(*s, {s->error, detail::taken(*s)});
}

void detail::dumper_access::use_routine(dumper& d, lines_routine routine) {
    if (d.state_ != nullptr) d.state_->routine = routine;
}

namespace detail {
namespace {

// Whether `plan` lays out the lines of a dump with `o` (a plain one with
// any colour texts): only the first offset may differ.
bool same_layout(const line_plan& plan, const options& o) {
    const dump_settings& s = plan.settings;
    if (s.width != o.width || s.group_size != o.group_size || s.colour != o.colour) return false;
    return !o.colour || plan.colour_text == o.colours;
}

// The output buffer of a dumper for a small input of `input_size` bytes: a
// sizing only, output beyond it goes to the sink in stretches.
std::size_t small_buffer_size(std::size_t input_size) {
    return std::min(output_buffer_size, smallest_output_buffer + input_size * 64);
}

}  // namespace
}  // namespace detail

dumper detail::dumper_access::for_input(const options& o, sink to, void* context,
                                        std::size_t input_size) {
    if (input_size > small_input(o.colour)) return dumper(o, to, context);
    dumper d(o, nullptr, nullptr);  // no state yet
    d.state_ = open_state(o, to, context, small_buffer_size(input_size), plan_use::generic_layout,
                          d.refusal_);
    return d;
}

bool detail::dumper_access::reopen_for_input(dumper& d, const options& o, sink to, void* context,
                                             std::size_t input_size) {
    if (input_size > small_input(o.colour) || d.state_ == nullptr || d.state_->busy) return false;
    dump_state& kept = *d.state_;
    const std::size_t buffer_size = small_buffer_size(input_size);
    if (to != nullptr && kept.routine == generic_lines && same_layout(kept.plan, o) &&
        output_reserve_limit(kept.out) >= buffer_size) {
        // Its plan serves as it is, and so does its buffer: only where the
        // output goes and the offsets are new.
        kept.plan.settings.first_offset = o.first_offset;
        kept.target.to = to;
        kept.target.context = context;
        char* const buffer = kept.out.buffer;
        const std::size_t kept_size = output_reserve_limit(kept.out);
        unpoison(buffer, kept_size);
        output_open(kept.out, buffer, kept_size, call_sink, &kept.target);
        kept.error = errc::ok;
        kept.first_dump_offset = o.first_offset;
        begin_dump(kept, o.first_offset);
        return true;
    }
    errc refusal;
    dump_state* const s =
        open_state(o, to, context, buffer_size, plan_use::generic_layout, refusal, d.state_);
    if (s == nullptr) return false;
    if (s != d.state_) destroy(std::exchange(d.state_, s));  // a larger block
    return true;
}

dumper detail::dumper_access::construct(const options& o, std::size_t options_size, sink to,
                                        void* context) noexcept {
    return dumper(o, options_size, to, context);
}

const char* kernel_name() noexcept {
    // Every kernel lays out the default layout, so the one it takes is the
    // best that runs on this CPU (the kernel choice test holds both), and
    // no plan of some 25 KiB need be made on the caller's stack to ask.
    const detail::cpu_features have = detail::usable_cpu_features();
    for (const detail::line_kernel* k : detail::line_kernels())
        if (detail::runs_on(*k, have)) return k->name;
    return "portable";
}

}  // namespace abi2
}  // namespace zelk
