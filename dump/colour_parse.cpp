// zelk::parse_colours: the ZELK_COLORS text, read for the command line and
// for any program that honours the variable as zelk does.
#include <array>
#include <string_view>

#include "zelk/zelk.hpp"

namespace zelk {
inline namespace abi2 {

namespace {

// The property names, at their classes' indices.
constexpr std::array<std::string_view, 5> class_names = [] {
    std::array<std::string_view, 5> names{};
    names[colour_zero] = "zero";
    names[colour_low] = "low";
    names[colour_printable] = "printable";
    names[colour_high] = "high";
    names[colour_all] = "all";
    return names;
}();

}  // namespace

colour_warning parse_colours(std::string_view& text, options& o) noexcept {
    // Properties are cut at single spaces only; a run of them is one cut.
    while (!text.empty()) {
        const std::size_t start = text.find_first_not_of(' ');
        if (start == std::string_view::npos) break;
        text.remove_prefix(start);
        const std::string_view property = text.substr(0, text.find(' '));
        text.remove_prefix(property.size());

        const std::size_t equals = property.find('=');
        if (equals == std::string_view::npos) return {colour_problem::no_equals, property};
        const std::string_view name = property.substr(0, equals);
        std::size_t c = 0;
        while (c < class_names.size() && class_names[c] != name) ++c;
        if (c == class_names.size()) return {colour_problem::unknown_name, name};
        // What follows the '=': remove_prefix, unlike substr, has no throw
        // in it, which would bring the C++ runtime into the tool.
        std::string_view value = property;
        value.remove_prefix(equals + 1);
        o.colours[c] = value;
    }
    text = {};
    return {colour_problem::none, {}};
}

}  // namespace abi2
}  // namespace zelk
