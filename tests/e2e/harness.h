// Runs the real executable in a directory with given standard input and
// captures its standard output, for the end-to-end tests.
#pragma once

#include "temp_dir.h"

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace e2e {

struct RunResult {
    std::string output;  // standard output, byte for byte
    int status = -1;     // exit status; -1 when it did not exit normally
};

// Runs the tool with `args` in `cwd`, feeding `input` on standard input.
RunResult run_tool(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                   const std::string& input = "");

// The same with the tool's address space limited to `bytes`, so that its
// large allocations fail.
RunResult run_tool_with_memory_limit(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                                     std::size_t bytes);

using fixture::TempDir;

// Expectations that depend on the host the tool was built for all come from
// here: the line end of its console, and how it spells the current
// directory that an argument beginning with "*" stands for.
std::string console(const std::string& text);
std::string cwd_prefix(const std::filesystem::path& dir);

// The names of the entries of a directory.
std::set<std::string> entry_names(const std::filesystem::path& dir);

// The content of a file, or an empty string when it cannot be read.
std::string file_content(const std::filesystem::path& file);

}  // namespace e2e
