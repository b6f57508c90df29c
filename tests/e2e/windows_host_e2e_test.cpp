// What only a tool built for Windows does with its arguments and its
// directory: wildcards left to the tool, drives and back-slashes in the
// argument, 8.3 short names kept out of the listing, names that differ only
// in letter case, a short name that a rename frees, a recording held open
// by another program, and a start without standard output (windows_host.h).
#include "windows_host.h"

#include "games.h"
#include "harness.h"
#include "spawn.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

using e2e::BANNER;
using e2e::WindowsHost;
using e2e::write_game;
using e2e::write_pair;
using test_support::renamed_line;

TEST_F(WindowsHost, ArgumentWithAWildcardReachesTheToolUnexpanded) {
    // Expanded by the start-up, "*.mgx" would become "rec.mgx" and ask.
    write_game(dir.path / "rec.mgx");

    e2e::RunResult run = e2e::run_tool({"*.mgx"}, dir.path);

    const std::string prefix = e2e::cwd_prefix(dir.path);
    EXPECT_EQ(run.output, e2e::console(BANNER + renamed_line(prefix + "rec.mgx", prefix + "Ann_vs_Bob.mgx")));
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
    EXPECT_EQ(run.output, e2e::console(BANNER + renamed_line(prefix + "ann_vs_bob.mgx", prefix + "Ann_vs_Bob(1).mgx")));
    EXPECT_EQ(e2e::entry_names(dir.path), (std::set<std::string>{"Ann_vs_Bob(1).mgx"}));
}

// Show that a Windows short name that a game's rename frees is free to the
// next game, as one game at a time finds it: rec_20241103_201512.mgx also
// answers to a generated short name, under which a.mgx finds its own
// composed name taken; once that game bears its players' name, z.mgx of the
// same player as a.mgx takes the plain name.
TEST_F(WindowsHost, AShortNameThatARenameFreesIsFreeToTheNextGame) {
    const std::string recording = "rec_20241103_201512.mgx";
    write_game(dir.path / recording);
    std::vector<std::string> command = e2e::windows_helper_command();
    command.push_back("short-name");
    command.push_back(e2e::host_path(dir.path / recording));
    const std::string alias = e2e::run_command(command, dir.path).output;
    const std::size_t dot = alias.rfind('.');
    if (alias.empty() || dot == std::string::npos || alias.find('~') == std::string::npos) {
        GTEST_SKIP() << "this file system gives " << recording << " no generated short name (\"" << alias << "\")";
    }
    const std::string player = alias.substr(0, dot);  // a player named as the short name's stem
    for (const char* name : {"a.mgx", "z.mgx"}) {
        e2e::write(dir.path / name, test_support::recorded_game({{player, 1}}));
    }

    e2e::RunResult run = e2e::run_tool({"*"}, dir.path);

    const std::string prefix = e2e::cwd_prefix(dir.path);
    EXPECT_EQ(run.output, e2e::console(BANNER + renamed_line(prefix + "a.mgx", prefix + player + "(1).mgx") +
                                       renamed_line(prefix + recording, prefix + "Ann_vs_Bob.mgx") +
                                       renamed_line(prefix + "z.mgx", prefix + player + ".mgx")));
}

// Another program of the Windows host holding a file open, for reading and
// for deletion, from the moment it said "held" until release().
struct HeldOpen {
    explicit HeldOpen(const fs::path& file) {
        std::vector<std::string> argv = e2e::windows_helper_command();
        argv.push_back("hold");
        argv.push_back(e2e::host_path(file));
        int in[2];
        int out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
            return;
        }
        child = fork();
        if (child == 0) {
            dup2(in[0], STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            e2e::exec_command(argv);
        }
        close(in[0]);
        close(out[1]);
        to_child = in[1];
        from_child = out[0];
        char c = 0;
        while (read(from_child, &c, 1) == 1 && c != '\n') {
            if (c != '\r') {
                said += c;
            }
        }
    }
    ~HeldOpen() { release(); }
    HeldOpen(const HeldOpen&) = delete;
    HeldOpen& operator=(const HeldOpen&) = delete;

    // Ends the hold: the helper's input ends, and it closes the file and exits.
    void release() {
        if (to_child < 0) {
            return;
        }
        close(to_child);
        to_child = -1;
        int raw = 0;
        waitpid(child, &raw, 0);
        status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        close(from_child);
    }

    pid_t child = -1;
    int to_child = -1;
    int from_child = -1;
    std::string said;
    int status = -1;
};

TEST_F(WindowsHost, RecordingHeldOpenByAnotherProgramIsReadAndRenamed) {
    // The other program holds the file for deletion too: the tool can read
    // it only when it shares deletion itself, and rename it only because
    // the other program shares it.
    write_game(dir.path / "rec.mgx");
    HeldOpen holder(dir.path / "rec.mgx");
    ASSERT_EQ(holder.said, "held");

    e2e::RunResult run = e2e::run_tool({"*"}, dir.path);

    const std::string prefix = e2e::cwd_prefix(dir.path);
    EXPECT_EQ(run.output, e2e::console(BANNER + renamed_line(prefix + "rec.mgx", prefix + "Ann_vs_Bob.mgx")));
    EXPECT_EQ(e2e::entry_names(dir.path), (std::set<std::string>{"Ann_vs_Bob.mgx"}));
    holder.release();
    EXPECT_EQ(holder.status, 0);
}

TEST_F(WindowsHost, WithoutStandardOutputNothingIsWrittenIntoARecording) {
    // Started without any standard output handle, the runtime's descriptor
    // 1 has no file behind it; were the next file opened to take it, the
    // console text would land in one of these cut-short files (3 bytes,
    // names of varied length) while it is open.
    const std::string cut_short("\x05\x00\x00", 3);
    std::vector<std::string> cut_names;
    for (int i = 0; i < 1000; ++i) {
        const std::string number = std::to_string(i);
        cut_names.push_back("g" + std::string(static_cast<std::size_t>(i % 40), '0') + number + ".mgx");
        fixture::write_text(dir.path / cut_names.back(), cut_short);
    }
    write_pair(dir.path / "zz1.mgx", "Ann", "Bob", 1);
    write_pair(dir.path / "zz2.mgx", "Cid", "Dee", 2);
    std::vector<std::string> command = e2e::windows_helper_command();
    command.insert(command.end(), {"no-stdout", e2e::tool_host_path(), "*"});

    e2e::RunResult run = e2e::run_command(command, dir.path);

    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "");
    std::size_t changed = 0;
    for (const std::string& name : cut_names) {
        changed += e2e::file_content(dir.path / name) == cut_short ? 0 : 1;
    }
    EXPECT_EQ(changed, 0u);
    EXPECT_TRUE(fs::exists(dir.path / "Ann_vs_Bob.mgx"));
    EXPECT_TRUE(fs::exists(dir.path / "Cid_vs_Dee.mgx"));
}

}  // namespace
