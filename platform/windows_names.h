// How the Windows host spells names: the exact conversions between the
// narrow names of this program (in the system code page) and the wide
// names of the file system, the measure of a name's longest part, path
// splitting, the name rule of a code page, and the guard that tells a
// device's path from a file's. Used inside the Windows host (windows.cpp and
// windows_names.cpp) and by its tests.
#pragma once

#include "platform/platform.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::windows {

// Narrow to wide in the code page; no result when a byte sequence is
// invalid there.
std::optional<std::wstring> widen(unsigned code_page, std::string_view narrow);

enum class Fallback { refuse, question_mark };

// Wide to narrow in the code page, never by best fit: a character without an
// exact equivalent refuses the whole string (Fallback::refuse), or becomes
// "?" when the text is only shown (Fallback::question_mark).
std::optional<std::string> narrow_in(unsigned code_page, std::wstring_view wide, Fallback fallback);

// The conversions between the names of this program (narrow, system code
// page) and those of the file system (wide). Each holds only when the
// conversion back gives the very same string, so that no two names of one
// side ever stand for the same name of the other. to_wide_in and
// to_narrow_in take another code page for the same exact conversions.
std::optional<std::wstring> to_wide(std::string_view narrow);
std::optional<std::wstring> to_wide_in(unsigned code_page, std::string_view narrow);
std::optional<std::string> to_narrow(std::wstring_view wide);
std::optional<std::string> to_narrow_in(unsigned code_page, std::wstring_view wide);

// The longest name a file system of this host gives one entry, in UTF-16
// units, and the longest part of a wide path between its separators.
inline constexpr std::size_t COMPONENT_LIMIT = 255;
std::size_t longest_component(std::wstring_view path);

// Whether Windows would open a device for the path rather than a file: a
// path in the device namespace, or one that the path parsing turns into a
// device (CON, COM1, and on most systems NUL.txt and the like, wherever in a
// path they stand). It reads the current directory and nothing of the disk.
// A path whose full form cannot be had counts as a device: it is never
// opened.
bool names_device(const std::wstring& path);

// Splits a path as split_path does, the lead bytes of double-byte
// characters taken from the given code page.
PathParts split_path_in(std::string_view path, unsigned code_page);

// The name rule (is_lead_byte, is_double_byte_character,
// superscript_digits) of the given code page; the host's own functions take
// the system's.
bool is_lead_byte_in(unsigned code_page, char byte);
bool is_double_byte_character_in(unsigned code_page, char lead, char trail);
std::vector<std::string> superscript_digits_in(unsigned code_page);

// The character that the bytes are in the code page, read whole, as its
// Unicode value. No result when they are no character of it, or more than
// one.
std::optional<char32_t> character_in(unsigned code_page, std::string_view bytes);

// What a console is given for a text of the code page: its characters, by
// the exact conversion that names take, each line feed as CR LF as the
// runtime's text mode writes it. No result when the text does not convert,
// and its bytes are written instead.
std::optional<std::wstring> console_characters(std::string_view text, unsigned code_page);

// Whether the handle is a console (GetConsoleMode succeeds on it), the one
// question from which standard output's text is given characters or bytes.
bool is_console_handle(void* handle);

}  // namespace platform::windows
