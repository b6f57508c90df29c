// The tool on a real file system, held to the plain model there: each
// folder is renamed twice in a row by the executable, then written again at
// the same path of the same mount and renamed twice by the model, and the
// console bytes, the names left and their contents must be the same. The
// directory walk in this process, with many workers and another program at
// work, is held to the model there too (and the executable with its output
// blocked: blocked_output_test.cpp). The folder and what its file system
// does with names: real_file_system.h.
#include "differential.h"
#include "harness.h"
#include "plain_model.h"
#include "real_file_system.h"
#include "walk_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

namespace {

namespace fs = std::filesystem;
using filesystems::count_of;
using filesystems::drawn_seeds;
using filesystems::NameBehaviour;
using filesystems::RealFileSystem;
using model::file_entry;
using model::game_entry;
using test_support::Side;

// The executable, banner and all; no other program acts during its runs.
model::Runner tool_runner() {
    return [](const std::string& argument, const test_support::TestHost&) {
        return e2e::run_tool({argument}, fs::current_path()).output;
    };
}

// The model, with the banner that the executable prints first.
model::Runner model_with_banner() {
    return [](const std::string& argument, const test_support::TestHost& host) {
        return e2e::BANNER + model::run_directory(argument, host.operations);
    };
}

const std::vector<Side> ANN_BOB = {{"Ann", 2}, {"Bob", 3}};

// Intact games, three of the same players, players in other letter case,
// numbered names taken with a hole, damaged files, and where the file
// system allows them, names that differ only in letter case and links.
model::FolderState mixed_folder(const NameBehaviour& names) {
    model::FolderState state;
    state.entries = {
        game_entry("g01.mgx", ANN_BOB, 1),
        game_entry("g02.mgx", ANN_BOB, 2),
        game_entry("g03.mgx", ANN_BOB, 3),
        game_entry("g04.mgx", {{"ann", 2}, {"bob", 3}}, 4),
        game_entry("g05.mgx", {{"ANN", 2}, {"BOB", 3}}, 5),
        game_entry("G06.MGX", {{"Fay", 1}, {"Gus", 1}}, 6),
        game_entry("Ann_vs_Bob(1).mgx", {{"Cid", 2}, {"Dee", 3}}, 7),
        file_entry("Ann_vs_Bob(3).mgx", fixture::Bytes(40, 'n')),
        {"Ann_vs_Bob(4).mgx", model::EntryKind::directory, {}, {}},
        game_entry("Cid_vs_Dee.mgx", {{"Cid", 2}, {"Dee", 3}}, 8),
        file_entry("cut.mgx", test_support::cut_game(ANN_BOB, 30)),
        file_entry("empty.mgx", {}),
        file_entry("short.mgx", test_support::header_length_only(5, 8)),
        file_entry("huge.mgx", test_support::header_length_only(0xFFFFFFF0u, 64)),
    };
    if (!names.folds_case) {
        state.entries.push_back(game_entry("ANN_VS_BOB.mgx", {{"Fay", 1}, {"Gus", 1}}, 9));
        state.entries.push_back(game_entry("ann_vs_bob(1).mgx", ANN_BOB, 10));
    }
    if (names.links) {
        state.entries.push_back({"Fay_vs_Gus.mgx", model::EntryKind::dangling_link, {}, {}});
        state.entries.push_back({"link.mgx", model::EntryKind::link, {}, "g02.mgx"});
    }
    return state;
}

// Two games of Ann and Bob, the first under its own name in lower case: the
// first rename frees a name that the second then takes, where names fold.
model::FolderState freed_name_folder(const NameBehaviour&) {
    model::FolderState state;
    state.entries = {game_entry("ann_vs_bob.mgx", ANN_BOB, 1), game_entry("zz.mgx", ANN_BOB, 2)};
    return state;
}

// A game of a player named as the short name of a long name of the folder
// (rec_20241103_201512.mgx is also REC_20~1.MGX on FAT), and that file,
// damaged so that it keeps its name: where a long name answers to its short
// name, the game's name is taken, and the game takes the next number.
model::FolderState short_name_folder(const NameBehaviour&) {
    model::FolderState state;
    state.entries = {game_entry("a.mgx", {{"REC_20~1", 1}}, 1),
                     file_entry("rec_20241103_201512.mgx", fixture::Bytes(40, 'n'))};
    return state;
}

struct FixedFolder {
    const char* name;
    std::function<model::FolderState(const NameBehaviour&)> state;
};

const FixedFolder FIXED_FOLDERS[] = {
    {"mixed", mixed_folder},
    {"ann_vs_bob_and_zz", freed_name_folder},
    {"short_name", short_name_folder},
};

// Show that the executable, run twice over each fixed folder, prints and
// renames as the plain model does; and that the model takes the name that
// the first rename of the two-game folder frees where names fold.
TEST_F(RealFileSystem, FixedFoldersRenamedTwiceAsThePlainModel) {
    for (const FixedFolder& folder : FIXED_FOLDERS) {
        const model::FolderState state = folder.state(names);
        const model::TwoRuns tool = model::run_twice(dir, state, tool_runner());
        const model::TwoRuns plain = model::run_twice(dir, state, model_with_banner());
        std::printf("[ renames  ] %s: the tool chose %zu names, \"rename failed\" %zu times\n", folder.name,
                    count_of(tool.first, ".mgx\n"), count_of(tool.first, test_support::RENAME_FAILED));
        const std::string differences = model::differences(tool, plain);
        if (!differences.empty()) {
            ADD_FAILURE() << folder.name << " folder differs\n" << differences;
        }
        const std::string prefix = dir.string() + "/";
        if (std::string(folder.name) == "ann_vs_bob_and_zz" &&
            count_of(plain.first, test_support::RENAME_FAILED) == 0) {
            const std::string second = test_support::renamed_line(
                prefix + "zz.mgx", prefix + (names.folds_case ? "Ann_vs_Bob.mgx" : "Ann_vs_Bob(1).mgx"));
            // A network client may still hold the freed spelling for a
            // moment: the name counts as taken, and the next one is chosen.
            const std::string cached = test_support::renamed_line(prefix + "zz.mgx", prefix + "Ann_vs_Bob(2).mgx");
            const bool as_cached = filesystems::names_cached() && plain.first.find(cached) != std::string::npos;
            EXPECT_TRUE(plain.first.find(second) != std::string::npos || as_cached) << plain.first;
            const char* outcome = "the name freed was taken by the next game";
            if (as_cached) {
                outcome = "the name freed counted as taken (the client's cache)";
            } else if (!names.folds_case) {
                outcome = "letter case told apart, no name freed: the next game took Ann_vs_Bob(1).mgx";
            }
            std::printf("[ renames  ] %s\n", outcome);
        }
        if (std::string(folder.name) == "short_name" && names.short_names) {
            EXPECT_NE(tool.first.find(test_support::renamed_line(prefix + "a.mgx", prefix + "REC_20~1(1).mgx")),
                      std::string::npos)
                << tool.first;
        }
    }
}

// Show that the executable, run twice over drawn folders that this file
// system can hold, prints and renames as the plain model does.
TEST_F(RealFileSystem, DrawnFoldersRenamedTwiceAsThePlainModel) {
    for (std::uint32_t seed = 0; seed < drawn_seeds(); ++seed) {
        const model::FolderState state = model::draw_folder(seed, rules(false));
        const std::string differences = model::differences(model::run_twice(dir, state, tool_runner()),
                                                           model::run_twice(dir, state, model_with_banner()));
        if (!differences.empty()) {
            ADD_FAILURE() << "seed " << seed << " differs\n"
                          << differences << "  the folder drawn:\n"
                          << model::describe(state);
        }
    }
}

// Show that the walk in this process, with many workers and another
// program at work as it goes (creating, rewriting and removing names,
// holding a lease), gives what the plain model gives on this file system.
// What the other program could do here is tallied: a kind that never
// acted is one that this file system refused (a lease, a shared mapping).
TEST_F(RealFileSystem, DrawnFoldersWithAnotherProgramWalkedAsThePlainModel) {
    std::map<model::ChangeKind, std::pair<int, int>> changes;  // drawn, and acted
    for (std::uint32_t seed = 0; seed < drawn_seeds(); ++seed) {
        const model::SeedCompared compared = model::compare_seed(dir, seed, rules(true), 4 + 4 * (seed % 3));
        EXPECT_TRUE(compared.differences.empty()) << compared.differences;
        if (compared.change) {
            ++changes[*compared.change].first;
            changes[*compared.change].second += compared.other_program_acted ? 1 : 0;
        }
    }
    std::string tally;
    for (const auto& [kind, counts] : changes) {
        tally += std::string(" ") + model::change_kind_name(kind) + " " + std::to_string(counts.first) + " (" +
                 std::to_string(counts.second) + " acted)";
    }
    std::printf("[ others   ]%s\n", tally.c_str());
}

}  // namespace
