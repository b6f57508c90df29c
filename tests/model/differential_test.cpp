// The directory walk, with many workers and its name memory, against the
// plain model, over folder states drawn from seeds: the console bytes of
// two runs in a row, the names left on disk and their contents must be the
// same. A difference names its seed, which draws the same state again.
// The seeds run from a base: MGXRENAME_MODEL_SEED_BASE where it is set (the
// test command sets it for each run, tests/model/soak.sh for each of its
// runs), else one drawn from the clock, so that each run compares other
// states; every block prints its base, and a difference says how to run its
// block again.
#include "differential.h"
#include "console_words.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t SEEDS_PER_BLOCK = 50;
constexpr std::uint32_t BLOCKS = 10;
constexpr unsigned WORKER_COUNTS[] = {2, 4, 8, 12, 16};

// A multiple of the seeds of one run, low enough that the last seed drawn
// from it fits.
constexpr std::uint32_t BASES = 8'000'000;

std::uint32_t seed_base() {
    static const std::uint32_t base = [] {
        if (const char* set = std::getenv("MGXRENAME_MODEL_SEED_BASE")) {
            return static_cast<std::uint32_t>(std::strtoul(set, nullptr, 10));
        }
        const auto seconds =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
        return static_cast<std::uint32_t>(seconds % BASES) * SEEDS_PER_BLOCK * BLOCKS;
    }();
    return base;
}

// How to run the block of `seed` again, for a failure message.
std::string block_again(std::uint32_t seed) {
    const std::uint32_t block = (seed - seed_base()) / SEEDS_PER_BLOCK;
    return "  seed base " + std::to_string(seed_base()) + ", block " + std::to_string(block) +
           ": MGXRENAME_MODEL_SEED_BASE=" + std::to_string(seed_base()) + " model_tests --gtest_filter='SeedBlocks/*/" +
           std::to_string(block) + "' runs it again\n";
}

// Compares the walk and the model on the state of one seed; the state is
// drawn at the folder's own path, so that the length limits fall alike.
model::SeedCompared compare_seed(const fs::path& dir, std::uint32_t seed) {
    model::DrawRules rules;
    rules.prefix_size = dir.string().size() + 1;
    model::SeedCompared compared =
        model::compare_seed(dir, seed, rules, WORKER_COUNTS[seed % std::size(WORKER_COUNTS)]);
    EXPECT_TRUE(compared.differences.empty()) << compared.differences << block_again(seed);
    return compared;
}

class WalkAgainstPlainModel : public ::testing::TestWithParam<std::uint32_t> {};

// Show that, for every drawn folder state and worker count, the walk prints
// and renames byte for byte as one game at a time with the plain search.
// The kinds of change compared are tallied on one line for the soak.
TEST_P(WalkAgainstPlainModel, SameConsoleNamesAndContents) {
    fixture::TempDir root;
    const fs::path dir = root.path / "games";
    const std::uint32_t first = seed_base() + GetParam() * SEEDS_PER_BLOCK;
    std::printf("[ seeds    ] %u to %u, from the base %u (MGXRENAME_MODEL_SEED_BASE)\n", first,
                first + SEEDS_PER_BLOCK - 1, seed_base());
    std::map<model::ChangeKind, int> changes;
    for (std::uint32_t seed = first; seed < first + SEEDS_PER_BLOCK; ++seed) {
        if (const model::SeedCompared compared = compare_seed(dir, seed); compared.change) {
            ++changes[*compared.change];
        }
    }
    std::string tally;
    for (const auto& [kind, count] : changes) {
        tally += std::string(" ") + model::change_kind_name(kind) + "=" + std::to_string(count);
    }
    std::printf("[ changes  ]%s\n", tally.c_str());
}

INSTANTIATE_TEST_SUITE_P(SeedBlocks, WalkAgainstPlainModel, ::testing::Range(0u, BLOCKS));

