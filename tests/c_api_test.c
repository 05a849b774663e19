/* zelk/zelk.h used from C99, as a C program would.
 *
 *   c_api_test check
 *       the C calls' answers: errors, the sink's stop, calls from inside
 *       the sink, the options' size, offsets, versions; prints what fails
 *       and exits 1, or exits 0.
 *   c_api_test [-p] [-w WIDTH] [-g GROUP] [-r START-] FILE...
 *       a small zelk through the C calls: each file's dump, read in pieces,
 *       headed by its name where there are several, each from START (its
 *       bytes before START skipped, the first shown at START), coloured as
 *       ZELK_COLORS says; c_api_test.sh compares it with zelk's output.
 */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zelk/zelk.h>

/* --- check ------------------------------------------------------------ */

static int failures = 0;

#define CHECK(condition)                                                                \
    do {                                                                                \
        if (!(condition)) {                                                             \
            fprintf(stderr, "c_api_test: %s:%d: %s\n", __FILE__, __LINE__, #condition); \
            ++failures;                                                                 \
        }                                                                               \
    } while (0)

/* What a sink collects: the output, the number of calls, and what it does
 * besides, by `action`. */
enum sink_action { KEEP, STOP_AT_ONCE, CALL_OWN_DUMPER, FREE_OWN_DUMPER };
struct collected {
    char text[8192];
    size_t size;
    int calls;
    enum sink_action action;
    zelk_dumper* dumper;          /* the dumper this sink belongs to */
    zelk_errc from_inside;        /* what a call from inside answered */
    zelk_errc status_from_inside; /* zelk_status asked from inside */
    int go_on_after_free;         /* what the sink returns after freeing its dumper */
};

static int collect(void* context, const char* data, size_t size) {
    struct collected* c = (struct collected*)context;
    ++c->calls;
    if (size > sizeof c->text - 1 - c->size) size = sizeof c->text - 1 - c->size;
    memcpy(c->text + c->size, data, size);
    c->size += size;
    c->text[c->size] = '\0';
    switch (c->action) {
        case KEEP:
            break;
        case STOP_AT_ONCE:
            return 0;
        case CALL_OWN_DUMPER:
            c->status_from_inside = zelk_status(c->dumper);
            c->from_inside = zelk_write(c->dumper, "x", 1, NULL);
            break;
        case FREE_OWN_DUMPER:
            zelk_dumper_free(c->dumper);
            c->dumper = NULL;
            return c->go_on_after_free;
    }
    return 1;
}

static struct collected* fresh(struct collected* c, enum sink_action action) {
    memset(c, 0, sizeof *c);
    c->action = action;
    return c;
}

static const char hello[] = "Hello, world!\n";

/* The 14 bytes of `hello` 8 to a line in groups of 4, from 0x1000, with a
 * text before the dump; then the same again from offset 0x20. */
static const char golden_two_dumps[] =
    "== one\n"
    "    1000  48 65 6c 6c  6f 2c 20 77  Hell o, w\n"
    "    1008  6f 72 6c 64  21 0a        orld !.  \n"
    "== two\n"
    "    0020  48 65 6c 6c  6f 2c 20 77  Hell o, w\n"
    "    0028  6f 72 6c 64  21 0a        orld !.  \n";

static void check_versions(void) {
    char expected[64];
    CHECK(ZELK_VERSION_MAJOR == PROJECT_VERSION_MAJOR);
    CHECK(ZELK_VERSION_MINOR == PROJECT_VERSION_MINOR);
    CHECK(ZELK_VERSION_PATCH == PROJECT_VERSION_PATCH);
    CHECK(ZELK_VERSION ==
          PROJECT_VERSION_MAJOR * 10000 + PROJECT_VERSION_MINOR * 100 + PROJECT_VERSION_PATCH);
    snprintf(expected, sizeof expected, "%d.%d.%d", ZELK_VERSION_MAJOR, ZELK_VERSION_MINOR,
             ZELK_VERSION_PATCH);
    CHECK(strcmp(zelk_version(), expected) == 0);
}

static void check_messages(void) {
    /* Each error has a text of its own; any other value the one for all. */
    static const zelk_errc all[] = {
        ZELK_OK,      ZELK_INVALID_WIDTH,    ZELK_OUT_OF_MEMORY,  ZELK_SINK_STOPPED,
        ZELK_NO_SINK, ZELK_CALLED_FROM_SINK, ZELK_OFFSET_OVERFLOW};
    size_t i, j;
    const size_t n = sizeof all / sizeof all[0];
    for (i = 0; i < n; ++i) {
        CHECK(zelk_message(all[i]) != NULL && *zelk_message(all[i]) != '\0');
        CHECK(strcmp(zelk_message(all[i]), "unknown error") != 0);
        for (j = 0; j < i; ++j) CHECK(strcmp(zelk_message(all[i]), zelk_message(all[j])) != 0);
    }
    CHECK(strcmp(zelk_message(ZELK_OUT_OF_MEMORY), "out of memory") == 0);
    CHECK(strcmp(zelk_message((zelk_errc)99), "unknown error") == 0);
    CHECK(strcmp(zelk_message((zelk_errc)-1), "unknown error") == 0);
}

static void check_refusals(void) {
    /* Each refused layout or sink: its error, and no dumper. */
    static const struct {
        uint64_t width;
        int with_sink;
        zelk_errc expected;
    } cases[] = {
        {0, 1, ZELK_INVALID_WIDTH},
        {ZELK_MAX_WIDTH + 1, 1, ZELK_INVALID_WIDTH},
        {UINT64_MAX, 1, ZELK_INVALID_WIDTH},
        {16, 0, ZELK_NO_SINK},
        {0, 0, ZELK_INVALID_WIDTH},
        {ZELK_MAX_WIDTH, 1, ZELK_OK},
        {1, 1, ZELK_OK},
    };
    size_t i;
    struct collected c;
    for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        zelk_options o;
        zelk_dumper* d = (zelk_dumper*)&o; /* anything but NULL: it must be overwritten */
        zelk_options_init(&o, sizeof o);
        o.width = cases[i].width;
        CHECK(zelk_dumper_create(&o, cases[i].with_sink ? collect : NULL, fresh(&c, KEEP), &d) ==
              cases[i].expected);
        CHECK((d == NULL) == (cases[i].expected != ZELK_OK));
        zelk_dumper_free(d);
        CHECK(c.calls == 0);
    }
    zelk_dumper_free(NULL);
}

