// Directory runs on the Windows host, where names that differ only in letter
// case are one entry: a rename that frees a name frees every spelling of it.
// And a rename that fails because the source is in use.
#include "platform/platform.h"
#include "rename/name_memory.h"
#include "rename/record_name.h"

#include "cases.h"
#include "console_words.h"
#include "directory_run.h"
#include "temp_dir.h"
#include "windows_unit.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using test_support::PrintTo;
using test_support::renamed_line;
using windows_unit::SHIFT_JIS;
using windows_unit::SIMPLIFIED_CHINESE;
using windows_unit::WESTERN;

// Letters of the ANSI code page, in capital and small form, for the code
// pages the tests know.
struct CodePageLetters {
    const char* label;
    std::string capital;
    std::string small;
    std::string later_name;  // a name listed after any name that starts with `small`
};

// The Cyrillic letters of the double-byte code pages: in 932 the second byte
// of the capital A is "@" and that of the small a "p", ASCII that a name's
// spelling key must not keep.
std::vector<CodePageLetters> letters_of(unsigned code_page) {
    if (code_page == WESTERN) {
        return {{"E with acute", "\xC9", "\xE9", "\xFA.mgx"}};  // then u with acute
    }
    if (code_page == SHIFT_JIS) {
        return {{"full-width A", "\x82\x60", "\x82\x81", "\x83\x41.mgx"},  // then katakana a
                {"Cyrillic A", "\x84\x40", "\x84\x70", "\x88\x9F.mgx"}};   // then a kanji
    }
    if (code_page == SIMPLIFIED_CHINESE) {
        return {{"full-width A", "\xA3\xC1", "\xA3\xE1", "\xB0\xA1.mgx"},  // then a hanzi
                {"Cyrillic A", "\xA7\xA1", "\xA7\xD1", "\xB0\xA1.mgx"}};   // then the same hanzi
    }
    return {};
}

struct CaseFoldCase {
    const char* name;
    std::string first_player;  // the game's player, spelled as its header holds it
    std::string file_name;     // the same name as the file bears it, in other letter case
    std::string later_name;    // a second game of the same players, listed after it
};

// Show that a game under another spelling of its composed name finds itself
// taken, and that its rename frees that name for every spelling: the next
// game takes the composed name as it stands.
void expect_every_spelling_freed(const CaseFoldCase& c) {
    fixture::TempDir dir;
    const std::string p = unit::prefix_of(dir.path);
    unit::write_game(p + c.file_name, c.first_player, "Bob", "g1");
    unit::write_game(p + c.later_name, c.first_player, "Bob", "g2");
    const std::string plain = c.first_player + "_vs_Bob.mgx";
    const std::string numbered = c.first_player + "_vs_Bob(1).mgx";
    unit::RunResult run = unit::run_directory(dir.path);
    EXPECT_EQ(run.printed, renamed_line(p + c.file_name, p + numbered) + renamed_line(p + c.later_name, p + plain));
    std::map<std::string, std::string> expected = {{numbered, "g1"}, {plain, "g2"}};
    EXPECT_EQ(unit::labels_in(dir.path), expected);
    EXPECT_EQ(run.tests, 4u) << "three renames tried, one name tested";
}

class DirectoryRunLetterCase : public ::testing::TestWithParam<CaseFoldCase> {};

TEST_P(DirectoryRunLetterCase, ARenameFreesEverySpellingOfTheName) { expect_every_spelling_freed(GetParam()); }

INSTANTIATE_TEST_SUITE_P(NameMemory, DirectoryRunLetterCase,
                         ::testing::Values(CaseFoldCase{"ascii_letters", "Ann", "ann_vs_bob.mgx", "zz.mgx"},
                                           CaseFoldCase{"ascii_letters_and_extension", "Ann", "ANN_VS_BOB.MGX",
                                                        "zz.mgx"}),
                         test_support::CaseName{});

// The same for letters of the ANSI code page that have two cases.
TEST(DirectoryRunLetterCaseAnsi, ARenameFreesEverySpellingOfTheName) {
    const unsigned code_page = GetACP();
    const std::vector<CodePageLetters> letters = letters_of(code_page);
    if (letters.empty()) {
        GTEST_SKIP() << "no letters known for the ANSI code page " << code_page;
    }
    std::printf("ANSI code page %u\n", code_page);
    for (const CodePageLetters& pair : letters) {
        SCOPED_TRACE(pair.label);
        expect_every_spelling_freed(
            {"ansi_letter", pair.capital + "mile", pair.small + "mile_vs_Bob.mgx", pair.later_name});
    }
}

