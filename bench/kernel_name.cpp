// Prints the name of the line kernel that the library chooses on this CPU
// (zelk::kernel_name()): bench/run.sh asks it under each hwcaps mask, so
// that every row says which kernel it ran.
#include <cstdio>

#include "zelk/zelk.hpp"

int main() {
    return std::puts(zelk::kernel_name()) < 0 ? 1 : 0;
}