/* Dumps `hello` under `o` (NULL: the defaults) into `c`. */
static void dump_hello(const zelk_options* o, struct collected* c) {
    zelk_dumper* d;
    uint64_t taken = 99;
    CHECK(zelk_dumper_create(o, collect, fresh(c, KEEP), &d) == ZELK_OK);
    if (d == NULL) return;
    CHECK(zelk_write(d, hello, sizeof hello - 1, &taken) == ZELK_OK);
    CHECK(taken == sizeof hello - 1);
    CHECK(zelk_finish(d, &taken) == ZELK_OK);
    CHECK(taken == sizeof hello - 1);
    zelk_dumper_free(d);
}

static void check_layout(void) {
    struct collected c, defaults;
    zelk_options o;
    zelk_dumper* d;
    uint64_t taken = 99;

    /* Written in pieces of every size, across a text and a second dump. */
    zelk_options_init(&o, sizeof o);
    o.width = 8;
    o.group_size = 4;
    o.colour = 0;
    o.first_offset = 0x1000;
    CHECK(zelk_dumper_create(&o, collect, fresh(&c, KEEP), &d) == ZELK_OK);
    if (d != NULL) {
        CHECK(zelk_write_text(d, "== one\n", 7, NULL) == ZELK_OK);
        CHECK(zelk_write(d, NULL, 0, &taken) == ZELK_OK && taken == 0);
        CHECK(zelk_write(d, hello, 1, NULL) == ZELK_OK);
        CHECK(zelk_write(d, hello + 1, 9, &taken) == ZELK_OK && taken == 10);
        CHECK(zelk_flush(d, NULL) == ZELK_OK);
        CHECK(c.size == strlen("== one\n    1000  48 65 6c 6c  6f 2c 20 77  Hell o, w\n"));
        CHECK(zelk_write(d, hello + 10, 4, NULL) == ZELK_OK);
        CHECK(zelk_next_dump(d, 0x20, &taken) == ZELK_OK && taken == 14);
        CHECK(zelk_write_text(d, "== two\n", 7, &taken) == ZELK_OK && taken == 0);
        CHECK(zelk_write(d, hello, sizeof hello - 1, NULL) == ZELK_OK);
        CHECK(zelk_finish(d, &taken) == ZELK_OK && taken == 14);
        CHECK(strcmp(c.text, golden_two_dumps) == 0);
        zelk_dumper_free(d);
    }

    /* NULL options are the defaults: coloured, 16 a line. */
    dump_hello(NULL, &c);
    zelk_options_init(&o, sizeof o);
    dump_hello(&o, &defaults);
    CHECK(strcmp(c.text, defaults.text) == 0);
    CHECK(strchr(c.text, '\033') != NULL && strchr(c.text, '\n') == c.text + c.size - 1);

    /* The colour of a class, given; NULL keeps the default. */
    zelk_options_init(&o, sizeof o);
    o.width = 4;
    o.colours[2] = "7";
    dump_hello(&o, &c);
    CHECK(strstr(c.text, "\033[7m 48 65 6c 6c") != NULL);
    o.colours[2] = NULL;
    dump_hello(&o, &c);
    CHECK(strstr(c.text, "\033[m 48 65 6c 6c") != NULL);

    /* A program built with an older, shorter zelk_options: the fields
     * past its size are not read, and take their defaults. */
    zelk_options_init(&o, sizeof o);
    o.size = offsetof(zelk_options, colour);
    o.width = 8;
    o.colour = 0;
    o.first_offset = 0x1000;
    dump_hello(&o, &c);
    o.size = sizeof o;
    o.colour = 1;
    o.first_offset = 0;
    dump_hello(&o, &defaults);
    CHECK(strcmp(c.text, defaults.text) == 0);
    CHECK(strstr(c.text, "    0008") != NULL);
}

