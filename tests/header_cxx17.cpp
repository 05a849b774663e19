// Compiled as C++17 by a test: the header must refuse it in one line.
#include "zelk/zelk.hpp"
