// What a recorded game's file is called: a name ending in RECORD_SUFFIX, and
// the numbered forms stem(n).mgx that the free-name search gives a taken
// name. The one place that knows the suffix and the numbered form.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace mgx {

inline constexpr std::string_view RECORD_SUFFIX = ".mgx";

// The numbers of the numbered forms: 1 to LAST_NUMBER, written in decimal
// without a sign or leading zeros.
inline constexpr std::int32_t LAST_NUMBER = std::numeric_limits<std::int32_t>::max() - 1;

// The ASCII capital of a small ASCII letter; every other byte as it is.
inline char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

// Whether a directory entry of this name is taken for a recorded game: the
// name ends in RECORD_SUFFIX, ASCII letter case ignored.
bool is_record_name(std::string_view name);

// The stem of a path that ends in RECORD_SUFFIX as written: the path
// without it. No result for any other path.
std::optional<std::string_view> stem_of(std::string_view path);

// Form `number` of a stem: the stem and RECORD_SUFFIX for 0, else the stem,
// "(", the number, ")" and RECORD_SUFFIX.
std::string numbered_name(std::string_view stem, std::int32_t number);

// The bytes of a name that no file system compares loosely, in order: the
// ASCII bytes other than letters, ";" and "`". File systems that ignore
// letter case or normalise Unicode (NTFS, FAT, exFAT, APFS, HFS+, SMB
// shares) may take a name for another that differs from it in ASCII letters,
// in ";" and "`" (which Unicode normalisation can make of other characters)
// and in any character beyond ASCII, never in the other ASCII bytes (the
// digits, the brackets, ".", "_", "-", the separators). So two names that a
// file system may take for one have the same key. The second byte of a
// double-byte character, which may have the value of an ASCII byte, is left
// out with its first.
std::string spelling_key(std::string_view name);

// The last component of a path: what follows its drive and directory.
std::string_view own_name(std::string_view path);

// Whether a file system may answer to the name (a path's own name) for an
// entry whose own name has another spelling key: whether it can be a short
// name that FAT or NTFS made for a longer one, in the 8.3 form that they
// make: a base of at most 8 characters holding "~" followed by a digit
// (the numbered tail that they give it), then optionally "." and an
// extension of at most 3. A short name is held in
// the OEM code page, a character in one or two bytes, and shown in the
// host's own characters (the locale's on POSIX, UTF-8 as a rule; the ANSI
// code page on Windows), one for each; so the length is counted
// generously, in characters: a double-byte character of the system code
// page once, a byte that continues a UTF-8 character not at all (nor then
// such a byte of a single-byte code page). No name that may be a short
// name is missed; a few longer names beyond ASCII are taken for possible
// ones. Another name never answers so.
bool may_be_short_name(std::string_view name);

// One way a path is a form of a stem.
struct NameForm {
    std::string_view stem;
    std::int32_t number = 0;
};

// The ways a path is a form of a stem: as its own stem's form 0, and, when
// that stem ends in "(n)" as numbered_name writes it, as the shorter stem's
// form n. Both none for a path that does not end in RECORD_SUFFIX as written.
std::array<std::optional<NameForm>, 2> forms_of(std::string_view path);

}  // namespace mgx