static void check_sink(void) {
    static char block[5000];
    int i;
    struct collected c;
    zelk_options o;
    zelk_dumper* d;
    uint64_t taken = 99;
    zelk_options_init(&o, sizeof o);
    o.colour = 0;

    /* A sink that stops at once is called no more, and the dump is over. */
    CHECK(zelk_dumper_create(&o, collect, fresh(&c, STOP_AT_ONCE), &d) == ZELK_OK);
    if (d != NULL) {
        CHECK(zelk_write(d, block, sizeof block, NULL) == ZELK_OK);
        CHECK(zelk_flush(d, NULL) == ZELK_SINK_STOPPED);
        CHECK(zelk_status(d) == ZELK_SINK_STOPPED);
        CHECK(zelk_write(d, block, sizeof block, &taken) == ZELK_SINK_STOPPED);
        CHECK(taken < 2 * sizeof block);
        CHECK(zelk_write_text(d, "x", 1, NULL) == ZELK_SINK_STOPPED);
        CHECK(zelk_finish(d, NULL) == ZELK_SINK_STOPPED);
        CHECK(c.calls == 1);
        zelk_dumper_free(d);
    }

    /* A call from inside the sink does nothing; the one outside goes on. */
    CHECK(zelk_dumper_create(&o, collect, fresh(&c, CALL_OWN_DUMPER), &d) == ZELK_OK);
    if (d != NULL) {
        c.dumper = d;
        c.from_inside = ZELK_OK;
        c.status_from_inside = ZELK_NO_SINK;
        CHECK(zelk_write(d, hello, sizeof hello - 1, NULL) == ZELK_OK);
        CHECK(zelk_finish(d, &taken) == ZELK_OK && taken == sizeof hello - 1);
        CHECK(c.from_inside == ZELK_CALLED_FROM_SINK);
        CHECK(c.status_from_inside == ZELK_OK);
        CHECK(strstr(c.text, "Hello, w orld!.") != NULL);
        zelk_dumper_free(d);
    }

    /* A sink that frees its dumper, whatever it returns then, is called
     * no more, and the call that invoked it returns; the dumper is freed
     * (the sanitizers' build sees any use after, or a leak). The input's
     * lines all differ, so that one write fills the output buffer many
     * times over and the engine would call the sink again. */
    for (i = 0; i < 2; ++i) {
        static char varied[300000];
        size_t j;
        for (j = 0; j < sizeof varied; ++j) varied[j] = (char)(j % 251);
        CHECK(zelk_dumper_create(&o, collect, fresh(&c, FREE_OWN_DUMPER), &d) == ZELK_OK);
        if (d == NULL) continue;
        c.dumper = d;
        c.go_on_after_free = i;
        CHECK(zelk_write(d, varied, sizeof varied, &taken) == ZELK_SINK_STOPPED);
        CHECK(taken < sizeof varied);
        CHECK(c.calls == 1 && c.dumper == NULL);
    }
}

static void check_offsets(void) {
    /* The last offsets of a dump: the bytes up to 2^64 - 1 are taken,
     * until the dump ends. */
    struct collected c;
    zelk_options o;
    zelk_dumper* d;
    uint64_t taken = 99;
    zelk_options_init(&o, sizeof o);
    o.colour = 0;
    o.width = 4;
    o.group_size = 0;
    o.first_offset = UINT64_MAX - 2;
    CHECK(zelk_dumper_create(&o, collect, fresh(&c, KEEP), &d) == ZELK_OK);
    if (d == NULL) return;
    CHECK(zelk_write(d, hello, 5, &taken) == ZELK_OFFSET_OVERFLOW && taken == 3);
    CHECK(zelk_status(d) == ZELK_OFFSET_OVERFLOW);
    CHECK(zelk_finish(d, &taken) == ZELK_OFFSET_OVERFLOW && taken == 3);
    CHECK(zelk_status(d) == ZELK_OK);
    CHECK(strcmp(c.text, "fffffffffffffffd 48 65 6c    Hel \n") == 0);
    zelk_dumper_free(d);
}