// Show that the drawn states hold what the comparison is about: every
// outcome of a game's line, numbered names, names in other letter case, and
// each change of another program, over the first block's seeds.
TEST(FolderDraw, StatesHoldEveryOutcome) {
    fixture::TempDir root;
    const fs::path dir = root.path / "games";
    model::DrawRules rules;
    rules.prefix_size = dir.string().size() + 1;
    std::string printed;
    std::set<model::ChangeKind> changes;
    for (std::uint32_t seed = 0; seed < SEEDS_PER_BLOCK; ++seed) {
        const model::FolderState state = model::draw_folder(seed, rules);
        if (state.change) {
            changes.insert(state.change->kind);
        }
        printed += model::run_twice(dir, state, model::model_runner()).first;
    }
    for (model::ChangeKind kind :
         {model::ChangeKind::create_chosen, model::ChangeKind::create, model::ChangeKind::rewrite}) {
        EXPECT_EQ(changes.count(kind), 1u) << static_cast<int>(kind);
    }
    const std::vector<std::string> outcomes = {
        test_support::CORRUPT, test_support::TOO_LONG, test_support::RENAME_FAILED, "(1).mgx\n",     "(2).mgx\n",
        "ann_vs_bob.mgx\n",    "ANN_vs_BOB.mgx\n",     "Cid_Dee_vs_Eve.mgx\n",      "H#i#j_vs_K#l#m"};
    for (const std::string& expected : outcomes) {
        EXPECT_NE(printed.find(expected), std::string::npos) << expected;
    }
}

// What the other program's change did to one game at a time in a drawn
// state: the model's runs over it with and without the change.
struct ChangeSeen {
    model::TwoRuns with;
    model::TwoRuns without;
};

ChangeSeen runs_with_and_without(const fs::path& dir, const model::FolderState& state) {
    model::FolderState unchanged = state;
    unchanged.change.reset();
    return {model::run_twice(dir, state, model::model_runner()),
            model::run_twice(dir, unchanged, model::model_runner())};
}

// Whether the change acted on what one game at a time prints as its kind
// should: a rewritten game named anew, the leased game waited for at its
// turn, its holder asked for the lease and giving it back, and so printed as
// without the lease, the removed name taken by a later game.
bool altered_as_its_kind(const model::MidRunChange& change, const std::string& prefix, const ChangeSeen& seen) {
    const std::string path = prefix + change.name;
    auto shows = [](const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; };
    switch (change.kind) {
        case model::ChangeKind::lease:
            return !shows(seen.with.other_program, "was asked for the lease 0 times") &&
                   seen.with.first == seen.without.first;
        case model::ChangeKind::remove:
            return shows(seen.with.first, test_support::ARROW + path + "\n") &&
                   !shows(seen.without.first, test_support::ARROW + path + "\n");
        default:
            return seen.with.first != seen.without.first;
    }
}

// Show that the changes that keep a file's size and times (a rewrite whose
// times are put back, one through a shared mapping), the lease held from
// before the run, and the removal of a name are drawn among the seeds that
// the comparison runs, that the other program makes them, and that each
// acts on what one game at a time prints as its kind should (the lease,
// given back when asked, by leaving it as it is).
TEST(FolderDraw, QuietChangesActOnTheRun) {
    fixture::TempDir root;
    const fs::path dir = root.path / "games";
    model::DrawRules rules;
    rules.prefix_size = dir.string().size() + 1;
    const model::ChangeKind kinds[] = {model::ChangeKind::rewrite_keeping_times,
                                       model::ChangeKind::rewrite_through_mapping, model::ChangeKind::lease,
                                       model::ChangeKind::remove};
    std::map<model::ChangeKind, int> drawn;
    std::map<model::ChangeKind, int> altered;
    constexpr int ENOUGH = 3;
    for (std::uint32_t seed = 0; seed < SEEDS_PER_BLOCK * BLOCKS; ++seed) {
        const model::FolderState state = model::draw_folder(seed, rules);
        if (!state.change || std::find(std::begin(kinds), std::end(kinds), state.change->kind) == std::end(kinds) ||
            altered[state.change->kind] >= ENOUGH) {
            continue;
        }
        ++drawn[state.change->kind];
        const ChangeSeen seen = runs_with_and_without(dir, state);
        if (!seen.with.other_program.empty() && altered_as_its_kind(*state.change, dir.string() + "/", seen)) {
            ++altered[state.change->kind];
        }
    }
    for (model::ChangeKind kind : kinds) {
        EXPECT_EQ(altered[kind], ENOUGH) << "kind " << static_cast<int>(kind) << ": " << drawn[kind]
                                         << " drawn, altered the run in " << altered[kind];
    }
}

}  // namespace
