// The replaceable allocation functions of a program of the tests that
// watches its allocations (allocation_functions.cpp, compiled into that
// program alone): each allocation is first put to allocation_allowed,
// which the program defines, and throws std::bad_alloc where it answers
// false.
#pragma once

#include <cstddef>

namespace test_support {

// Whether the allocation of `size` bytes, on the thread that asks for it,
// is to be made; defined by the program that links allocation_functions.cpp.
bool allocation_allowed(std::size_t size);

}  // namespace test_support