static int check(void) {
    check_versions();
    check_messages();
    check_refusals();
    check_layout();
    check_sink();
    check_offsets();
    if (failures != 0) return 1;
    puts("c_api_test: the C calls answer as they should");
    return 0;
}

/* --- a small zelk -------------------------------------------------------- */

static int write_out(void* context, const char* data, size_t size) {
    return fwrite(data, 1, size, (FILE*)context) == size;
}

/* ZELK_COLORS's properties into `o`'s colours, from `copy`, which they
 * point into. */
static void take_colours(zelk_options* o, char* copy) {
    static const char* const names[5] = {"zero", "low", "printable", "high", "all"};
    char* property;
    size_t i;
    for (property = strtok(copy, " "); property != NULL; property = strtok(NULL, " ")) {
        char* equals = strchr(property, '=');
        if (equals == NULL) continue;
        *equals = '\0';
        for (i = 0; i < 5; ++i)
            if (strcmp(property, names[i]) == 0) o->colours[i] = equals + 1;
    }
}

static void fail(const char* what, zelk_errc e) {
    fprintf(stderr, "c_api_test: %s: %s\n", what, zelk_message(e));
    exit(1);
}

static uint64_t number(const char* text, char end) {
    char* after;
    unsigned long long n;
    errno = 0;
    n = strtoull(text, &after, 0);
    if (errno != 0 || after == text || *after != end || (end != '\0' && after[1] != '\0')) {
        fprintf(stderr, "c_api_test: bad number %s\n", text);
        exit(2);
    }
    return n;
}

int main(int argc, char** argv) {
    zelk_options o;
    zelk_dumper* d;
    zelk_errc e;
    uint64_t start = 0;
    char* colours = NULL;
    const char* variable = getenv("ZELK_COLORS");
    int i = 1, first;

    if (argc == 2 && strcmp(argv[1], "check") == 0) return check();
    zelk_options_init(&o, sizeof o);
    for (; i < argc && argv[i][0] == '-'; ++i) {
        if (strcmp(argv[i], "-p") == 0) {
            o.colour = 0;
        } else if (i + 1 < argc && strcmp(argv[i], "-w") == 0) {
            o.width = number(argv[++i], '\0');
        } else if (i + 1 < argc && strcmp(argv[i], "-g") == 0) {
            o.group_size = number(argv[++i], '\0');
        } else if (i + 1 < argc && strcmp(argv[i], "-r") == 0) {
            start = number(argv[++i], '-');
        } else {
            fprintf(stderr, "usage: c_api_test check | [-p] [-w W] [-g G] [-r START-] FILE...\n");
            return 2;
        }
    }
    if (variable != NULL) {
        colours = malloc(strlen(variable) + 1);
        if (colours == NULL) fail("ZELK_COLORS", ZELK_OUT_OF_MEMORY);
        strcpy(colours, variable);
        take_colours(&o, colours);
    }
    o.first_offset = start;
    e = zelk_dumper_create(&o, write_out, stdout, &d);
    free(colours); /* copied by the dumper */
    if (e != ZELK_OK) fail("zelk_dumper_create", e);

    first = i;
    for (; i < argc && e == ZELK_OK; ++i) {
        /* Pieces of an odd size, that split lines and chunks anywhere. */
        static char piece[777];
        size_t n;
        FILE* file = fopen(argv[i], "rb");
        if (file == NULL || fseek(file, (long)start, SEEK_SET) != 0) {
            perror(argv[i]);
            return 1;
        }
        if (argc - first >= 2) {
            const char* bold = o.colour ? "\033[1m" : "";
            const char* reset = o.colour ? "\033[m" : "";
            const char* before = i == first ? "====> " : "\n====> ";
            e = zelk_write_text(d, before, strlen(before), NULL);
            if (e == ZELK_OK) e = zelk_write_text(d, bold, strlen(bold), NULL);
            if (e == ZELK_OK) e = zelk_write_text(d, argv[i], strlen(argv[i]), NULL);
            if (e == ZELK_OK) e = zelk_write_text(d, reset, strlen(reset), NULL);
            if (e == ZELK_OK) e = zelk_write_text(d, " <====\n", 7, NULL);
        }
        while (e == ZELK_OK && (n = fread(piece, 1, sizeof piece, file)) != 0)
            e = zelk_write(d, piece, n, NULL);
        if (ferror(file)) {
            perror(argv[i]);
            return 1;
        }
        fclose(file);
        if (e == ZELK_OK) e = zelk_next_dump(d, start, NULL);
    }
    if (e == ZELK_OK) e = zelk_finish(d, NULL);
    zelk_dumper_free(d);
    if (e != ZELK_OK) fail("dump", e);
    return fflush(stdout) != 0;
}
