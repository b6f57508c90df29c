// Test seam of the Windows host, for the tests of the path splitting.
// Nothing in the program itself calls it.
#pragma once

#include "platform/platform.h"

#include <string_view>

namespace platform::testing {

// Splits the path as split_path does, with the lead bytes of double-byte
// characters taken from the given code page instead of the system's, so that
// a test can use a double-byte code page on any system.
PathParts split_path_in_code_page(std::string_view path, unsigned code_page);

}  // namespace platform::testing
