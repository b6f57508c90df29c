// The Windows host's names behind platform.h: path splitting with drives
// and double-byte characters, the name rule in the system code page, and
// names without an exact narrow form, which are neither listed nor taken
// for the current directory.
#include "platform/windows_names.h"
#include "platform/platform.h"
#include "player_slots.h"
#include "rename/compose.h"

#include "windows_unit.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using windows_unit::path_in;
using windows_unit::SHIFT_JIS;
using windows_unit::WESTERN;

struct SplitCase {
    const char* label;
    std::string path;
    const char* drive;
    std::string directory;
};

TEST(SplitPath, TakesTheDriveAndTheDirectoryUpToTheLastSeparatorOfEitherKind) {
    const std::vector<SplitCase> cases = {
        {"drive and back-slashes", "C:\\games\\rec.mgx", "C:", "\\games\\"},
        {"slashes stay slashes", "C:/g/r1.mgx", "C:", "/g/"},
        {"mixed separators", "games\\sub/x\\rec.mgx", "", "games\\sub/x\\"},
        {"drive-relative", "D:rec.mgx", "D:", ""},
        {"drive-relative with a folder", "D:sub\\rec.mgx", "D:", "sub\\"},
        {"drive alone", "C:", "C:", ""},
        {"directory mode at a drive", "C:*", "C:", ""},
        {"name alone", "rec.mgx", "", ""},
        {"one byte", "C", "", ""},
        {"empty", "", "", ""},
        {"root of the current drive", "\\rec.mgx", "", "\\"},
        {"share", "\\\\server\\share\\rec.mgx", "", "\\\\server\\share\\"},
        {"trailing separator", "C:\\games\\", "C:", "\\games\\"},
        {"colon not second", "ab:c\\d", "", "ab:c\\"},
        {"wildcard in the folder", "C:\\g*\\x.mgx", "C:", "\\g*\\"},
    };
    for (const SplitCase& c : cases) {
        platform::PathParts parts = platform::split_path(c.path);
        EXPECT_EQ(parts.drive, c.drive) << c.label;
        EXPECT_EQ(parts.directory, c.directory) << c.label;
    }
}

struct CodePageCase {
    const char* label;
    unsigned code_page;
    std::string path;
    const char* drive;
    std::string directory;
};

// 0x95 0x5C is one character of Shift-JIS whose second byte is the value of
// a back-slash; in a single-byte code page they are two characters.
TEST(SplitPathInCodePage, NeverTakesTheSecondByteOfADoubleByteCharacterForASeparator) {
    const std::vector<CodePageCase> cases = {
        {"name ending in a trail back-slash", SHIFT_JIS, "C:\\a\x95\x5C.mgx", "C:", "\\"},
        {"same bytes, single-byte code page", WESTERN, "C:\\a\x95\x5C.mgx", "C:", "\\a\x95\x5C"},
        {"folder ending in a trail back-slash", SHIFT_JIS, "\x95\x5C\\rec.mgx", "", "\x95\x5C\\"},
        {"trail back-slash alone, no separator", SHIFT_JIS, "\x95\x5C", "", ""},
        {"lead byte then a real separator later", SHIFT_JIS, "\x95\x5C\x95\x5C/x", "", "\x95\x5C\x95\x5C/"},
        {"single-byte katakana is no lead byte", SHIFT_JIS, "\xB1\\x", "", "\xB1\\"},
        {"lead byte as the last byte", SHIFT_JIS, "dir\\\x95", "", "dir\\"},
        {"after the drive", SHIFT_JIS, "C:\x95\x5Cx", "C:", ""},
    };
    for (const CodePageCase& c : cases) {
        platform::PathParts parts = platform::windows::split_path_in(c.path, c.code_page);
        EXPECT_EQ(parts.drive, c.drive) << c.label;
        EXPECT_EQ(parts.directory, c.directory) << c.label;
    }
}

struct NameCase {
    const char* label;
    unsigned code_page;
    std::vector<std::string> names;
    std::string expected;
};

