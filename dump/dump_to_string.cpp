// zelk::dump_to_string, apart from the dumper: it is the one piece of the
// library that needs std::string, which a program that dumps through a sink
// of its own does not link.
#include <new>
#include <stdexcept>
#include <string>

#include "dump/dumper_access.hpp"
#include "zelk/zelk.hpp"

namespace zelk::abi2 {

std::string detail::dump_to_string(std::span<const std::byte> bytes, const options& o,
                                   std::size_t options_size) {
    std::string text;
    // What append throws passes through the dumper to here.
    const sink append = [](void* context, const char* data, std::size_t size) {
        static_cast<std::string*>(context)->append(data, size);
        return true;
    };
    dumper d = dumper_access::construct(o, options_size, append, &text);
    if (d.status() == errc::out_of_memory) throw std::bad_alloc();
    if (d.write(bytes).error == errc::offset_overflow)
        throw std::out_of_range("zelk::dump_to_string: a byte would lie past offset 2^64 - 1");
    // A refused width leaves the string empty; the sink never stops.
    static_cast<void>(d.finish());
    return text;
}

}  // namespace zelk::abi2
