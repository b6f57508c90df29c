// Runs the real executable in a directory with given standard input and
// captures its standard output, for the end-to-end tests.
#pragma once

#include "child_process.h"
#include "console_words.h"
#include "entries.h"
#include "recording_writer.h"
#include "temp_dir.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

using test_support::BANNER;
using test_support::collect_child;
using test_support::entry_names;
using test_support::RunResult;

// The executable under test: MGXRENAME_TEST_EXE when set, else the one
// built with the tests.
std::string tool_path();

// The command line up to the tool's own arguments: the runner that
// MGXRENAME_TEST_RUNNER names, if any, then the tool.
std::vector<std::string> tool_command();

// Runs the tool with `args` in `cwd`, feeding `input` on standard input.
RunResult run_tool(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                   const std::string& input = "");

// Runs any command (looked up in PATH) the same way.
RunResult run_command(const std::vector<std::string>& argv, const std::filesystem::path& cwd,
                      const std::string& input = "");

// The same with the tool's address space limited to `bytes`, so that its
// large allocations fail.
RunResult run_tool_with_memory_limit(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                                     std::size_t bytes, const std::string& input = "");

using fixture::TempDir;

// Expectations that depend on the host the tool was built for all come from
// here: the line end of its console, and how it spells the current
// directory that an argument beginning with "*" stands for.
std::string console(const std::string& text);
std::string cwd_prefix(const std::filesystem::path& dir);

// The host the tool under test was built for: this POSIX host, or Windows,
// its executable run through a runner such as wine. Set by the environment:
// MGXRENAME_TEST_HOST=windows, with MGXRENAME_TEST_EXE naming the .exe and
// MGXRENAME_TEST_RUNNER the program that runs it (looked up in PATH).
enum class Host { posix, windows };
Host tool_host();

// More expectations of the host: how the tool spells an absolute path of
// this machine (under wine "/tmp/x" is "Z:\tmp\x"), whether the file system
// it sees ignores the letter case of names (so that ann.mgx stands in the
// way of Ann.mgx), whether a name may hold "?" or "*" (not on Windows,
// where a file r?.dat of this machine cannot be opened under that name),
// and the order in which a directory listing hands the given names on.
std::string host_path(const std::filesystem::path& path);
bool names_ignore_case();
bool names_may_hold_wildcards();
std::vector<std::string> listing_order(std::vector<std::string> names);

// Whether this machine has the locale `name` (such as "ja_JP.UTF-8"), which
// a test sets for the tool's runs.
bool locale_available(const char* name);

// The command that runs the helper program of the Windows build (its
// runner, then the helper): MGXRENAME_TEST_HELPER when set, else
// tests/windows_helper.exe beside the tool under test. The tool itself as
// the helper's programs spell it: its path on the Windows host.
std::vector<std::string> windows_helper_command();
std::string tool_host_path();

// The content of a file, or an empty string when it cannot be read.
std::string file_content(const std::filesystem::path& file);

// Writes the bytes to a new file at `path`, replacing any.
void write(const std::filesystem::path& path, const fixture::Bytes& bytes);

// A recorded game of a numbered folder: the name it is listed under, the
// name the tool gives it, and its content.
struct NumberedGame {
    std::string listed;
    std::string named;
    std::string content;
};

// Writes `count` recorded games r000.mgx, r001.mgx, ... into `dir`, each of
// players of its own with long names, so that the console text of a run
// over many of them passes what a pipe holds.
std::vector<NumberedGame> write_numbered_games(const std::filesystem::path& dir, int count);

// Sets an environment variable for the life of the value, then puts back
// what was there.
struct ScopedEnvironment {
    ScopedEnvironment(const char* variable, const std::string& value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
    const char* name;
    std::optional<std::string> previous;
};

}  // namespace e2e