// 0x95 0x5C is one character of Shift-JIS, 0x83 0x5C 0x83 0x6A 0x81 0x5B
// three, 0x81 0x5F the fullwidth back-slash; 0x81 followed by a byte below
// 0x40 or by 0x7F forms none. 0xB1 and 0xB9 are single-byte katakana there,
// while in code page 1252 0xB9, 0xB2 and 0xB3 are the superscript digits.
TEST(ComposeNameInCodePage, WalksDoubleByteCharactersAndRefusesTheQuote) {
    const std::vector<NameCase> cases = {
        {"trail byte of a back-slash value kept", SHIFT_JIS, {"\x95\x5C", "Bob"}, "\x95\x5C_vs_Bob.mgx"},
        {"three characters kept", SHIFT_JIS, {"\x83\x5C\x83\x6A\x81\x5B"}, "\x83\x5C\x83\x6A\x81\x5B.mgx"},
        {"trail byte of a bar value kept", SHIFT_JIS, {"a\x95\x7C"}, "a\x95\x7C.mgx"},
        {"lead byte last before the extension", SHIFT_JIS, {"Ann", "Bob\x81"}, "Ann_vs_Bob#.mgx"},
        {"lead byte last before the joiner", SHIFT_JIS, {"Ann\x81", "Bob"}, "Ann#_vs_Bob.mgx"},
        {"lead byte before a question mark", SHIFT_JIS, {"\x81?x"}, "##x.mgx"},
        {"lead byte before a space", SHIFT_JIS, {"\x81 x"}, "# x.mgx"},
        {"lead byte before delete", SHIFT_JIS, {"\x81\x7F"}, "##.mgx"},
        {"two lead bytes", SHIFT_JIS, {"\x81\x81\x40"}, "\x81\x81\x40.mgx"},
        {"single-byte katakana", SHIFT_JIS, {"\xB1\\"}, "\xB1#.mgx"},
        {"control byte after a character", SHIFT_JIS, {"\x95\x5C\x1B"}, "\x95\x5C#.mgx"},
        {"quote", SHIFT_JIS, {"A\"b", "Bob"}, "A#b_vs_Bob.mgx"},
        {"device name before a character", SHIFT_JIS, {"nul.\x95\x5C"}, "#ul.\x95\x5C.mgx"},
        {"0xB9 is no superscript in Shift-JIS", SHIFT_JIS, {"COM\xB9"}, "COM\xB9.mgx"},
        {"high bytes stay in a single-byte code page",
         WESTERN,
         {"\x81\x95\x5C\xFF", "Bob\x81"},
         "\x81\x95#\xFF_vs_Bob\x81.mgx"},
        {"quote, single-byte code page", WESTERN, {"\"Ann\""}, "#Ann#.mgx"},
        {"superscript one", WESTERN, {"COM\xB9.", "Bob"}, "#OM\xB9._vs_Bob.mgx"},
        {"superscript one before a joiner is no device", WESTERN, {"COM\xB9", "Bob"}, "COM\xB9_vs_Bob.mgx"},
        {"superscript two", WESTERN, {"lpt\xB2.x"}, "#pt\xB2.x.mgx"},
        {"superscript three", WESTERN, {"Com\xB3 "}, "#om\xB3 .mgx"},
        {"one-half is no digit", WESTERN, {"COM\xBD"}, "COM\xBD.mgx"},
    };
    // The name rule is the system code page's: the cases of the code page
    // this run has (1252, or 932 in the run under LC_ALL=ja_JP.UTF-8).
    int cases_run = 0;
    for (const NameCase& c : cases) {
        if (c.code_page != GetACP()) {
            continue;
        }
        ++cases_run;
        EXPECT_EQ(mgx::compose_name(unit::players_without_team(c.names)),
                  (mgx::ComposedName{mgx::NameEnd::composed, c.expected}))
            << c.label;
    }
    if (cases_run == 0) {
        GTEST_SKIP() << "no case of the system code page " << GetACP();
    }
}

