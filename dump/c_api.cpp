// The C calls of zelk/zelk.h: each a thin wrapper of zelk::dumper's.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <new>
#include <span>
#include <string_view>

#include "zelk/zelk.h"
#include "zelk/zelk.hpp"

namespace {

using zelk::errc;

// zelk_errc is zelk::errc for C: the same values, so that one converts to
// the other by a cast.
static_assert(ZELK_OK == static_cast<int>(errc::ok));
static_assert(ZELK_INVALID_WIDTH == static_cast<int>(errc::invalid_width));
static_assert(ZELK_OUT_OF_MEMORY == static_cast<int>(errc::out_of_memory));
static_assert(ZELK_SINK_STOPPED == static_cast<int>(errc::sink_stopped));
static_assert(ZELK_NO_SINK == static_cast<int>(errc::no_sink));
static_assert(ZELK_CALLED_FROM_SINK == static_cast<int>(errc::called_from_sink));
static_assert(ZELK_OFFSET_OVERFLOW == static_cast<int>(errc::offset_overflow));
static_assert(ZELK_MAX_WIDTH == zelk::max_width);
static_assert(std::size(zelk_options{}.colours) == zelk::default_colours.size());

zelk_errc to_c(errc e) {
    return static_cast<zelk_errc>(e);
}

zelk_errc answer(zelk::result r, std::uint64_t* bytes_taken) {
    if (bytes_taken != nullptr) *bytes_taken = r.bytes;
    return to_c(r.error);
}

// Whether `o`, of `o.size` bytes, holds the field at `offset` of `size`
// bytes: a program built with an older header passes a shorter struct.
bool holds(const zelk_options& o, std::size_t offset, std::size_t size) {
    return o.size >= offset + size;
}
#define ZELK_HOLDS(o, field) holds(o, offsetof(zelk_options, field), sizeof(zelk_options::field))

zelk::options to_cxx(const zelk_options* o) {
    zelk::options kept;
    if (o == nullptr) return kept;
    if (ZELK_HOLDS(*o, width)) kept.width = o->width;
    if (ZELK_HOLDS(*o, group_size)) kept.group_size = o->group_size;
    if (ZELK_HOLDS(*o, colour)) kept.colour = o->colour != 0;
    if (ZELK_HOLDS(*o, colours)) {
        for (std::size_t i = 0; i < kept.colours.size(); ++i)
            if (o->colours[i] != nullptr) kept.colours[i] = o->colours[i];
    }
    if (ZELK_HOLDS(*o, first_offset)) kept.first_offset = o->first_offset;
    return kept;
}
#undef ZELK_HOLDS

}  // namespace

namespace {

// What a zelk_dumper* points at: the C sink and its context, to which the
// C++ dumper's sink hands each stretch, and the dumper. It never moves, so
// the dumper's context may point at it. The C type stays incomplete, so
// that this one keeps internal linkage and the library exports no C++
// name outside zelk::.
//
// A sink may free its handle. The engine may call its sink again within
// the same call, so the handle must outlive that call: freed from inside
// the sink, it is only marked, the sink is not called again, and the call
// that the program made frees it as it returns.
struct handle {
    zelk_sink to;
    void* context;
    bool in_sink = false;  // the C sink runs
    bool freed = false;    // zelk_dumper_free was called from the sink
    zelk::dumper dumper;

    handle(const zelk::options& o, zelk_sink sink, void* sink_context) noexcept
        : to(sink), context(sink_context), dumper(o, sink == nullptr ? nullptr : pass_on, this) {}

    // A sink written in C++ may throw, which stops the dump as a 0 return
    // does; caught here, the exception never reaches the dumper, whose
    // calls then throw nothing, and so never reaches C.
    static bool pass_on(void* self, const char* data, std::size_t size) noexcept {
        handle& h = *static_cast<handle*>(self);
        bool go_on = false;
        h.in_sink = true;
        try {
            go_on = h.to(h.context, data, size) != 0;
        } catch (...) {
        }
        h.in_sink = false;
        return go_on && !h.freed;
    }
};

handle* of(zelk_dumper* d) {
    return reinterpret_cast<handle*>(d);
}

const handle* of(const zelk_dumper* d) {
    return reinterpret_cast<const handle*>(d);
}

// What each call returns, once the dumper's call is over: the handle is
// freed here if its sink freed it (not a call made from inside the sink).
zelk_errc done(handle* h, zelk::result r, std::uint64_t* bytes_taken) {
    if (h->freed && !h->in_sink) delete h;
    return answer(r, bytes_taken);
}

}  // namespace

extern "C" {

void zelk_options_init(zelk_options* o, size_t size) {
    // Made whole here, then copied as far as the caller's struct goes: a
    // program built against an older header has a shorter one.
    const zelk::options defaults;
    zelk_options full{};
    full.size = size;
    full.width = defaults.width;
    full.group_size = defaults.group_size;
    full.colour = defaults.colour ? 1 : 0;
    full.first_offset = defaults.first_offset;
    const std::size_t known = std::min(size, sizeof full);
    std::memcpy(o, &full, known);
    if (size > known) std::memset(reinterpret_cast<char*>(o) + known, 0, size - known);
}

zelk_errc zelk_dumper_create(const zelk_options* o, zelk_sink to, void* context,
                             zelk_dumper** out) {
    *out = nullptr;
    handle* h = new (std::nothrow) handle(to_cxx(o), to, context);
    if (h == nullptr) return ZELK_OUT_OF_MEMORY;
    const errc refusal = h->dumper.status();
    if (refusal != errc::ok) {
        delete h;
        return to_c(refusal);
    }
    *out = reinterpret_cast<zelk_dumper*>(h);
    return ZELK_OK;
}

void zelk_dumper_free(zelk_dumper* d) {
    handle* const h = of(d);
    if (h != nullptr && h->in_sink)
        h->freed = true;
    else
        delete h;
}

zelk_errc zelk_write(zelk_dumper* d, const void* data, std::size_t size,
                     std::uint64_t* bytes_taken) {
    // A null pointer makes no span, even an empty one.
    static constexpr std::byte none[1] = {};
    const auto* bytes = data == nullptr ? none : static_cast<const std::byte*>(data);
    return done(of(d), of(d)->dumper.write({bytes, data == nullptr ? 0 : size}), bytes_taken);
}

zelk_errc zelk_flush(zelk_dumper* d, std::uint64_t* bytes_taken) {
    return done(of(d), of(d)->dumper.flush(), bytes_taken);
}

zelk_errc zelk_finish(zelk_dumper* d, std::uint64_t* bytes_taken) {
    return done(of(d), of(d)->dumper.finish(), bytes_taken);
}

zelk_errc zelk_next_dump(zelk_dumper* d, std::uint64_t first_offset, std::uint64_t* bytes_taken) {
    return done(of(d), of(d)->dumper.next_dump(first_offset), bytes_taken);
}

zelk_errc zelk_write_text(zelk_dumper* d, const char* text, std::size_t size,
                          std::uint64_t* bytes_taken) {
    const std::string_view view =
        text == nullptr ? std::string_view() : std::string_view(text, size);
    return done(of(d), of(d)->dumper.write_text(view), bytes_taken);
}

zelk_errc zelk_status(const zelk_dumper* d) {
    return to_c(of(d)->dumper.status());
}

const char* zelk_message(zelk_errc e) {
    return zelk::message(static_cast<errc>(e));
}

const char* zelk_version(void) {
    return zelk::version();
}

}  // extern "C"
