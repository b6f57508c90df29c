// Directory runs of the library for the tests of the name memory: folders of
// small recorded games built in code, a run of the whole tool over them with
// its output and its count of existence tests, and the folder afterwards.
#pragma once

#include "test_host.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace unit {

// Writes a recorded game of `first` (team 1) against `second` (team 2) at
// `path`, marked with `label` so that it can be found again under any name.
void write_game(const std::string& path, const std::string& first, const std::string& second, const std::string& label);

// The same game written at `count` paths folder/<stem>NNNN.mgx, each marked
// with its own NNNN; fast enough for thousands.
void write_games(const std::filesystem::path& folder, const std::string& stem, int count, const std::string& first,
                 const std::string& second);

// The label of the recorded game at `path`, "directory" for a directory,
// "other" for anything else that is there.
std::string label_at(const std::string& path);

// The folder's path with the host's separator after it, as the tool forms
// its paths in a directory run.
std::string prefix_of(const std::filesystem::path& folder);

struct RunResult {
    std::string printed;      // what followed the banner
    std::uint64_t tests = 0;  // tests of names during the run: existence tests and renames tried
};

// Runs the tool in directory mode over `folder`, as `mgxrename <folder>/*`,
// through `host`.
RunResult run_directory(const std::filesystem::path& folder, test_support::TestHost& host);

// The same through a host that only counts the tests.
RunResult run_directory(const std::filesystem::path& folder);

// Each "*.mgx" entry of the folder, by name, with its label.
std::map<std::string, std::string> labels_in(const std::filesystem::path& folder);

}  // namespace unit
