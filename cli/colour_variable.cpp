#include "cli/colour_variable.hpp"

#include <err.h>

#include <cstring>
#include <string_view>

#include "zelk/zelk.hpp"

std::unique_ptr<char, free_deleter> apply_colour_variable(class_colours& colours) {
    const char* value = std::getenv("ZELK_COLORS");
    if (value == nullptr) return nullptr;
    std::unique_ptr<char, free_deleter> copy(strdup(value));
    if (!copy) errx(1, "strdup");

    // The library's reading of the variable, so that programs that honour it
    // read it alike; the texts set point into the copy.
    zelk::options o;
    o.colours = colours;
    std::string_view rest = copy.get();
    for (zelk::colour_warning w;
         (w = zelk::parse_colours(rest, o)).problem != zelk::colour_problem::none;) {
        const int size = static_cast<int>(w.text.size());
        if (w.problem == zelk::colour_problem::no_equals)
            warnx("no '=' found in ZELK_COLORS property '%.*s'", size, w.text.data());
        else
            warnx("unknown ZELK_COLORS property '%.*s'", size, w.text.data());
    }
    colours = o.colours;
    return copy;
}
