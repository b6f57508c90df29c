// Test seams of the Windows host, for the tests of the console, the path
// splitting and the name rule. Nothing in the program itself calls them.
#pragma once

#include "platform/platform.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::testing {

// Whether the handle is a console (GetConsoleMode succeeds on it), the one
// question from which standard output's text is given characters or bytes.
bool is_console(void* handle);

// The characters that a console is given for a text of the code page: the
// exact conversion that names take, each line feed as CR LF. No result when
// the text does not convert, and its bytes are written instead.
std::optional<std::wstring> characters_for_console(std::string_view text, unsigned code_page);

// One write to the console as it would reach it: characters, or the bytes
// of a text that has none.
struct ConsolePiece {
    bool as_characters = false;
    std::wstring characters;
    std::string bytes;
    friend bool operator==(const ConsolePiece&, const ConsolePiece&) = default;
};

struct ConsoleCapture {
    std::vector<ConsolePiece> pieces;
};

// From now on standard output is taken for a console whose text is read in
// `code_page`, and every write to it is added to `capture` instead of being
// written. nullptr goes back to standard output itself.
void capture_console(ConsoleCapture* capture, unsigned code_page);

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
