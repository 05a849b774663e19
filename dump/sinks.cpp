// The ready sinks, which the dumpers made with one call: into a
// std::string, a C stream, a C++ stream or a file descriptor. Apart from
// the rest of the library, so that only a program that uses one links what
// it needs.
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>

#include "zelk/zelk.hpp"

namespace zelk {
inline namespace abi2 {
namespace detail {

bool string_sink(void* context, const char* data, std::size_t size) {
    static_cast<std::string*>(context)->append(data, size);
    return true;
}

bool file_sink(void* context, const char* data, std::size_t size) {
    return std::fwrite(data, 1, size, static_cast<std::FILE*>(context)) == size;
}

bool ostream_sink(void* context, const char* data, std::size_t size) {
    std::ostream& out = *static_cast<std::ostream*>(context);
    // No object is larger than a signed count can tell.
    out.write(data, static_cast<std::streamsize>(size));
    return !out.fail();
}

bool descriptor_sink(void* context, const char* data, std::size_t size) {
    const int number = static_cast<int>(reinterpret_cast<std::intptr_t>(context));
    while (size > 0) {
        const ssize_t n = ::write(number, data, size);
        if (n < 0 && errno == EINTR) continue;
        // write(2) returns 0 only for a count of 0: were it to, taking it as
        // progress would spin for ever.
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace detail

}  // namespace abi2
}  // namespace zelk
