// How the POSIX host reads the players' names: the code page that Windows
// takes for the locale, the name rule of that code page, and names spelt in
// the locale's character set as Windows reads their bytes.
#include "platform/posix_names.h"

#include "platform/console_host.h"

#include "player_slots.h"
#include "rename/compose.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

using platform::posix::UTF8_CODE_PAGE;

struct LocaleCase {
    const char* ctype;   // the locale LC_CTYPE takes ("C" when the one named does not exist)
    const char* lc_all;  // LC_ALL as set
    unsigned code_page;
};

// Show that the code page is the one Windows gives the locale's language and
// country, and that a locale Windows does not know takes 1252.
TEST(CodePageForLocale, IsTheOneWindowsGivesTheLocale) {
    const std::vector<LocaleCase> cases = {
        {"zh_CN.UTF-8", "", 936},
        {"zh_SG.UTF-8", "", 936},
        {"zh_TW.UTF-8", "", 950},
        {"zh_HK.UTF-8", "", 950},
        {"ja_JP.UTF-8", "", 932},
        {"ja_JP.eucJP", "", 932},
        {"ko_KR.UTF-8", "", 949},
        {"ru_RU.UTF-8", "", 1251},
        {"uk_UA.UTF-8", "", 1251},
        {"bg_BG.UTF-8", "", 1251},
        {"el_GR.UTF-8", "", 1253},
        {"tr_TR.UTF-8", "", 1254},
        {"he_IL.UTF-8", "", 1255},
        {"ar_EG.UTF-8", "", 1256},
        {"fa_IR.UTF-8", "", 1256},
        {"lt_LT.UTF-8", "", 1257},
        {"vi_VN.UTF-8", "", 1258},
        {"th_TH.UTF-8", "", 874},
        {"pl_PL.UTF-8", "", 1250},
        {"cs_CZ.UTF-8", "", 1250},
        {"sr_RS@latin", "", 1250},
        {"de_DE.UTF-8@euro", "", 1252},
        {"fr_FR.UTF-8", "", 1252},
        {"en_US.UTF-8", "", 1252},
        {"hi_IN.UTF-8", "", UTF8_CODE_PAGE},
        // Names that Windows does not know, or that it cannot read.
        {"sr_RS.UTF-8", "", 1252},
        {"xx_YY.UTF-8", "", 1252},
        {"ja_JP.UTF-8@other", "", 1252},
        {"ja", "", 932},
        {"C.UTF-8", "", 1252},
        {"POSIX", "", 1252},
        {"C", "", 1252},
        {"C", "C", 1252},
        // A locale of LC_ALL that this machine lacks still names the code page.
        {"C", "hu_HU.UTF-8", 1250},
        {"C", "ja_JP.UTF-8", 932},
    };
    for (const LocaleCase& c : cases) {
        EXPECT_EQ(platform::posix::code_page_for_locale(c.ctype, c.lc_all), c.code_page)
            << c.ctype << " with LC_ALL=" << c.lc_all;
    }
}

struct NameLocaleCase {
    const char* label;
    platform::posix::LocaleVariables variables;
    std::optional<std::string_view> charset;  // of the locale named for LC_CTYPE; none where it is missing
    unsigned code_page;
    const char* written_in;
};

// Show that names are written in the character set of the locale in force,
// and in UTF-8 where none is or the one named is missing, their bytes still
// read in the code page that the locale's name gives.
TEST(NameLocaleFor, WritesNamesInUtf8WhereNoLocaleIsInForce) {
    const std::vector<NameLocaleCase> cases = {
        {"no variable set", {"", "", ""}, "ANSI_X3.4-1968", 1252, "UTF-8"},
        {"LC_ALL=C", {"C", "", "ja_JP.UTF-8"}, "ANSI_X3.4-1968", 1252, "UTF-8"},
        {"LC_ALL=POSIX", {"POSIX", "", ""}, "ANSI_X3.4-1968", 1252, "UTF-8"},
        {"LC_CTYPE=C under a LANG in force", {"", "C", "ja_JP.UTF-8"}, "ANSI_X3.4-1968", 1252, "UTF-8"},
        {"LANG naming a missing locale", {"", "", "de_DE.UTF-8"}, std::nullopt, 1252, "UTF-8"},
        {"LANG naming a missing Chinese locale", {"", "", "zh_CN.UTF-8"}, std::nullopt, 936, "UTF-8"},
        {"LC_CTYPE naming a missing Japanese locale", {"", "ja_JP.UTF-8", ""}, std::nullopt, 932, "UTF-8"},
        {"LC_ALL naming a missing locale", {"zh_CN.UTF-8", "", ""}, std::nullopt, 936, "UTF-8"},
        {"C.UTF-8", {"C.UTF-8", "", ""}, "UTF-8", 1252, "UTF-8"},
        {"LANG in force", {"", "", "ja_JP.UTF-8"}, "UTF-8", 932, "UTF-8"},
        {"LC_CTYPE before LANG", {"", "ru_RU.UTF-8", "ja_JP.UTF-8"}, "UTF-8", 1251, "UTF-8"},
        {"Latin-1 in force", {"en_US.ISO-8859-1", "", ""}, "ISO-8859-1", 1252, "ISO-8859-1"},
        {"EUC-JP in force", {"", "", "ja_JP.eucJP"}, "EUC-JP", 932, "EUC-JP"},
    };
    for (const NameLocaleCase& c : cases) {
        const platform::posix::NameLocale locale = platform::posix::name_locale_for(c.variables, c.charset);
        EXPECT_EQ(locale.code_page, c.code_page) << c.label;
        EXPECT_EQ(locale.charset, c.written_in) << c.label;
    }
}

