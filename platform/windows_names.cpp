// The Windows host's names: the exact conversions between the system code
// page and the file system's wide names, the name rule of the code page
// (lead bytes, superscript digits, the refused quote), path splitting, and
// the guard that tells a device's path from a file's.
#include "platform/windows_names.h"

#include "platform/platform.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include <windows.h>

namespace platform {

// Win32 calls turn names between code page bytes and UTF-16, cut paths into parts and recognise
// device paths. Two one-way conversions, widen and narrow_in, carry the rest: to_wide_in and
// to_narrow_in each run one, then the other, and accept only a string that comes back unchanged.
// Functions ending in _in take the code page as an argument, and the short forms pass the
// system's. Nothing is kept between calls; a failed conversion is an empty optional.
const char DIRECTORY_SEPARATOR = '\\';

namespace {

constexpr std::size_t DRIVE_SIZE = 2;  // a letter and ":"

bool is_separator(char c) { return c == '\\' || c == '/'; }

// UTF-8 takes neither the best-fit flag nor a default character.
bool is_utf8(unsigned code_page) { return code_page == CP_UTF8; }

// Whether a full path is in a device's form: the device namespace (\\.\)
// or the literal one (\\?\) other than a drive's or a share's path.
bool in_device_form(std::wstring_view full) {
    constexpr std::wstring_view DEVICE_NAMESPACE = L"\\\\.\\";
    constexpr std::wstring_view LITERAL_NAMESPACE = L"\\\\?\\";
    if (full.starts_with(DEVICE_NAMESPACE)) {
        return true;
    }
    if (!full.starts_with(LITERAL_NAMESPACE)) {
        return false;
    }
    std::wstring_view rest = full.substr(LITERAL_NAMESPACE.size());
    // The prefix is already cut off, so \\?\C:\a leaves C:\a, a drive's path. The backslash after
    // the colon is required: \\?\C: alone counts as a device, as does a volume named by its GUID.
    const bool drive = rest.size() >= 3 && rest[1] == L':' && rest[2] == L'\\' &&
                       ((rest[0] >= L'A' && rest[0] <= L'Z') || (rest[0] >= L'a' && rest[0] <= L'z'));
    const bool share = rest.size() >= 4 && (rest[0] == L'U' || rest[0] == L'u') &&
                       (rest[1] == L'N' || rest[1] == L'n') && (rest[2] == L'C' || rest[2] == L'c') && rest[3] == L'\\';
    return !drive && !share;
}

}  // namespace

namespace windows {

// ---- Exact conversions.

std::optional<std::wstring> widen(unsigned code_page, std::string_view narrow) {
    // MultiByteToWideChar fails on a length of zero, so without this an empty name would look like
    // an invalid one.
    if (narrow.empty()) {
        return std::wstring{};
    }
    // The call counts in int, and a negative count would have another meaning: -1 asks it to look
    // for a terminator.
    if (narrow.size() > INT_MAX) {
        return std::nullopt;
    }
    const int bytes = static_cast<int>(narrow.size());
    // A null buffer of size 0 only measures. As the byte count is given, the length includes no
    // terminator.
    int length = MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, narrow.data(), bytes, nullptr, 0);
    if (length <= 0) {
        return std::nullopt;
    }
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    if (MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, narrow.data(), bytes, wide.data(), length) != length) {
        return std::nullopt;
    }
    return wide;
}

std::optional<std::string> narrow_in(unsigned code_page, std::wstring_view wide, Fallback fallback) {
    if (wide.empty()) {
        return std::string{};
    }
    if (wide.size() > INT_MAX) {
        return std::nullopt;
    }
    const bool utf8 = is_utf8(code_page);
    // In UTF-8 the flag makes an unpaired surrogate fail the call; with 0 it is replaced instead.
    const DWORD flags = utf8 ? (fallback == Fallback::refuse ? WC_ERR_INVALID_CHARS : 0) : WC_NO_BEST_FIT_CHARS;
    const char* default_char = utf8 ? nullptr : "?";
    BOOL used_default = FALSE;
    // WideCharToMultiByte fails for UTF-8 if either the default character or this pointer is not
    // null.
    BOOL* used = utf8 ? nullptr : &used_default;
    const int chars = static_cast<int>(wide.size());
    int length = WideCharToMultiByte(code_page, flags, wide.data(), chars, nullptr, 0, default_char, used);
    if (length <= 0) {
        return std::nullopt;
    }
    std::string narrow(static_cast<std::size_t>(length), '\0');
    // The measuring call may have set the flag already; it must speak for the filling call alone.
    used_default = FALSE;
    if (WideCharToMultiByte(code_page, flags, wide.data(), chars, narrow.data(), length, default_char, used) !=
        length) {
        return std::nullopt;
    }
    // Outside UTF-8 a character without an equivalent does not fail the call, so this flag is the
    // only sign of it. A "?" that was in the text itself does not set it.
    if (used_default && fallback == Fallback::refuse) {
        return std::nullopt;
    }
    return narrow;
}

std::optional<std::wstring> to_wide_in(unsigned code_page, std::string_view narrow) {
    std::optional<std::wstring> wide = widen(code_page, narrow);
    if (!wide) {
        return std::nullopt;
    }
    // Valid bytes can still be a second spelling: in code page 932, 87 90 widens to U+2252, which
    // narrows to 81 E0, so that name is refused.
    std::optional<std::string> back = narrow_in(code_page, *wide, Fallback::refuse);
    if (!back || *back != narrow) {
        return std::nullopt;
    }
    return wide;
}