// Show that the spelling key puts together every spelling of a name that
// this host's file systems may take for it, the code page's letters and the
// second bytes of its double-byte characters included.
TEST(SpellingKey, PutsEverySpellingOfANameTogether) {
    EXPECT_EQ(mgx::spelling_key("C:\\g\\Ann_vs_Bob.mgx"), mgx::spelling_key("c:\\G\\ANN_VS_BOB.MGX"));
    EXPECT_NE(mgx::spelling_key("C:\\g\\Ann_vs_Bob.mgx"), mgx::spelling_key("C:\\g\\Ann_vs_Bob(1).mgx"));
    for (const CodePageLetters& letters : letters_of(GetACP())) {
        EXPECT_EQ(mgx::spelling_key(letters.capital + "x"), mgx::spelling_key(letters.small + "X")) << letters.label;
    }
    if (GetACP() == SHIFT_JIS) {
        // Cyrillic capital and small A: second bytes "@" and "p".
        EXPECT_EQ(mgx::spelling_key("\x84\x40_vs_B.mgx"), mgx::spelling_key("\x84\x70_vs_b.mgx"));
    }
}

struct KeyCase {
    const char* label;
    std::string name;
    std::string key;
};

// Show that the spelling key leaves out both bytes of each double-byte
// character of the system code page, here 932: in Shift-JIS the second
// byte of the Cyrillic capital A is "@" and of its small form "p", so that
// keeping either would part two spellings that a file system takes for one;
// that of the capital Yeru is a back-slash, of the capital hard sign "[".
TEST(SpellingKeyInCodePage, LeavesOutBothBytesOfEachDoubleByteCharacter) {
    if (GetACP() != SHIFT_JIS) {
        GTEST_SKIP() << "the system code page is " << GetACP() << "; this runs under 932 (LC_ALL=ja_JP.UTF-8)";
    }
    const std::vector<KeyCase> cases = {
        {"capital A, second byte @", "\x84\x40_vs_B.mgx", "__."},
        {"small a, second byte p", "\x84\x70_vs_b.mgx", "__."},
        {"second byte of a back-slash's value", "\x84\x5C(2).mgx", "(2)."},
        {"second byte of a bracket's value", "\x84\x5B(1)", "(1)"},
        {"single-byte katakana is one byte", "\xB1(1)", "(1)"},
        {"lead byte last", "a(1)\x84", "(1)"},
    };
    for (const KeyCase& c : cases) {
        EXPECT_EQ(mgx::spelling_key(c.name), c.key) << c.label;
    }
}

struct OpenHandle {
    explicit OpenHandle(const std::string& path)
        : handle(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    ~OpenHandle() {
        if (handle != INVALID_HANDLE_VALUE) {
            CloseHandle(handle);
        }
    }
    OpenHandle(const OpenHandle&) = delete;
    OpenHandle& operator=(const OpenHandle&) = delete;
    HANDLE handle;
};

// Show that a rename that fails (its source held open by another program
// that does not share deletion) teaches the run nothing: the chosen name,
// still free, goes to the next game.
TEST(DirectoryRunFailedRenameWindows, TeachesNothing) {
    fixture::TempDir dir;
    const std::string p = unit::prefix_of(dir.path);
    fs::create_directory(p + "Ann_vs_Bob.mgx");
    unit::write_game(p + "g1.mgx", "Ann", "Bob", "g1");
    unit::write_game(p + "g2.mgx", "Ann", "Bob", "g2");
    unit::RunResult run;
    {
        OpenHandle in_use(p + "g1.mgx");
        ASSERT_NE(in_use.handle, INVALID_HANDLE_VALUE);
        run = unit::run_directory(dir.path);
    }
    EXPECT_EQ(run.printed, test_support::corrupt_line(p + "Ann_vs_Bob.mgx") +
                               test_support::failed_line(p + "g1.mgx", p + "Ann_vs_Bob(1).mgx") +
                               renamed_line(p + "g2.mgx", p + "Ann_vs_Bob(1).mgx"));
    std::map<std::string, std::string> expected = {
        {"Ann_vs_Bob.mgx", "directory"}, {"Ann_vs_Bob(1).mgx", "g2"}, {"g1.mgx", "g1"}};
    EXPECT_EQ(unit::labels_in(dir.path), expected);
}

}  // namespace