struct SpellingCase {
    const char* label;
    unsigned code_page;
    const char* charset;
    std::string bytes;
    std::optional<std::string> spelt;
};

// Show that each code page's bytes become the characters Windows reads in
// them, and that a byte that is no character, or a character the charset
// cannot spell, gives no name.
TEST(HostNameIn, SpellsTheCharactersWindowsReadsInTheBytes) {
    const std::vector<SpellingCase> cases = {
        {"Chinese", 936, "UTF-8", "\xD5\xC5\xC8\xFD", "\u5F20\u4E09"},
        {"Chinese, traditional", 950, "UTF-8", "\xB1\x69\xA4\x54", "\u5F35\u4E09"},
        {"Japanese, second byte a back-slash", 932, "UTF-8", "\x95\x5C", "\u8868"},
        {"Japanese, three characters", 932, "UTF-8", "\x83\x5C\x83\x6A\x81\x5B", "\u30BD\u30CB\u30FC"},
        {"Japanese, lone lead byte", 932, "UTF-8", "Bob\x81", std::nullopt},
        {"Japanese, byte without a character", 932, "UTF-8", "A\xA0", std::nullopt},
        {"Japanese, 0x80 is a control character", 932, "UTF-8", "\x80", "\u0080"},
        {"Korean", 949, "UTF-8", "\xC8\xAB\xB1\xE6\xB5\xBF", "\uD64D\uAE38\uB3D9"},
        {"Cyrillic", 1251, "UTF-8", "\xC8\xE2\xE0\xED", "\u0418\u0432\u0430\u043D"},
        {"accented Western", 1252, "UTF-8", "Ren\xE9", "Ren\u00E9"},
        {"euro sign", 1252, "UTF-8", "\x80", "\u20AC"},
        {"undefined byte of 1252", 1252, "UTF-8", "\x81\x8D\x8F\x90\x9D", "\u0081\u008D\u008F\u0090\u009D"},
        {"Greek byte without a character", 1253, "UTF-8", "\xAA", std::nullopt},
        {"Hebrew letter", 1255, "UTF-8", "\xF9", "\u05E9"},
        {"last byte of C1 that 1255 leaves undefined", 1255, "UTF-8", "\x9F", "\u009F"},
        {"Vietnamese letter and accent apart", 1258, "UTF-8", "a\xEC", "a\u0301"},
        {"Chinese user-defined character", 936, "UTF-8", "\xAA\xA1", "\uE000"},
        {"Traditional Chinese user-defined character", 950, "UTF-8", "\xFA\x40", "\uE000"},
        {"UTF-8 as the code page", UTF8_CODE_PAGE, "UTF-8", "\xC3\xA9", "\u00E9"},
        {"UTF-8 as the code page, byte alone", UTF8_CODE_PAGE, "UTF-8", "Ren\xE9", std::nullopt},
        {"ASCII charset, ASCII name", 1252, "ANSI_X3.4-1968", "Ann_vs_Bob.mgx", "Ann_vs_Bob.mgx"},
        {"ASCII charset, accented name", 1252, "ANSI_X3.4-1968", "Ren\xE9", std::nullopt},
        {"EUC-JP charset", 932, "EUC-JP", "\x95\x5C", "\xC9\xBD"},
        {"charset spelt in small letters", 1252, "utf8", "Ren\xE9", "Ren\u00E9"},
    };
    for (const SpellingCase& c : cases) {
        EXPECT_EQ(platform::posix::host_name_in(c.code_page, c.charset, c.bytes), c.spelt) << c.label;
    }
}

