// What dumping a small record costs through each of the library's ways, in
// nanoseconds per call: dump_to_string, which makes a dumper for the call
// (or remakes the one it kept from its last), against a dumper made once and
// used again for every record; and the appending form with a layout that
// changes at every call, coloured and plain by turns.
//
// Usage: small_records [SIZE [CALLS]]   (SIZE bytes a record, 16 by default)
//
// Each way runs CALLS calls (100000 by default) in each of 15 rounds, the
// ways taking turns, and the fastest round is shown: on a shared machine the
// slower rounds measure the other programs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "zelk/zelk.hpp"

namespace {

bool append(void* context, const char* data, std::size_t size) {
    static_cast<std::string*>(context)->append(data, size);
    return true;
}

// Keeps the compiler from dropping work whose result is never read.
volatile std::size_t sink_size;

}  // namespace

int main(int argc, char** argv) {
    const std::size_t size = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 16;
    const long calls = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 100000;
    if (argc > 3 || calls < 1) {
        std::fputs("usage: small_records [SIZE [CALLS]]\n", stderr);
        return 2;
    }
    std::vector<std::byte> record(size);
    for (std::size_t i = 0; i < size; ++i) record[i] = static_cast<std::byte>(i * 37 + 11);
    const std::span<const std::byte> bytes(record);

    struct way {
        const char* name;
        zelk::options o;
        // 0: dump_to_string, 1: its appending form, 2: a reused dumper, 3: the
        // appending form, coloured and plain by turns (the layout changes at
        // every call)
        int kind;
        double best_ns = 1e30;
    };
    std::vector<way> ways;
    for (const bool colour : {true, false}) {
        zelk::options o;
        o.colour = colour;
        ways.push_back({colour ? "dump_to_string, colour" : "dump_to_string, plain", o, 0});
        ways.push_back(
            {colour ? "dump_to_string(..., out), colour" : "dump_to_string(..., out), plain", o,
             1});
        ways.push_back({colour ? "a reused dumper, colour" : "a reused dumper, plain", o, 2});
    }
    ways.push_back({"dump_to_string(..., out), by turns", zelk::options{}, 3});
    zelk::options plain;
    plain.colour = false;

    std::string out;
    for (int round = 0; round < 15; ++round) {
        for (way& w : ways) {
            zelk::dumper reused(w.o, append, &out);
            const auto start = std::chrono::steady_clock::now();
            for (long c = 0; c < calls; ++c) {
                switch (w.kind) {
                    case 0:
                        sink_size = zelk::dump_to_string(bytes, w.o).size();
                        break;
                    case 1:
                        out.clear();
                        zelk::dump_to_string(bytes, w.o, out);
                        sink_size = out.size();
                        break;
                    case 3:
                        out.clear();
                        zelk::dump_to_string(bytes, (c & 1) != 0 ? plain : w.o, out);
                        sink_size = out.size();
                        break;
                    default:
                        out.clear();
                        static_cast<void>(reused.write(bytes));
                        static_cast<void>(reused.finish());
                        sink_size = out.size();
                        break;
                }
            }
            const std::chrono::duration<double, std::nano> took =
                std::chrono::steady_clock::now() - start;
            w.best_ns = std::min(w.best_ns, took.count() / static_cast<double>(calls));
        }
    }
    std::printf("%zu-byte records, fastest of 15 rounds of %ld calls, ns per call\n", size, calls);
    for (const way& w : ways) std::printf("%-36s %9.1f\n", w.name, w.best_ns);
    return 0;
}