std::optional<char32_t> character_in(unsigned code_page, std::string_view bytes) {
    const std::optional<std::wstring> wide = widen(code_page, bytes);
    if (!wide || wide->empty() || wide->size() > 2) {
        return std::nullopt;
    }
    const wchar_t first = wide->front();
    if (wide->size() == 1) {
        return static_cast<char32_t>(first);
    }
    // Two units may also be two separate characters, which are not one character read whole.
    if (!IS_SURROGATE_PAIR(first, wide->back())) {
        return std::nullopt;
    }
    constexpr char32_t SUPPLEMENTARY_START = 0x10000;
    constexpr unsigned HALF_BITS = 10;
    constexpr char32_t HALF_MASK = 0x3FF;
    // For D83D DE00 the halves are 3D and 200: 10000 + (3D << 10 = F400) + 200 gives 1F600, all in
    // hexadecimal.
    return SUPPLEMENTARY_START + ((static_cast<char32_t>(first) & HALF_MASK) << HALF_BITS) +
           (static_cast<char32_t>(wide->back()) & HALF_MASK);
}

std::optional<std::wstring> to_wide(std::string_view narrow) { return to_wide_in(CP_ACP, narrow); }

std::optional<std::string> to_narrow_in(unsigned code_page, std::wstring_view wide) {
    std::optional<std::string> narrow = narrow_in(code_page, wide, Fallback::refuse);
    if (!narrow) {
        return std::nullopt;
    }
    std::optional<std::wstring> back = widen(code_page, *narrow);
    if (!back || *back != wide) {
        return std::nullopt;
    }
    return narrow;
}

std::optional<std::string> to_narrow(std::wstring_view wide) { return to_narrow_in(CP_ACP, wide); }

// ---- Measures and parts of paths.

std::size_t longest_component(std::wstring_view path) {
    std::size_t longest = 0;
    std::size_t run = 0;
    for (wchar_t c : path) {
        // The separator itself is not counted: ab\cde/f gives 3.
        run = (c == L'\\' || c == L'/') ? 0 : run + 1;
        longest = std::max(longest, run);
    }
    return longest;
}

// GetFullPathNameW spells a path that it turns into a device in the device
// namespace.
bool names_device(const std::wstring& path) {
    if (in_device_form(path)) {
        return true;
    }
    DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0) {
        return true;
    }
    std::wstring full(needed, L'\0');
    DWORD length = GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
    // The measured size counts the terminator but a successful length does not, so a length that
    // reaches `needed` means the path did not fit, as when the current directory changed between
    // the calls.
    if (length == 0 || length >= needed) {
        return true;
    }
    full.resize(length);
    return in_device_form(full);
}

PathParts split_path_in(std::string_view path, unsigned code_page) {
    PathParts parts;
    std::size_t start = 0;
    if (path.size() >= DRIVE_SIZE && path[1] == ':') {
        parts.drive.assign(path.substr(0, DRIVE_SIZE));
        start = DRIVE_SIZE;
    }
    // The byte after a lead byte of a double-byte character is its second
    // half, never a separator, whatever its value.
    std::size_t end = start;
    for (std::size_t i = start; i < path.size(); ++i) {
        // In code page 932 the character 83 5C ends in the byte of a backslash; skipping it keeps
        // the name whole. UTF-8 has no lead bytes here, and needs none, since its multibyte
        // sequences hold no ASCII byte.
        if (IsDBCSLeadByteEx(code_page, static_cast<BYTE>(path[i]))) {
            ++i;
        } else if (is_separator(path[i])) {
            end = i + 1;
        }
    }
    // The last separator stays in the directory, so build_target_path can append a name directly:
    // C:\games\a.mgx gives C: and \games\, while a.mgx gives two empty parts.
    parts.directory.assign(path.substr(start, end - start));
    return parts;
}

bool is_lead_byte_in(unsigned code_page, char byte) {
    return IsDBCSLeadByteEx(code_page, static_cast<BYTE>(byte)) != 0;
}

bool is_double_byte_character_in(unsigned code_page, char lead, char trail) {
    if (!is_lead_byte_in(code_page, lead)) {
        return false;
    }
    const char pair[2] = {lead, trail};
    wchar_t wide[2];
    // Two bytes that convert to two wide characters are not a pair, hence the test for exactly 1.
    return MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, pair, 2, wide, 2) == 1;
}

std::vector<std::string> superscript_digits_in(unsigned code_page) {
    std::vector<std::string> digits;
    for (wchar_t digit : {L'\u00B9', L'\u00B2', L'\u00B3'}) {
        // Refusing leaves out a digit that the code page lacks; a "?" in its place would make
        // is_device_name match COM followed by "?".
        if (std::optional<std::string> spelled = narrow_in(code_page, std::wstring_view(&digit, 1), Fallback::refuse)) {
            digits.push_back(std::move(*spelled));
        }
    }
    return digits;
}

}  // namespace windows

// ---- The name rule of the system code page.

bool is_lead_byte(char byte) { return windows::is_lead_byte_in(GetACP(), byte); }

bool is_code_page_lead_byte(char byte) { return is_lead_byte(byte); }

bool is_double_byte_character(char lead, char trail) {
    return windows::is_double_byte_character_in(GetACP(), lead, trail);
}

std::string_view refused_name_bytes() { return "\""; }

std::vector<std::string> superscript_digits() { return windows::superscript_digits_in(GetACP()); }

// The names of this program are in the system code page already.
std::optional<std::string> host_name_of(std::string_view name) { return std::string(name); }

PathParts split_path(std::string_view path) { return windows::split_path_in(path, CP_ACP); }

}  // namespace platform