// Show the name rule of the double-byte code pages and of the others.
TEST(NameRuleInCodePage, KnowsLeadBytesCharactersAndSuperscripts) {
    using platform::posix::is_double_byte_character_in;
    using platform::posix::is_lead_byte_in;
    using platform::posix::superscript_digits_in;
    EXPECT_TRUE(is_lead_byte_in(932, '\x81'));
    EXPECT_TRUE(is_lead_byte_in(932, '\xFC'));
    EXPECT_FALSE(is_lead_byte_in(932, '\xA0'));
    EXPECT_FALSE(is_lead_byte_in(932, '\xFD'));
    EXPECT_TRUE(is_lead_byte_in(936, '\xFE'));
    EXPECT_FALSE(is_lead_byte_in(936, '\x80'));
    EXPECT_FALSE(is_lead_byte_in(1252, '\x81'));
    EXPECT_FALSE(is_lead_byte_in(UTF8_CODE_PAGE, '\xC3'));
    EXPECT_TRUE(is_double_byte_character_in(932, '\x81', '\x5B'));
    EXPECT_FALSE(is_double_byte_character_in(932, '\x81', ' '));
    EXPECT_TRUE(is_double_byte_character_in(950, '\xFA', '\x40'));
    EXPECT_FALSE(is_double_byte_character_in(1252, '\xC3', '\xA9'));
    EXPECT_EQ(superscript_digits_in(1252), (std::vector<std::string>{"\xB9", "\xB2", "\xB3"}));
    EXPECT_EQ(superscript_digits_in(932), std::vector<std::string>{});
    EXPECT_EQ(superscript_digits_in(949), (std::vector<std::string>{"\xA9\xF6", "\xA9\xF7", "\xA9\xF8"}));
    EXPECT_EQ(superscript_digits_in(UTF8_CODE_PAGE), (std::vector<std::string>{"\xC2\xB9", "\xC2\xB2", "\xC2\xB3"}));
}

struct LocaleNameCase {
    const char* label;
    unsigned code_page;
    std::vector<std::string> names;
    mgx::ComposedName expected;
};

mgx::ComposedName composed(std::string name) { return {mgx::NameEnd::composed, std::move(name)}; }

// Show that a name is composed from the bytes of the locale's code page and
// spelt in UTF-8. The cases of the code page this run has: 1252 in the run
// of every test (under LC_ALL=C.UTF-8), 936, 932, 949 and 1251 in the runs
// under zh_CN, ja_JP, ko_KR and ru_RU, which say which in
// MGXRENAME_NAME_CODE_PAGE.
TEST(ComposeNameInLocale, ReadsThePlayersInTheLocalesCodePage) {
    std::string hundred_characters;
    for (int i = 0; i < 100; ++i) {
        hundred_characters += "\xD5\xC5";
    }
    std::string hundred_spelt;
    for (int i = 0; i < 100; ++i) {
        hundred_spelt += "\u5F20";
    }
    const std::vector<LocaleNameCase> cases = {
        {"Chinese", 936, {"\xD5\xC5\xC8\xFD", "Bob"}, composed("\u5F20\u4E09_vs_Bob.mgx")},
        {"Chinese within the limit in the code page, past it in UTF-8",
         936,
         {hundred_characters, "B"},
         {mgx::NameEnd::too_long, {}}},
        {"Chinese below the limit in UTF-8 too",
         936,
         {hundred_characters.substr(0, 160), "B"},
         composed(hundred_spelt.substr(0, 240) + "_vs_B.mgx")},
        {"Japanese, second byte a back-slash", 932, {"\x95\x5C", "Bob"}, composed("\u8868_vs_Bob.mgx")},
        {"Japanese, lone lead byte", 932, {"Ann", "Bob\x81"}, composed("Ann_vs_Bob#.mgx")},
        {"Japanese, lead byte before a joiner", 932, {"\x81", "Bob"}, composed("#_vs_Bob.mgx")},
        {"Japanese, quote", 932, {"A\"b", "nul.x"}, composed("A#b_vs_nul.x.mgx")},
        {"Japanese, byte without a character", 932, {"A\xA0", "Bob"}, {mgx::NameEnd::unspellable, {}}},
        {"Korean", 949, {"\xC8\xAB\xB1\xE6\xB5\xBF", "Bob"}, composed("\uD64D\uAE38\uB3D9_vs_Bob.mgx")},
        {"Korean superscript one", 949, {"COM\xA9\xF6"}, composed("#OM\u00B9.mgx")},
        {"Cyrillic", 1251, {"\xC8\xE2\xE0\xED", "Bob"}, composed("\u0418\u0432\u0430\u043D_vs_Bob.mgx")},
        {"accented Western", 1252, {"Ren\xE9", "Bob"}, composed("Ren\u00E9_vs_Bob.mgx")},
        {"quote", 1252, {"A\"b", "Bob"}, composed("A#b_vs_Bob.mgx")},
        {"refused bytes", 1252, {"a*b/c<d>e?f|g\\h:i\x01j\x7F", "Bob"}, composed("a#b#c#d#e#f#g#h#i#j#_vs_Bob.mgx")},
        {"superscript one", 1252, {"COM\xB9.u", "Bob"}, composed("#OM\u00B9.u_vs_Bob.mgx")},
        {"UTF-8 bytes read as 1252", 1252, {"\xC2\xB9"}, composed("\u00C2\u00B9.mgx")},
        {"undefined byte of 1252", 1252, {"\x81", "Bob"}, composed("\u0081_vs_Bob.mgx")},
        {"Shift-JIS bytes read as 1252", 1252, {"\x95\x5C", "Bob"}, composed("\u2022#_vs_Bob.mgx")},
    };
    const unsigned code_page = platform::posix::name_locale().code_page;
    if (const char* asked = std::getenv("MGXRENAME_NAME_CODE_PAGE")) {
        ASSERT_EQ(std::to_string(code_page), asked) << "the run's locale is missing here (see .ci/run)";
    }
    int cases_run = 0;
    for (const LocaleNameCase& c : cases) {
        if (c.code_page != code_page) {
            continue;
        }
        ++cases_run;
        EXPECT_EQ(mgx::compose_name(unit::players_without_team(c.names)), c.expected) << c.label;
    }
    if (cases_run == 0) {
        GTEST_SKIP() << "no case of the code page " << code_page;
    }
}

