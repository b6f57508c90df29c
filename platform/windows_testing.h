// Test seams of the Windows host, for the tests of the path splitting and
// of the name rule. Nothing in the program itself calls them.
#pragma once

#include "platform/platform.h"

#include <string_view>

namespace platform::testing {

// Splits the path as split_path does, with the lead bytes of double-byte
// characters taken from the given code page instead of the system's, so that
// a test can use a double-byte code page on any system.
PathParts split_path_in_code_page(std::string_view path, unsigned code_page);

// Makes is_lead_byte, is_double_byte_character and superscript_digits
// answer for the given code page instead of the system's, so that the name
// rule can be tested for any code page; 0 goes back to the system's. The
// conversions of names to and from the file system keep the system's.
void use_name_code_page(unsigned code_page);

// Whether the host would take the path for a device rather than a file, as
// opening a recorded game asks before anything is opened.
bool names_a_device(std::string_view path);

}  // namespace platform::testing
