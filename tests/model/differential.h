// Comparing a directory run with the plain model over a drawn folder state:
// each writes the state afresh at the same path and runs twice in a row,
// the state's other program at work in the first run (other_program.h);
// then the console texts, the names left and their contents, and what the
// other program did, are compared.
#pragma once

#include "folder_draw.h"
#include "test_host.h"

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace model {

// A directory run over `argument` ("<folder>/*") through `host`, answering
// what it printed.
using Runner = std::function<std::string(const std::string& argument, const test_support::TestHost& host)>;

// The tool's directory walk in this process, with `workers` threads and
// standard output captured; the banner is not part of it.
Runner walk_runner(unsigned workers);

// The plain model, printing as the walk does: no banner.
Runner model_runner();

struct TwoRuns {
    std::string first;
    std::string second;
    std::map<std::string, std::string> entries;  // as test_support::entries_of shows them
    std::string other_program;                   // what it did in the first run (OtherProgramAtWork::account)
};

// Removes `dir` and all it holds, listing it again where entries are left:
// on an SMB share a listing read while its entries are removed can miss
// some. A folder still not empty after a few tries fails as remove_all does.
void remove_folder(const std::filesystem::path& dir);

// Writes the state into `dir` (made afresh, any old one removed) and runs
// `run` over it twice.
TwoRuns run_twice(const std::filesystem::path& dir, const FolderState& state, const Runner& run);

// What differs between two pairs of runs, for a failure message; empty
// when nothing does.
std::string differences(const TwoRuns& tool, const TwoRuns& plain);

// What comparing the walk with the model over the state of one seed found.
struct SeedCompared {
    std::string differences;           // with the seed, the worker count and the state drawn; empty when none
    std::optional<ChangeKind> change;  // the kind of the other program's change drawn, if any
    bool other_program_acted = false;  // it did something in the model's first run
};

// The walk with `workers` threads and the model, each run twice over the
// state that `seed` draws under `rules`, at `dir`.
SeedCompared compare_seed(const std::filesystem::path& dir, std::uint32_t seed, const DrawRules& rules,
                          unsigned workers);

}  // namespace model
