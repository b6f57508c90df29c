// How the POSIX host spells the players' names: the code page that Windows
// would take for the locale of this process, the name rule of that code page,
// the conversion of a name in it to the characters of the character set in
// which the file system is given names, and the characters of that set read
// back for the console. Used inside the POSIX host (posix_names.cpp) and by
// its tests.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::posix {

// The code page number that Windows gives UTF-8, which it takes as the
// system code page for the locales that have no code page of their own.
inline constexpr unsigned UTF8_CODE_PAGE = 65001;
// The code page of the C locale and of every locale Windows does not know.
inline constexpr unsigned WESTERN_CODE_PAGE = 1252;

// The code page of a process whose character classes (LC_CTYPE) come from
// the locale `ctype_locale`, as set at the start from the environment ("C"
// when the locale named there does not exist here), with `lc_all` the value
// of LC_ALL (empty when unset): the system code page that Windows gives the
// locale's Windows name ("ja_JP.UTF-8" is "ja-JP", "sr_RS@latin"
// "sr-Latn-RS", "C" and "POSIX" "en-US"; letter case ignored): 936 for
// "zh-CN", UTF8_CODE_PAGE for a locale without a code page of its own
// ("hi-IN"). Where that locale is "C", the name in LC_ALL counts even when
// it does not exist here. WESTERN_CODE_PAGE where neither names a locale,
// for a name that Windows does not know, and for a modifier other than
// "@latin" and "@euro".
unsigned code_page_for_locale(std::string_view ctype_locale, std::string_view lc_all);

// The name rule of a code page: which bytes open a character of two
// (932, 936, 949 and 950 have them), whether two bytes together are one
// character of it, and how it spells the superscript digits 1, 2 and 3
// (those it lacks are left out).
bool is_lead_byte_in(unsigned code_page, char byte);
bool is_double_byte_character_in(unsigned code_page, char lead, char trail);
std::vector<std::string> superscript_digits_in(unsigned code_page);

// The name whose bytes are characters of `code_page`, spelt in the
// character set `charset` (as nl_langinfo names it: "UTF-8",
// "ANSI_X3.4-1968", "EUC-JP", ...) by the characters that Windows reads in
// those bytes. A byte of 0x80 to 0x9F that the code page leaves undefined
// is the control character of that number, as Windows reads it, and the
// user-defined ranges of the double-byte code pages are the private-use
// characters that Windows gives them. No result when a byte (or a lead byte
// and the byte after it) is no character of the code page, or when the
// character set has no form for a character.
std::optional<std::string> host_name_in(unsigned code_page, std::string_view charset, std::string_view name);

// The character that the bytes are in the character set `charset` (as
// nl_langinfo names it), read whole, as its Unicode value. No result when
// they are no character of it, or more than one.
std::optional<char32_t> character_in(std::string_view charset, std::string_view bytes);

// The locale that names take: the code page their bytes are read in, and
// the character set they are written in.
struct NameLocale {
    unsigned code_page = WESTERN_CODE_PAGE;
    std::string charset;
};

// The locale variables of the environment that LC_CTYPE is taken from, each
// empty where unset.
struct LocaleVariables {
    std::string_view lc_all;
    std::string_view lc_ctype;
    std::string_view lang;
};

// The locale of names under those variables, where `charset` is the
// character set (nl_langinfo's CODESET) of the locale that they name for
// LC_CTYPE, none when this host lacks it. The code page is
// code_page_for_locale's for the name of that locale, whether or not this
// host has it. Names are written in that character set, except
// where no locale is in force (none named, "C" or "POSIX") or the one named
// is missing: they are written in UTF-8 then, since the C locale's ASCII
// spells no name beyond it and the file systems and desktops of Linux take
// names as UTF-8.
NameLocale name_locale_for(const LocaleVariables& variables, std::optional<std::string_view> charset);

// The name_locale_for of this process's environment, read once, on the
// first call.
const NameLocale& name_locale();

}  // namespace platform::posix
