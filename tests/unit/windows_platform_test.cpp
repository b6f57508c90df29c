// The Windows host behind platform.h: the console's text as characters,
// path splitting with drives and double-byte characters, the name rule in the system code page, the
// listing and its long-name rule, names without an exact narrow form, the
// existence test, opening with delete sharing, the no-replace rename and
// the current directory.
#include "driver/console_line.h"
#include "platform/console_host.h"
#include "platform/platform.h"
#include "platform/windows_names.h"
#include "player_slots.h"
#include "rename/compose.h"
#include "rename/record_name.h"
#include "rename/rename_record.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace platform {

void PrintTo(Entry entry, std::ostream* out) {
    switch (entry) {
        case Entry::absent:
            *out << "absent";
            return;
        case Entry::present:
            *out << "present";
            return;
        case Entry::too_long:
            *out << "too_long";
            return;
        case Entry::unknown:
            *out << "unknown";
            return;
    }
    *out << "Entry " << static_cast<int>(entry);
}

}  // namespace platform

namespace {

namespace fs = std::filesystem;

constexpr unsigned SHIFT_JIS = 932;
constexpr unsigned WESTERN = 1252;
constexpr unsigned CYRILLIC = 1251;

// A fresh folder under the temporary folder, removed with its content.
struct TempFolder {
    TempFolder() {
        static unsigned counter = 0;
        fs::path base = fs::temp_directory_path();
        do {
            path = base / ("mgxrename-unit-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++counter));
        } while (!fs::create_directory(path));
    }
    ~TempFolder() {
        // Never throws: a walk that fails leaves the rest in place.
        std::error_code ignored;
        for (fs::recursive_directory_iterator entry(path, ignored), end; !ignored && entry != end;
             entry.increment(ignored)) {
            SetFileAttributesA(entry->path().string().c_str(), FILE_ATTRIBUTE_NORMAL);
        }
        fs::remove_all(path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    std::string operator/(const std::string& name) const { return (path / name).string(); }
    fs::path path;
};

void write_text(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Show that only a console is taken for one: a pipe, a file and the null
// device (which the runtime's _isatty calls a terminal) get bytes.
TEST(ConsoleOutput, TakesOnlyAConsoleForOne) {
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    ASSERT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 0));
    TempFolder folder;
    HANDLE file = CreateFileW((folder.path / "out.txt").wstring().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    HANDLE nul =
        CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    ASSERT_NE(nul, INVALID_HANDLE_VALUE);

    EXPECT_FALSE(platform::windows::is_console_handle(write_end)) << "pipe, writing end";
    EXPECT_FALSE(platform::windows::is_console_handle(read_end)) << "pipe, reading end";
    EXPECT_FALSE(platform::windows::is_console_handle(file)) << "file";
    EXPECT_FALSE(platform::windows::is_console_handle(nul)) << "null device";
    EXPECT_FALSE(platform::windows::is_console_handle(INVALID_HANDLE_VALUE)) << "no handle";
    // A process run from a console window has one (tests run under wine
    // through pipes have none, and the end-to-end tests show the console).
    HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
    if (console != INVALID_HANDLE_VALUE) {
        EXPECT_TRUE(platform::windows::is_console_handle(console)) << "console";
        CloseHandle(console);
    }
    for (HANDLE handle : {read_end, write_end, file, nul}) {
        CloseHandle(handle);
    }
}

struct ConsoleTextCase {
    const char* label;
    unsigned code_page;
    std::string text;
    std::optional<std::wstring> characters;
};

// E9 is "e" with its acute accent in code page 1252 and 8A "S" with its
// caron, which the OEM code page 437 of a Western console would show as a
// Greek theta and an "e" with a grave accent; C8 E2 E0 ED is "Ivan" in code
// page 1251; 95 5C one character of Shift-JIS.
TEST(ConsoleCharacters, ConvertsExactlyFromTheCodePageWithEachLineFeedAsCrLf) {
    const std::vector<ConsoleTextCase> cases = {
        {"Western letter", WESTERN, "Ren\xE9_vs_Bob.mgx", L"Ren\u00E9_vs_Bob.mgx"},
        {"letter of 1252 that Latin-1 has not", WESTERN, "\x8A\xE1rka", L"\u0160\u00E1rka"},
        {"euro sign", WESTERN, "\x80", L"\u20AC"},
        {"Cyrillic", CYRILLIC, "\xC8\xE2\xE0\xED", L"\u0418\u0432\u0430\u043D"},
        {"double-byte character", SHIFT_JIS, "d\\\x95\x5C.mgx", L"d\\\u8868.mgx"},
        {"banner's line ends", WESTERN, "Renamer\n\n", L"Renamer\r\n\r\n"},
        {"line feed after a double-byte character", SHIFT_JIS, "\x95\x5C\n", L"\u8868\r\n"},
        {"carriage return kept, as text mode keeps it", WESTERN, "a\r\nb", L"a\r\r\nb"},
        {"prompt", WESTERN, "\nRename?", L"\r\nRename?"},
        {"lead byte without its second", SHIFT_JIS, "ab\x81", std::nullopt},
        {"lead byte before a byte that ends no character", SHIFT_JIS, "\x81\x7F", std::nullopt},
        {"empty", WESTERN, "", L""},
    };
    for (const ConsoleTextCase& c : cases) {
        EXPECT_EQ(platform::windows::console_characters(c.text, c.code_page), c.characters) << c.label;
    }
}

// Show that what the tool writes reaches a console as the characters that
// its bytes spell, a path with its control bytes shown as "?" (the line, its
// prompt and the hint after a wrong answer alike), and that a text without
// characters has none, so that its bytes go instead.
TEST(ConsoleWrite, GivesAConsoleCharactersAndBytesOnlyForWhatDoesNotConvert) {
    struct Case {
        const char* label;
        unsigned code_page;
        std::string text;
        bool path;
        std::optional<std::wstring> characters;
    };
    const std::vector<Case> cases = {
        {"banner", WESTERN, "Renamer\n\n", false, L"Renamer\r\n\r\n"},
        {"path with a control byte", WESTERN, "C:\\Ren\xE9\x1B.mgx", true, L"C:\\Ren\u00E9?.mgx"},
        {"arrow", WESTERN, std::string(mgx::ARROW), false, L"->"},
        {"prompt", WESTERN, std::string(mgx::PROMPT), false, L"\r\nRename?"},
        {"hint", WESTERN, std::string(mgx::ANSWER_HINT), false, L"1 (yes), 2(no)\r\n"},
        {"path of a double-byte character", SHIFT_JIS, "d\\\x95\x5C.mgx", true, L"d\\\u8868.mgx"},
        {"text ending in a lead byte", SHIFT_JIS, "ab\x81\n", false, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::string shown = c.path ? platform::host::shown_on_terminal(c.text) : c.text;
        EXPECT_EQ(platform::windows::console_characters(shown, c.code_page), c.characters) << c.label;
    }
}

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
        EXPECT_EQ(mgx::compose_name(unit::players_without_team(c.names)), std::optional<std::string>(c.expected))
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

// x.mgxz and x.mgx~ have generated short names ending in ".MGX", which a
// search for "*.mgx" would match: the listing gives every entry's long name,
// and only the long ones ending in ".mgx" are recorded games.
TEST(ListDirectory, GivesEveryLongNameAndNoShortName) {
    TempFolder folder;
    for (const char* name : {"b.mgx", "A.MGX", "c.Mgx", "x.mgxz", "x.mgx~", "notes.txt", "mgx", "rec.mgx.bak"}) {
        write_text(folder / name, "data");
    }
    fs::create_directory(folder.path / "sub.mgx");

    std::optional<std::vector<std::string>> names = platform::list_directory(folder / "");

    ASSERT_TRUE(names.has_value());
    EXPECT_EQ(*names, (std::vector<std::string>{"A.MGX", "b.mgx", "c.Mgx", "mgx", "notes.txt", "rec.mgx.bak", "sub.mgx",
                                                "x.mgxz", "x.mgx~"}));
    std::erase_if(*names, [](const std::string& name) { return !mgx::is_record_name(name); });
    EXPECT_EQ(*names, (std::vector<std::string>{"A.MGX", "b.mgx", "c.Mgx", "sub.mgx"}));
}

TEST(ListDirectory, TakesThePrefixWithEitherSeparatorAndRelativeToTheCurrentDirectory) {
    TempFolder folder;
    fs::create_directory(folder.path / "sub");
    write_text(folder / "sub\\r1.mgx", "data");
    fs::path before = fs::current_path();
    fs::current_path(folder.path);

    std::optional<std::vector<std::string>> back_slash = platform::list_directory("sub\\");
    std::optional<std::vector<std::string>> slash = platform::list_directory("sub/");
    std::optional<std::vector<std::string>> current = platform::list_directory("");

    fs::current_path(before);
    const std::vector<std::string> expected = {"r1.mgx"};
    EXPECT_EQ(back_slash, expected);
    EXPECT_EQ(slash, expected);
    EXPECT_EQ(current, std::vector<std::string>{"sub"});
}

TEST(ListDirectory, IsEmptyForAnEmptyFolderAndHasNoResultWhenItCannotStart) {
    TempFolder folder;
    fs::create_directory(folder.path / "empty");
    write_text(folder / "notes.txt", "data");

    EXPECT_EQ(platform::list_directory(folder / "empty\\"), std::vector<std::string>{});
    EXPECT_EQ(platform::list_directory(folder / "missing\\"), std::nullopt);
    EXPECT_EQ(platform::list_directory(folder / "notes.txt\\"), std::nullopt) << "a file, not a folder";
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
    TempFolder folder;
    write_text(folder / "A.mgx", "data");
    const std::wstring other = (folder.path / (std::wstring(MACRON_A) + L".mgx")).wstring();
    HANDLE created = CreateFileW(other.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(created, INVALID_HANDLE_VALUE);
    CloseHandle(created);

    EXPECT_EQ(platform::list_directory(folder / ""), std::vector<std::string>{"A.mgx"});
}

TEST(WideNames, ACurrentDirectoryWithoutAnExactNarrowFormIsRefused) {
    skip_when_every_name_converts();
    TempFolder folder;
    const fs::path inside = folder.path / MACRON_A;
    fs::create_directory(inside);
    fs::create_directory(folder.path / "A");
    fs::path before = fs::current_path();
    ASSERT_TRUE(SetCurrentDirectoryW(inside.wstring().c_str()));
    std::optional<std::string> refused = platform::current_directory();
    ASSERT_TRUE(SetCurrentDirectoryW((folder.path / "A").wstring().c_str()));
    std::optional<std::string> plain = platform::current_directory();
    fs::current_path(before);

    EXPECT_EQ(refused, std::nullopt);
    EXPECT_EQ(plain, folder / "A");
}

// A recording open in the tool: other programs may still rename it and
// delete it, and it still reads.
TEST(OpenRecord, LetsOthersRenameAndDeleteTheFileWhileItIsOpen) {
    TempFolder folder;
    write_text(folder / "moved.mgx", "12345");
    write_text(folder / "deleted.mgx", "67890");
    std::optional<platform::OpenedFile> moved =
        platform::open_record((folder / "moved.mgx").c_str(), platform::Access::read_write);
    std::optional<platform::OpenedFile> deleted =
        platform::open_record((folder / "deleted.mgx").c_str(), platform::Access::read_write);
    ASSERT_TRUE(moved.has_value());
    ASSERT_TRUE(deleted.has_value());

    EXPECT_TRUE(
        MoveFileExW((folder.path / "moved.mgx").wstring().c_str(), (folder.path / "new.mgx").wstring().c_str(), 0));
    EXPECT_TRUE(DeleteFileW((folder.path / "deleted.mgx").wstring().c_str()));
    char bytes[8] = {};
    EXPECT_EQ(std::fread(bytes, 1, sizeof bytes, moved->file.get()), 5u);
    EXPECT_EQ(std::string(bytes), "12345");
    moved.reset();
    deleted.reset();

    EXPECT_EQ(read_text(folder / "new.mgx"), "12345");
    EXPECT_FALSE(fs::exists(folder.path / "deleted.mgx"));
    EXPECT_FALSE(fs::exists(folder.path / "moved.mgx"));
}

// Another program holding the file for deletion, sharing everything: the
// recording can be opened only by sharing deletion too.
TEST(OpenRecord, OpensAFileThatAnotherHandleHoldsForDeletion) {
    TempFolder folder;
    write_text(folder / "rec.mgx", "12345");
    HANDLE other = CreateFileW((folder.path / "rec.mgx").wstring().c_str(), GENERIC_READ | DELETE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);

    std::optional<platform::OpenedFile> opened =
        platform::open_record((folder / "rec.mgx").c_str(), platform::Access::read_write);
    CloseHandle(other);

    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(opened->size, 5u);
}

TEST(ProbeEntry, FindsFilesAndFoldersByTheirExactNameAndNeverByPattern) {
    TempFolder folder;
    write_text(folder / "Ann_vs_Bob.mgx", "data");
    fs::create_directory(folder.path / "taken.mgx");

    using platform::Entry;
    EXPECT_EQ(platform::probe_entry((folder / "Ann_vs_Bob.mgx").c_str()).entry, Entry::present);
    EXPECT_EQ(platform::probe_entry((folder / "taken.mgx").c_str()).entry, Entry::present);
    EXPECT_EQ(platform::probe_entry((folder / "ANN_VS_BOB.MGX").c_str()).entry, Entry::present)
        << "the file system ignores case";
    EXPECT_EQ(platform::probe_entry((folder / "Cid.mgx").c_str()).entry, Entry::absent);
    EXPECT_EQ(platform::probe_entry((folder / "missing\\Ann_vs_Bob.mgx").c_str()).entry, Entry::absent);
    // Wildcards are refused as names, never matched against the entries.
    EXPECT_EQ(platform::probe_entry((folder / "Ann_vs_Bo?.mgx").c_str()).entry, Entry::unknown);
    EXPECT_EQ(platform::probe_entry((folder / "*.mgx").c_str()).entry, Entry::unknown);
    EXPECT_EQ(platform::probe_entry((folder / "Ann*").c_str()).entry, Entry::unknown);
    EXPECT_EQ(platform::probe_entry((folder / std::string(300, 'n')).c_str()).entry, Entry::too_long);
}

struct ComponentCase {
    const char* label;
    std::string fits;      // a path below the folder whose longest part is 255 units
    std::string too_long;  // the same with a part of 256
};

// Entries made by a test whose paths pass what std::filesystem takes here,
// removed through the wide calls, the last made first, before their folder.
struct LongEntries {
    LongEntries() = default;
    ~LongEntries() {
        for (auto path = paths.rbegin(); path != paths.rend(); ++path) {
            if (DeleteFileW(path->c_str()) == 0) {
                RemoveDirectoryW(path->c_str());
            }
        }
    }
    LongEntries(const LongEntries&) = delete;
    LongEntries& operator=(const LongEntries&) = delete;
    std::vector<std::wstring> paths;
};

// Show that a part of a path of 255 UTF-16 units, the most a name of an
// entry holds, is tested, created, renamed to and opened, as a file's name
// and as a folder's, and that a part of 256 is too long to test or to be
// renamed to. The names are ASCII, so that the Linux file system under wine,
// which counts the bytes of UTF-8, holds them too. Their paths pass MAX_PATH,
// which Windows itself refuses to a program not made aware of long paths.
TEST(ComponentLimit, TakesTwoHundredAndFiftyFiveUnitsAndRefusesOneMore) {
    const std::vector<ComponentCase> cases = {
        {"a file's name", std::string(251, 'n') + ".mgx", std::string(252, 'n') + ".mgx"},
        {"a folder's name", std::string(255, 'd') + "\\rec.mgx", std::string(256, 'd') + "\\rec.mgx"},
    };
    for (const ComponentCase& c : cases) {
        TempFolder folder;
        LongEntries made;
        write_text(folder / "rec.mgx", "game");
        const std::string fits = folder / c.fits;
        const std::string too_long = folder / c.too_long;
        const fs::path fits_parent = fs::path(fits).parent_path();
        if (fits_parent != folder.path) {
            made.paths.push_back(fits_parent.wstring());
            if (CreateDirectoryW(fits_parent.wstring().c_str(), nullptr) == 0) {
                GTEST_SKIP() << "this host refuses a path of " << fits_parent.wstring().size() << " units";
            }
        }
        made.paths.push_back(fs::path(fits).wstring());

        EXPECT_EQ(platform::probe_entry(fits.c_str()).entry, platform::Entry::absent) << c.label;
        EXPECT_EQ(platform::rename_no_replace((folder / "rec.mgx").c_str(), fits.c_str()), platform::RenameEnd::renamed)
            << c.label;
        EXPECT_EQ(platform::probe_entry(fits.c_str()).entry, platform::Entry::present) << c.label;
        EXPECT_EQ(platform::list_directory(fits_parent.string() + "\\"),
                  std::vector<std::string>{fs::path(fits).filename().string()})
            << c.label;
        std::optional<platform::OpenedFile> opened = platform::open_record(fits.c_str(), platform::Access::read_write);
        EXPECT_TRUE(opened.has_value() && opened->size == 4u) << c.label;
        opened.reset();

        EXPECT_EQ(platform::probe_entry(too_long.c_str()).entry, platform::Entry::too_long) << c.label;
        EXPECT_NE(platform::rename_no_replace(fits.c_str(), too_long.c_str()), platform::RenameEnd::renamed) << c.label;
        EXPECT_EQ(platform::probe_entry(fits.c_str()).entry, platform::Entry::present) << c.label << ", after";
    }
}

TEST(OpenRecord, OpensARegularFileForReadingAndGivesItsSize) {
    TempFolder folder;
    write_text(folder / "rec.mgx", "12345");

    std::optional<platform::OpenedFile> opened =
        platform::open_record((folder / "rec.mgx").c_str(), platform::Access::read_write);

    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(opened->size, 5u);
    char bytes[8] = {};
    EXPECT_EQ(std::fread(bytes, 1, sizeof bytes, opened->file.get()), 5u);
    EXPECT_EQ(std::string(bytes), "12345");
}

TEST(OpenRecord, RefusesWhatIsNoRegularFile) {
    TempFolder folder;
    fs::create_directory(folder.path / "dir.mgx");
    const std::vector<std::string> refused = {
        folder / "dir.mgx", folder / "missing.mgx", "NUL", "CON", "\\\\.\\NUL",
    };
    for (const std::string& path : refused) {
        EXPECT_FALSE(platform::open_record(path.c_str(), platform::Access::read_write).has_value()) << path;
    }
}

// A named pipe's server, waiting for a client: it sees one connect when
// anything opens the pipe's path.
struct PipeServer {
    explicit PipeServer(const std::wstring& pipe_name)
        : server(CreateNamedPipeW(pipe_name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED, PIPE_TYPE_BYTE, 1, 0, 0,
                                  0, nullptr)),
          connected(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
        waiting.hEvent = connected;
        listening = server != INVALID_HANDLE_VALUE && connected != nullptr && ConnectNamedPipe(server, &waiting) == 0 &&
                    GetLastError() == ERROR_IO_PENDING;
    }
    ~PipeServer() {
        if (server != INVALID_HANDLE_VALUE) {
            CancelIo(server);
            CloseHandle(server);
        }
        if (connected != nullptr) {
            CloseHandle(connected);
        }
    }
    PipeServer(const PipeServer&) = delete;
    PipeServer& operator=(const PipeServer&) = delete;
    bool client_connected(DWORD wait_ms) const { return WaitForSingleObject(connected, wait_ms) == WAIT_OBJECT_0; }

    HANDLE server;
    HANDLE connected;
    OVERLAPPED waiting{};
    bool listening = false;
};

std::wstring unique_pipe_name() {
    static unsigned counter = 0;
    return L"mgxrename-unit-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter);
}

// Show that a device is refused without being opened: a pipe server whose
// path is given in each spelling of the device namespace sees no client,
// while opening that path itself is seen at once.
TEST(OpenRecord, NeverOpensADevice) {
    const std::vector<std::wstring> spellings = {L"\\\\.\\pipe\\", L"//./pipe/", L"\\\\.\\PIPE\\", L"\\\\?\\pipe\\"};
    for (const std::wstring& spelling : spellings) {
        const std::wstring path = spelling + unique_pipe_name();
        const std::string narrow(path.begin(), path.end());  // ASCII
        PipeServer pipe(L"\\\\.\\pipe\\" + path.substr(spelling.size()));
        ASSERT_TRUE(pipe.listening) << narrow;

        EXPECT_FALSE(platform::open_record(narrow.c_str(), platform::Access::read_write).has_value()) << narrow;
        if (pipe.client_connected(0)) {
            ADD_FAILURE() << "opened " << narrow;
            continue;  // the pipe's one instance is taken
        }
        HANDLE client = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(client, INVALID_HANDLE_VALUE) << narrow;
        CloseHandle(client);
        EXPECT_TRUE(pipe.client_connected(5000)) << "a client of " << narrow << " was not seen";
    }
}

struct DevicePathCase {
    const char* path;
    bool device;
};

// Show that a path naming a device, by a reserved name anywhere Windows reads
// one or through the device namespace, is told apart from a file's before
// anything is opened, and that paths of files, of drives and of shares are
// not.
TEST(OpenRecord, TellsDevicesFromTheirPathBeforeOpening) {
    const DevicePathCase cases[] = {
        {"COM1", true},
        {"lpt3", true},
        {"games\\nul.mgx", true},
        {"games\\COM1.mgx", true},
        {"CON .txt", true},
        {"C:\\games\\aux.mgx", true},
        {"\\\\.\\PhysicalDrive0", true},
        {"\\\\.\\pipe\\mgx", true},
        {"//./COM1", true},
        {"\\\\?\\COM1", true},
        {"\\\\?\\GLOBALROOT\\Device\\Null", true},
        {"rec.mgx", false},
        {"games\\nulx.mgx", false},
        {"games\\xnul.mgx", false},
        {"C:\\games\\COM10.mgx", false},
        {"\\\\?\\C:\\games\\rec.mgx", false},
        {"\\\\?\\UNC\\host\\share\\rec.mgx", false},
        {"\\\\host\\share\\rec.mgx", false},
    };
    for (const DevicePathCase& c : cases) {
        const std::optional<std::wstring> wide = platform::windows::to_wide(c.path);
        EXPECT_EQ(!wide || platform::windows::names_device(*wide), c.device) << c.path;
    }
}

TEST(OpenRecord, RefusesAReadOnlyFile) {
    TempFolder folder;
    const std::string path = folder / "locked.mgx";
    write_text(path, "12345");
    ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
    if (std::FILE* probe = std::fopen(path.c_str(), "r+b")) {
        std::fclose(probe);
        GTEST_SKIP() << "this host lets the user write read-only files (wine run as root)";
    }

    EXPECT_FALSE(platform::open_record(path.c_str(), platform::Access::read_write).has_value());
}

TEST(RenameNoReplace, MovesToAFreeNameAndNeverReplacesAnEntry) {
    TempFolder folder;
    write_text(folder / "rec.mgx", "game");
    write_text(folder / "other.mgx", "other");
    write_text(folder / "Ann_vs_Bob.mgx", "taken");
    fs::create_directory(folder.path / "dir.mgx");

    using platform::RenameEnd;
    EXPECT_EQ(platform::rename_no_replace((folder / "rec.mgx").c_str(), (folder / "Ann_vs_Bob.mgx").c_str()),
              RenameEnd::target_exists);
    EXPECT_EQ(platform::rename_no_replace((folder / "rec.mgx").c_str(), (folder / "dir.mgx").c_str()),
              RenameEnd::target_exists);
    EXPECT_EQ(platform::rename_no_replace((folder / "missing.mgx").c_str(), (folder / "free.mgx").c_str()),
              RenameEnd::failed);
    EXPECT_EQ(read_text(folder / "rec.mgx"), "game");
    EXPECT_EQ(read_text(folder / "Ann_vs_Bob.mgx"), "taken");
    EXPECT_TRUE(fs::is_directory(folder.path / "dir.mgx"));

    EXPECT_EQ(platform::rename_no_replace((folder / "rec.mgx").c_str(), (folder / "Ann_vs_Bob(1).mgx").c_str()),
              RenameEnd::renamed);
    EXPECT_EQ(read_text(folder / "Ann_vs_Bob(1).mgx"), "game");
    EXPECT_FALSE(fs::exists(folder.path / "rec.mgx"));
    EXPECT_EQ(read_text(folder / "other.mgx"), "other");
}

// A folder below `base` whose full path is exactly `length` bytes long,
// made of parts of at most 62 bytes.
std::string folder_of_length(const std::string& base, std::size_t length) {
    std::string path = base;
    while (path.size() < length) {
        std::size_t left = length - path.size();
        std::size_t part = left > 63 ? 60 : left - 1;
        path.push_back('\\');
        path.append(part, 'd');
        CreateDirectoryA(path.c_str(), nullptr);
    }
    return path;
}

// The host gives the current directory whatever its length; the run lists
// none past 255 bytes (the end-to-end tests hold that).
TEST(CurrentDirectory, GivesTheDirectoryWhateverItsLength) {
    TempFolder folder;
    fs::path before = fs::current_path();
    const std::string base = folder.path.string();
    ASSERT_LT(base.size(), 200u);

    const std::string fits = folder_of_length(base, 255);
    ASSERT_EQ(fits.size(), 255u);
    ASSERT_TRUE(SetCurrentDirectoryA(fits.c_str()));
    std::optional<std::string> at_limit = platform::current_directory();

    const std::string too_long = folder_of_length(fits, 257);
    ASSERT_EQ(too_long.size(), 257u);
    ASSERT_TRUE(SetCurrentDirectoryA(too_long.c_str()));
    std::optional<std::string> beyond = platform::current_directory();

    fs::current_path(before);
    EXPECT_EQ(at_limit, fits);
    EXPECT_EQ(beyond, too_long);
}

}  // namespace
