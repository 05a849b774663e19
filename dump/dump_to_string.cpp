// zelk::dump_to_string, apart from the dumper: it is the one piece of the
// library that needs std::string, which a program that dumps through a sink
// of its own does not link.
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

#include "dump/caller_options.hpp"
#include "dump/dumper_access.hpp"
#include "zelk/zelk.hpp"

namespace zelk {
inline namespace abi2 {

std::string detail::dump_to_string(std::span<const std::byte> bytes, const options& o,
                                   std::size_t options_size) {
    std::string text;
    dump_to_string(bytes, o, options_size, text);
    return text;
}

namespace {

bool append(void* context, const char* data, std::size_t size) {
    static_cast<std::string*>(context)->append(data, size);
    return true;
}

// Dumps `bytes` by `d` into the string it appends to.
void dump_by(dumper& d, std::span<const std::byte> bytes) {
    if (d.status() == errc::out_of_memory) throw std::bad_alloc();
    if (d.write(bytes).error == errc::offset_overflow)
        throw std::out_of_range("zelk::dump_to_string: a byte would lie past offset 2^64 - 1");
    // A refused width appends nothing; the sink never stops.
    static_cast<void>(d.finish());
}

// This thread's last dumper for a small input, kept for the next one: a
// record of a few lines then costs neither the allocation of a dumper nor,
// where its layout is the same, the making of its plan, which cost more
// than its layout. Plain pointers, which outlive every destructor of the
// thread: a dump from a destructor that runs after the kept dumper is freed
// (a static object's, at exit) makes a dumper of its own.
constinit thread_local dumper* kept = nullptr;
constinit thread_local bool kept_freed = false;

struct free_kept {
    free_kept() = default;
    free_kept(const free_kept&) = delete;
    free_kept& operator=(const free_kept&) = delete;
    ~free_kept() {
        delete std::exchange(kept, nullptr);
        kept_freed = true;
    }
};

// Keeps `d` for this thread's next dump, where it can.
void keep(dumper&& d) {
    if (kept_freed) return;
    if (kept != nullptr) {
        *kept = std::move(d);
        return;
    }
    // Made the first time through: freed at the thread's end, before the
    // thread-local objects made before it.
    thread_local free_kept at_thread_end;
    kept = new (std::nothrow) dumper(std::move(d));
}

}  // namespace

void detail::dump_to_string(std::span<const std::byte> bytes, const options& given,
                            std::size_t options_size, std::string& out) {
    // Options shorter than this ABI's first are refused, as a width is:
    // nothing is appended.
    if (options_size < first_options_size) return;
    const options o = caller_options(&given, options_size);
    const std::size_t prefix = out.size();
    try {
        // What append throws passes through the dumper to here.
        if (kept != nullptr &&
            detail::dumper_access::reopen_for_input(*kept, o, append, &out, bytes.size())) {
            dump_by(*kept, bytes);
            return;
        }
        // Sized for the input: a record of a few lines costs little more than
        // its layout.
        dumper d = detail::dumper_access::for_input(o, append, &out, bytes.size());
        dump_by(d, bytes);
        if (bytes.size() <= detail::small_input(o.colour) && d.status() == errc::ok)
            keep(std::move(d));
    } catch (...) {
        out.erase(prefix);
        throw;
    }
}

}  // namespace abi2
}  // namespace zelk
