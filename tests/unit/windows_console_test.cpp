// The Windows host's console behind platform.h: only a console is taken for
// one, and it gets the characters that the bytes spell in the code page,
// each line feed as CR LF, a path with its control characters shown as "?".
#include "driver/console_line.h"
#include "platform/console_host.h"
#include "platform/platform.h"
#include "platform/windows_names.h"

#include "windows_unit.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using windows_unit::CYRILLIC;
using windows_unit::SHIFT_JIS;
using windows_unit::WESTERN;

// Show that only a console is taken for one: a pipe, a file and the null
// device (which the runtime's _isatty calls a terminal) get bytes.
TEST(ConsoleOutput, TakesOnlyAConsoleForOne) {
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    ASSERT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 0));
    fixture::TempDir folder;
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

struct CharacterCase {
    const char* label;
    unsigned code_page;
    std::string bytes;
    std::optional<char32_t> character;
};

// Show that bytes are read whole as one character of a code page, so that
// the second byte of a double-byte character is never taken for a C1
// control, and that bytes of no character, or of more than one, are none.
TEST(CharacterInCodePage, ReadsOneCharacterOfTheCodePage) {
    const std::vector<CharacterCase> cases = {
        {"byte that 1252 leaves undefined", WESTERN, "\x9D", 0x9D},
        {"euro sign", WESTERN, "\x80", 0x20AC},
        {"two characters", WESTERN, "ab", std::nullopt},
        {"0x80 of 932", SHIFT_JIS, "\x80", 0x80},
        {"double-byte character", SHIFT_JIS, "\x95\x5C", 0x8868},
        {"second byte of CSI's value", SHIFT_JIS, "\x81\x9B", 0x25CB},
        {"lead byte alone", SHIFT_JIS, "\x81", std::nullopt},
        {"CSI in UTF-8", CP_UTF8, "\xC2\x9B", 0x9B},
        {"character of two UTF-16 units", CP_UTF8, "\xF0\x9F\x98\x80", 0x1F600},
        {"UTF-8 lead byte alone", CP_UTF8, "\xC2", std::nullopt},
    };
    for (const CharacterCase& c : cases) {
        EXPECT_EQ(platform::windows::character_in(c.code_page, c.bytes), c.character) << c.label;
    }
}

// Show that a console is shown the C1 controls that code page 1252's
// undefined bytes are, as "?", and its characters otherwise as they stand.
TEST(ShownOnTerminal, HidesTheC1ControlsOfTheSystemCodePage) {
    if (GetACP() != WESTERN) {
        GTEST_SKIP() << "the system code page is " << GetACP() << " here, not 1252";
    }
    EXPECT_EQ(platform::host::shown_on_terminal("C:\\A\x9D\x90\x8DZ\x81.mgx"), "C:\\A???Z?.mgx");
    EXPECT_EQ(platform::host::shown_on_terminal("Ren\xE9_\x80\x8A.mgx"), "Ren\xE9_\x80\x8A.mgx");
}

}  // namespace
