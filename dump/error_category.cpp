// zelk's errors as std::error_code. Apart from the rest of the library, so
// that only a program that asks for the category links the C++ runtime's
// part for it.
#include <string>
#include <system_error>

#include "zelk/zelk.hpp"

namespace zelk {
inline namespace abi2 {
namespace {

class category final : public std::error_category {
  public:
    constexpr category() noexcept = default;
    const char* name() const noexcept override { return "zelk"; }
    // Any int is an errc: values not listed get message()'s "unknown error".
    std::string message(int value) const override {
        return zelk::message(static_cast<errc>(value));
    }
};

constinit const category the_category{};

}  // namespace

const std::error_category& error_category() noexcept {
    return the_category;
}

}  // namespace abi2
}  // namespace zelk
