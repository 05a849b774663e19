/*
 * Runs the dump in-process for tests and collects its output in a string. dump_in_memory writes
 * the input to a temporary file and runs a dumper over it through dump_stream. lines_in_memory
 * skips the stream and passes chunks straight to write_chunk, sharing one repeat state and one
 * buffered output that is flushed at the end. append_to_string is the sink for both.
 */
#include "tests/in_memory.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "cli/dump_stream.hpp"
#include "dump/line_layout.hpp"
#include "dump/output.hpp"

using namespace zelk::detail;

// Output sink whose context is the target std::string; it always reports success.
bool append_to_string(void* context, const char* data, std::size_t size) {
    static_cast<std::string*>(context)->append(data, size);
    return true;
}

line_plan make_line_plan(const test_settings& s) {
    return make_line_plan(options_of(s));
}

zelk::options options_of(const test_settings& s) {
    zelk::options o = s;
    // The first offset is taken from the range start, so the printed offsets begin there rather
    // than at zero.
    o.first_offset = static_cast<std::uint64_t>(s.range_start);
    return o;
}

std::string dump_in_memory(const std::string& input, const test_settings& s) {
    std::string out;
    zelk::dumper d(options_of(s), append_to_string, &out);
    // The dumper reads a stream through its descriptor, so the input is
    // a real file. It is written past the stream, which dump_stream is
    // then the first to use.
    std::FILE* stream = std::tmpfile();
    if (stream == nullptr) throw std::runtime_error("tmpfile");
    for (std::size_t done = 0; done < input.size();) {
        const ssize_t n = write(fileno(stream), input.data() + done, input.size() - done);
        if (n <= 0) throw std::runtime_error("writing the input file");
        done += static_cast<std::size_t>(n);
    }
    const auto block = std::make_unique<read_block>();
    dump_stream(d, *block, stream, "(memory)", {s.range_start, s.range_end}, false);
    std::fclose(stream);
    // A failed finish throws instead of returning partial output.
    if (d.finish().error != zelk::errc::ok) throw std::runtime_error("the dump did not finish");
    return out;
}

std::string lines_in_memory(const std::string& bytes, std::uint64_t offset, const line_plan& plan,
                            lines_routine routine) {
    std::string text;
    const auto out = std::make_unique<buffered_output>();
    output_open(*out, append_to_string, &text);
    repeat_state repeats;
    // Each piece of at most chunk_size bytes is copied into an array of exactly its size, and its
    // offset advances by c. repeats persists across pieces, so a run of repeated lines is tracked
    // over chunk boundaries.
    for (std::size_t c = 0; c < bytes.size(); c += chunk_size) {
        const std::size_t size = std::min(chunk_size, bytes.size() - c);
        const std::unique_ptr<unsigned char[]> chunk(new unsigned char[size]);
        std::memcpy(chunk.get(), bytes.data() + c, size);
        write_chunk(*out, plan, routine, repeats, chunk.get(), size, offset + c);
    }
    // Without this flush, buffered lines would be missing from text.
    output_flush(*out);
    return text;
}