TEST(NameCodePage, GivesTheLeadBytesCharactersAndSuperscriptDigitsOfTheCodePage) {
    using platform::windows::is_double_byte_character_in;
    using platform::windows::is_lead_byte_in;
    EXPECT_TRUE(is_lead_byte_in(SHIFT_JIS, '\x81'));
    EXPECT_TRUE(is_lead_byte_in(SHIFT_JIS, '\x95'));
    EXPECT_FALSE(is_lead_byte_in(SHIFT_JIS, '\xB1'));
    EXPECT_FALSE(is_lead_byte_in(SHIFT_JIS, '\\'));
    EXPECT_TRUE(is_double_byte_character_in(SHIFT_JIS, '\x95', '\x5C'));
    EXPECT_TRUE(is_double_byte_character_in(SHIFT_JIS, '\x81', '\x40'));
    EXPECT_FALSE(is_double_byte_character_in(SHIFT_JIS, '\x81', '.'));
    EXPECT_FALSE(is_double_byte_character_in(SHIFT_JIS, '\x81', '\x7F'));
    EXPECT_FALSE(is_double_byte_character_in(SHIFT_JIS, 'a', 'b'));
    EXPECT_EQ(platform::windows::superscript_digits_in(SHIFT_JIS), std::vector<std::string>{});
    EXPECT_FALSE(is_lead_byte_in(WESTERN, '\x81'));
    EXPECT_FALSE(is_double_byte_character_in(WESTERN, '\x95', '\x5C'));
    EXPECT_EQ(platform::windows::superscript_digits_in(WESTERN), (std::vector<std::string>{"\xB9", "\xB2", "\xB3"}));
    // The host's own rule is its system code page's.
    EXPECT_EQ(platform::is_lead_byte('\x81'), is_lead_byte_in(GetACP(), '\x81'));
    EXPECT_EQ(platform::superscript_digits(), platform::windows::superscript_digits_in(GetACP()));
    EXPECT_EQ(platform::refused_name_bytes(), "\"");
}

// "\u0100" (A with macron) is in neither code page 1252 nor 932, and best
// fit makes "A" of it: listed or read that way, it would stand for A.mgx.
const wchar_t* const MACRON_A = L"\u0100";

void skip_when_every_name_converts() {
    if (GetACP() == CP_UTF8) {
        GTEST_SKIP() << "the system code page is UTF-8, which spells every name";
    }
}

TEST(WideNames, AnEntryWithoutAnExactNarrowFormIsNotListed) {
    skip_when_every_name_converts();
    fixture::TempDir folder;
    fixture::write_text(path_in(folder, "A.mgx"), "data");
    const std::wstring other = (folder.path / (std::wstring(MACRON_A) + L".mgx")).wstring();
    HANDLE created = CreateFileW(other.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(created, INVALID_HANDLE_VALUE);
    CloseHandle(created);

    EXPECT_EQ(platform::host_operations().list_directory(path_in(folder, "")), std::vector<std::string>{"A.mgx"});
}

TEST(WideNames, ACurrentDirectoryWithoutAnExactNarrowFormIsRefused) {
    skip_when_every_name_converts();
    fixture::TempDir folder;
    const fs::path inside = folder.path / MACRON_A;
    fs::create_directory(inside);
    fs::create_directory(folder.path / "A");
    fs::path before = fs::current_path();
    ASSERT_TRUE(SetCurrentDirectoryW(inside.wstring().c_str()));
    std::optional<std::string> refused = platform::host_operations().current_directory();
    ASSERT_TRUE(SetCurrentDirectoryW((folder.path / "A").wstring().c_str()));
    std::optional<std::string> plain = platform::host_operations().current_directory();
    fs::current_path(before);

    EXPECT_EQ(refused, std::nullopt);
    EXPECT_EQ(plain, path_in(folder, "A"));
}

}  // namespace
