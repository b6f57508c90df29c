// What only a tool built for Windows does: drives and back-slashes in the
// argument, wildcards left to the tool, 8.3 short names kept out of the
// listing, names that differ only in letter case, a double-byte system code
// page. Run when the tests drive the Windows executable
// (MGXRENAME_TEST_HOST=windows); skipped otherwise.
#include "games.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <locale.h>

namespace {

namespace fs = std::filesystem;

using e2e::BANNER;

// A recorded game of Ann against Bob, each without a team: Ann_vs_Bob.mgx.
void write_game(const fs::path& path) { e2e::write(path, e2e::game({{"Ann", 1}, {"Bob", 1}})); }

class WindowsHost : public ::testing::Test {
protected:
    void SetUp() override {
        if (e2e::tool_host() != e2e::Host::windows) {
            GTEST_SKIP() << "the tool under test is not built for Windows (MGXRENAME_TEST_HOST=windows)";
        }
    }
    e2e::TempDir dir;
};

TEST_F(WindowsHost, ArgumentWithAWildcardReachesTheToolUnexpanded) {
    // Expanded by the start-up, "*.mgx" would become "rec.mgx" and ask.
    write_game(dir.path / "rec.mgx");

    e2e::RunResult run = e2e::run_tool({"*.mgx"}, dir.path);

    const std::string prefix = e2e::cwd_prefix(dir.path);
    EXPECT_EQ(run.output, e2e::console(BANNER + prefix + "rec.mgx->" + prefix + "Ann_vs_Bob.mgx\n"));
    EXPECT_EQ(e2e::entry_names(dir.path), (std::set<std::string>{"Ann_vs_Bob.mgx"}));
    EXPECT_EQ(run.status, 0);
}

TEST_F(WindowsHost, ListingLeavesOutNamesThatMatchOnlyByTheirShortName) {
    // x.mgxz and x.mgx~ get short names ending in ".MGX", which "*.mgx" matches.
    write_game(dir.path / "x.mgxz");
    write_game(dir.path / "x.mgx~");

    e2e::RunResult run = e2e::run_tool({"*"}, dir.path);

    EXPECT_EQ(run.output, e2e::console(BANNER));
    EXPECT_EQ(e2e::entry_names(dir.path), (std::set<std::string>{"x.mgxz", "x.mgx~"}));
}

struct ArgumentCase {
    const char* label;
    std::string argument;
    std::string input;
    std::string shown_source;  // the source path as the tool prints it
    std::string shown_target;
    std::string line_end;
};

TEST_F(WindowsHost, KeepsTheDriveAndTheSeparatorsOfTheArgument) {
    const std::string absolute = e2e::host_path(dir.path);
    const std::vector<ArgumentCase> cases = {
        {"back-slash, directory mode", "sub\\*", "", "sub\\rec.mgx", "sub\\Ann_vs_Bob.mgx", "\n"},
        {"back-slash, one file", "sub\\rec.mgx", "1\n", "sub\\rec.mgx", "sub\\Ann_vs_Bob.mgx", "\nRename?"},
        {"mixed separators", "sub/..\\sub\\*", "", "sub/..\\sub\\rec.mgx", "sub/..\\sub\\Ann_vs_Bob.mgx", "\n"},
        {"absolute with drive", absolute + "\\sub\\*", "", absolute + "\\sub\\rec.mgx",
         absolute + "\\sub\\Ann_vs_Bob.mgx", "\n"},
        {"drive-relative, one file", "Z:sub\\rec.mgx", "1\n", "Z:sub\\rec.mgx", "Z:sub\\Ann_vs_Bob.mgx", "\nRename?"},
    };
    const fs::path sub = dir.path / "sub";
    for (const ArgumentCase& c : cases) {
        fs::remove_all(sub);
        fs::create_directory(sub);
        write_game(sub / "rec.mgx");

        e2e::RunResult run = e2e::run_tool({c.argument}, dir.path, c.input);

        EXPECT_EQ(run.output, e2e::console(BANNER + c.shown_source + "->" + c.shown_target + c.line_end)) << c.label;
        EXPECT_EQ(e2e::entry_names(sub), (std::set<std::string>{"Ann_vs_Bob.mgx"})) << c.label;
    }
}

TEST_F(WindowsHost, DriveAloneListsTheCurrentDirectoryOfThatDrive) {
    // The current directory is on Z:, so "Z:*" lists it: prefix "Z:".
    write_game(dir.path / "rec.mgx");

    e2e::RunResult run = e2e::run_tool({"Z:*"}, dir.path);

    EXPECT_EQ(run.output, e2e::console(BANNER + "Z:rec.mgx->Z:Ann_vs_Bob.mgx\n"));
    EXPECT_EQ(e2e::entry_names(dir.path), (std::set<std::string>{"Ann_vs_Bob.mgx"}));
}

TEST_F(WindowsHost, QuestionMarkInOneFileIsNoWildcard) {
    // r?.mgx would match r1.mgx as a pattern; as a name it names nothing.
    ASSERT_FALSE(e2e::names_may_hold_wildcards());
    write_game(dir.path / "r1.mgx");

    e2e::RunResult run = e2e::run_tool({"r?.mgx"}, dir.path, "1\n");

    EXPECT_EQ(run.output, e2e::console(BANNER + "r?.mgx->corrupt file("));
    EXPECT_EQ(e2e::entry_names(dir.path), (std::set<std::string>{"r1.mgx"}));
}

TEST_F(WindowsHost, NameDifferingOnlyInLetterCaseFindsItselfTaken) {
    ASSERT_TRUE(e2e::names_ignore_case());
    write_game(dir.path / "ann_vs_bob.mgx");

    e2e::RunResult run = e2e::run_tool({"*"}, dir.path);

    const std::string prefix = e2e::cwd_prefix(dir.path);
    EXPECT_EQ(run.output, e2e::console(BANNER + prefix + "ann_vs_bob.mgx->" + prefix + "Ann_vs_Bob(1).mgx\n"));
    EXPECT_EQ(e2e::entry_names(dir.path), (std::set<std::string>{"Ann_vs_Bob(1).mgx"}));
}

// Sets an environment variable for the runs of one test, then restores it.
struct ScopedEnvironment {
    ScopedEnvironment(const char* variable, const char* value) : name(variable) {
        if (const char* old = std::getenv(name)) {
            previous = old;
        }
        setenv(name, value, 1);
    }
    ~ScopedEnvironment() {
        if (previous) {
            setenv(name, previous->c_str(), 1);
        } else {
            unsetenv(name);
        }
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
    const char* name;
    std::optional<std::string> previous;
};

TEST_F(WindowsHost, SecondByteOfADoubleByteCharacterIsNoSeparator) {
    // Under a Japanese locale wine's system code page is Shift-JIS, where the
    // file name "\u8868.mgx" is the bytes 95 5C 2E 6D 67 78: the 5C is the
    // second half of a character, not a back-slash before the name.
    // Wine reads the name from this machine in the locale's character set,
    // so the locale must exist here (localedef -i ja_JP -f UTF-8 ja_JP.UTF-8).
    locale_t available = newlocale(LC_ALL_MASK, "ja_JP.UTF-8", nullptr);
    if (available == nullptr) {
        GTEST_SKIP() << "no ja_JP.UTF-8 locale on this machine";
    }
    freelocale(available);
    ScopedEnvironment japanese("LC_ALL", "ja_JP.UTF-8");
    write_game(dir.path / "\u8868.mgx");

    e2e::RunResult run = e2e::run_tool({"\u8868.mgx"}, dir.path, "1\n");

    EXPECT_EQ(run.output, e2e::console(BANNER + "\x95\x5C.mgx->Ann_vs_Bob.mgx\nRename?"));
    EXPECT_EQ(e2e::entry_names(dir.path), (std::set<std::string>{"Ann_vs_Bob.mgx"}));
}

}  // namespace
