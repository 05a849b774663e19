/* zelk's hex dump engine for C, and through C for any language that calls
 * C (Python's ctypes, Rust, Go's cgo): the dumper of zelk/zelk.hpp behind
 * plain functions. C99 or later, or C++; no C++ is needed to include it.
 *
 *     zelk_options o;
 *     zelk_dumper* d;
 *     zelk_options_init(&o, sizeof o);
 *     o.width = 8;
 *     o.colour = 0;
 *     if (zelk_dumper_create(&o, sink, context, &d) != ZELK_OK) ...
 *     zelk_write(d, bytes, size, NULL);   as often as bytes come
 *     zelk_finish(d, NULL);               the last line, all of it to the sink
 *     zelk_dumper_free(d);
 *
 * The output is that of zelk::dumper byte for byte (see zelk/zelk.hpp for
 * the layout, the colours and what each call does); so are the errors,
 * whose values are those of zelk::errc.
 *
 * Every call that dumps returns a zelk_errc and, where `bytes_taken` is not
 * null, stores there the bytes of input taken since the dump began. None
 * lets a C++ exception out: a sink written in C++ that throws stops the
 * dump as a 0 return does, and the call returns ZELK_SINK_STOPPED.
 *
 * A program built with this header can ask zelk_version() for the version
 * of the library it runs with; the macros below are those it was built
 * with. Link with -lzelk: `pkg-config --cflags --libs zelk` for a shared
 * libzelk, `pkg-config --static --cflags --libs zelk` for the static one,
 * which needs the C++ runtime. */
#ifndef ZELK_ZELK_H
#define ZELK_ZELK_H

/* The same as zelk/zelk.hpp's, token for token (a program may include
 * both); the c_api test holds them to the project's version. */
#define ZELK_VERSION_MAJOR 1
#define ZELK_VERSION_MINOR 4
#define ZELK_VERSION_PATCH 0
#define ZELK_VERSION (ZELK_VERSION_MAJOR * 10000 + ZELK_VERSION_MINOR * 100 + ZELK_VERSION_PATCH)

#include <stddef.h>
#include <stdint.h>

/* What a shared libzelk exports: these functions, with the C++ header's. */
#if defined(ZELK_SHARED_LIBRARY) && (defined(__GNUC__) || defined(__clang__))
#define ZELK_C_API __attribute__((visibility("default")))
#else
#define ZELK_C_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* What went wrong: the values and meanings of zelk::errc. */
typedef enum zelk_errc {
    ZELK_OK = 0,
    ZELK_INVALID_WIDTH = 1,    /* width is 0 or above ZELK_MAX_WIDTH */
    ZELK_OUT_OF_MEMORY = 2,    /* the dumper's memory could not be allocated */
    ZELK_SINK_STOPPED = 3,     /* the sink returned 0: it is not called again */
    ZELK_NO_SINK = 4,          /* the sink given is null */
    ZELK_CALLED_FROM_SINK = 5, /* a call made from inside the dumper's own sink: it did nothing */
    ZELK_OFFSET_OVERFLOW = 6   /* a byte would lie past offset 2^64 - 1: it and those after
                                  it were not taken */
} zelk_errc;

/* The widest line a dumper takes. */
#define ZELK_MAX_WIDTH 1048576

/* The dumper's layout. zelk_options_init sets every field to zelk's
 * default and `size` to sizeof(zelk_options); later versions only append
 * fields, and the library reads those that `size` covers, taking the
 * default for the others: a program built with an older header keeps
 * working. */
typedef struct zelk_options {
    size_t size;         /* sizeof(zelk_options), as zelk_options_init sets it */
    uint64_t width;      /* bytes per line: 1 to ZELK_MAX_WIDTH; 16 */
    uint64_t group_size; /* bytes per group of hex pairs, 0 for no groups; 8 */
    int colour;          /* 0: no escapes at all; 1 */
    /* The SGR parameter texts of the classes zero, low, printable, high
     * and all, as in ZELK_COLORS ("38;5;238", say; "" a plain reset), each
     * NUL-terminated; NULL is the class's default, and is what
     * zelk_options_init sets. Copied by zelk_dumper_create. */
    const char* colours[5];
    uint64_t first_offset; /* the offset shown for the first byte; 0 */
} zelk_options;