struct CharacterCase {
    const char* label;
    const char* charset;
    std::string bytes;
    std::optional<char32_t> character;
};

// Show that bytes are read whole as one character of a character set, so
// that the bytes of a multi-byte character are never taken for a C1
// control, and that bytes of no character, or of more than one, are none.
TEST(CharacterIn, ReadsOneCharacterOfTheCharacterSet) {
    const std::vector<CharacterCase> cases = {
        {"CSI in UTF-8", "UTF-8", "\xC2\x9B", 0x9B},
        {"Chinese in UTF-8", "UTF-8", "\xE4\xB8\xAD", 0x4E2D},
        {"UTF-8 lead byte alone", "UTF-8", "\xC2", std::nullopt},
        {"UTF-8 byte of C1's value alone", "UTF-8", "\x9B", std::nullopt},
        {"two characters", "UTF-8", "ab", std::nullopt},
        {"CSI in Latin-1", "ISO-8859-1", "\x9B", 0x9B},
        {"letter in Latin-1", "ISO-8859-1", "\xE9", 0xE9},
        {"box drawing of KOI8-R", "KOI8-R", "\x9B", 0x2321},
        {"half-width katakana after EUC-JP's SS2", "EUC-JP", "\x8E\xB1", 0xFF71},
        {"EUC-JP's SS2 alone", "EUC-JP", "\x8E", std::nullopt},
        {"CSI in EUC-JP", "EUC-JP", "\x9B", 0x9B},
        {"GBK character whose second byte has CSI's value", "GBK", "\xB0\x9B", 0x76BC},
        {"GBK lead byte alone", "GBK", "\xB0", std::nullopt},
        {"character set that this host lacks", "NO-SUCH-CHARSET", "a", std::nullopt},
    };
    for (const CharacterCase& c : cases) {
        EXPECT_EQ(platform::posix::character_in(c.charset, c.bytes), c.character) << c.label;
    }
}

struct ShownCase {
    const char* label;
    std::string path;
    std::string shown;
};

// Show that a terminal is shown each control character of a path as one
// "?" (C0 and DEL, and C1, which a terminal may take for the start of a
// command), each byte that begins no character as "?", and every other
// character as it stands. The cases of UTF-8, in which the tests' runs
// write names.
TEST(ShownOnTerminal, HidesControlCharactersAndBytesOfNoCharacter) {
    if (platform::posix::name_locale().charset != "UTF-8") {
        GTEST_SKIP() << "names are written in " << platform::posix::name_locale().charset << " here, not UTF-8";
    }
    const std::vector<ShownCase> cases = {
        {"CSI and ESC",
         "a\xC2\x9B"
         "31mb\x1B[0m.mgx",
         "a?31mb?[0m.mgx"},
        {"first and last C1 control", "\xC2\x80\xC2\x9F", "??"},
        {"letters, no-break space, Chinese, an emoji", "Ren\xC3\xA9_\xC2\xA0_\xE4\xB8\xAD_\xF0\x9F\x98\x80.mgx",
         "Ren\xC3\xA9_\xC2\xA0_\xE4\xB8\xAD_\xF0\x9F\x98\x80.mgx"},
        {"byte of CSI's value alone",
         "a\x9B"
         "31m",
         "a?31m"},
        {"lead byte at the end", "end\xC2", "end?"},
        {"lead byte before a character",
         "\xE4\xB8"
         "a\xC3\xA9",
         "??a\xC3\xA9"},
    };
    for (const ShownCase& c : cases) {
        EXPECT_EQ(platform::host::shown_on_terminal(c.path), c.shown) << c.label;
    }
}

}  // namespace