/* Receives each stretch of output, in order, `size` bytes at `data` (never
 * 0, not NUL-terminated), valid only during the call; returns nonzero to go
 * on, 0 to end the dump, after which it is not called again. `context` is
 * the one given to zelk_dumper_create. Calls to its own dumper from inside
 * it do nothing and return ZELK_CALLED_FROM_SINK (zelk_status excepted). */
typedef int (*zelk_sink)(void* context, const char* data, size_t size);

typedef struct zelk_dumper zelk_dumper;

/* Fills `o`, a zelk_options of `size` bytes (sizeof o: the caller's own,
 * which may be an older or a newer header's), with zelk's defaults: 16
 * bytes a line in groups of 8, coloured with the default colours, from
 * offset 0; `o->size` becomes `size`. Nothing past `size` bytes is
 * written, and the fields of a newer header that this library does not
 * know are set to zero. */
ZELK_C_API void zelk_options_init(zelk_options* o, size_t size);

/* Makes a dumper with `o`'s layout (NULL: the defaults) writing to `to`
 * with `context`, and stores it in `*out`, which must not be null. Returns
 * ZELK_OK, or ZELK_INVALID_WIDTH, ZELK_NO_SINK or ZELK_OUT_OF_MEMORY with
 * NULL stored in `*out`. Free the dumper with zelk_dumper_free. */
ZELK_C_API zelk_errc zelk_dumper_create(const zelk_options* o, zelk_sink to, void* context,
                                        zelk_dumper** out);

/* Frees `d` without calling its sink: output not yet handed over by
 * zelk_flush or zelk_finish is dropped. NULL does nothing. Called from
 * inside the sink, it stops the dump (the sink is not called again,
 * whatever it returns), and the call that invoked the sink frees `d` as it
 * returns; `d` may not be used after that. */
ZELK_C_API void zelk_dumper_free(zelk_dumper* d);

/* Dumps `size` bytes at `data` (which may be NULL when `size` is 0),
 * following those written before; the output does not depend on how the
 * input is split. Returns ZELK_OK, ZELK_SINK_STOPPED (the bytes after the
 * chunk the sink stopped in are not taken), ZELK_OFFSET_OVERFLOW or
 * ZELK_CALLED_FROM_SINK. */
ZELK_C_API zelk_errc zelk_write(zelk_dumper* d, const void* data, size_t size,
                                uint64_t* bytes_taken);

/* Lays out every whole line written so far and hands all output to the
 * sink; the output stays the same as without it. */
ZELK_C_API zelk_errc zelk_flush(zelk_dumper* d, uint64_t* bytes_taken);

/* Ends the dump: its last short line, and all output to the sink. Returns
 * the error of the dump that ended, and the bytes it took; the dumper then
 * starts another dump at the options' first_offset. */
ZELK_C_API zelk_errc zelk_finish(zelk_dumper* d, uint64_t* bytes_taken);

/* Ends the dump as zelk_finish does but keeps the output buffered, and
 * starts another whose first byte is shown at `first_offset`. */
ZELK_C_API zelk_errc zelk_next_dump(zelk_dumper* d, uint64_t first_offset, uint64_t* bytes_taken);

/* Puts `size` bytes of `text` into the output as they are, after every
 * whole line written so far (a file header between two dumps, say). Counts
 * as no input. */
ZELK_C_API zelk_errc zelk_write_text(zelk_dumper* d, const char* text, size_t size,
                                     uint64_t* bytes_taken);

/* ZELK_OK, ZELK_SINK_STOPPED once the sink has stopped, or
 * ZELK_OFFSET_OVERFLOW until the dump that met it ends. */
ZELK_C_API zelk_errc zelk_status(const zelk_dumper* d);

/* A short text for `e`, as "out of memory": lower case, no full stop,
 * never NULL ("unknown error" for a value not listed above). */
ZELK_C_API const char* zelk_message(zelk_errc e);

/* The version of the library linked, "MAJOR.MINOR.PATCH". */
ZELK_C_API const char* zelk_version(void);

#ifdef __cplusplus
}
#endif

#endif /* ZELK_ZELK_H */
