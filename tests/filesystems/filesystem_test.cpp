// The tool on a real file system, held to the plain model there: each
// folder is renamed twice in a row by the executable, then written again at
// the same path of the same mount and renamed twice by the model, and the
// console bytes, the names left and their contents must be the same. The
// directory walk in this process, with many workers and another program at
// work, is held to the model there too.
//
// MGXRENAME_FS_FOLDER names an empty folder on the mounted file system
// (tests/filesystems/run.sh mounts each and sets it); without it every test
// skips. MGXRENAME_FS_SEEDS sets the drawn folders of each kind (20).
#include "differential.h"
#include "harness.h"
#include "plain_model.h"
#include "walk_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

namespace fs = std::filesystem;
using walk_test::Side;

std::optional<fs::path> mount_folder() {
    const char* folder = std::getenv("MGXRENAME_FS_FOLDER");
    if (folder == nullptr || *folder == '\0') {
        return std::nullopt;
    }
    return fs::path(folder);
}

std::uint32_t drawn_seeds() {
    const char* seeds = std::getenv("MGXRENAME_FS_SEEDS");
    return seeds != nullptr ? static_cast<std::uint32_t>(std::strtoul(seeds, nullptr, 10)) : 20;
}

// What the file system does with names, found by trying.
struct NameBehaviour {
    bool folds_case = false;  // CaseProbe and caseprobe name one entry
    bool links = false;       // a symbolic link can be made
};

NameBehaviour probe_names(const fs::path& folder) {
    NameBehaviour behaviour;
    fixture::write_text(folder / "CaseProbe", "probe");
    behaviour.folds_case = fs::exists(folder / "caseprobe");
    fs::remove(folder / "CaseProbe");
    std::error_code refused;
    fs::create_symlink("nowhere", folder / "link-probe", refused);
    behaviour.links = !refused;
    fs::remove(folder / "link-probe", refused);
    return behaviour;
}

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

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

model::DrawnEntry file(std::string name, fixture::Bytes bytes) {
    return {std::move(name), model::EntryKind::file, std::move(bytes), {}};
}

model::DrawnEntry game_file(std::string name, const std::vector<Side>& sides, unsigned variant) {
    return file(std::move(name), walk_test::game(sides, variant));
}

const std::vector<Side> ANN_BOB = {{"Ann", 2}, {"Bob", 3}};

// Intact games, three of the same players, players in other letter case,
// numbered names taken with a hole, damaged files, and where the file
// system allows them, names that differ only in letter case and links.
model::FolderState mixed_folder(const NameBehaviour& names) {
    model::FolderState state;
    state.entries = {
        game_file("g01.mgx", ANN_BOB, 1),
        game_file("g02.mgx", ANN_BOB, 2),
        game_file("g03.mgx", ANN_BOB, 3),
        game_file("g04.mgx", {{"ann", 2}, {"bob", 3}}, 4),
        game_file("g05.mgx", {{"ANN", 2}, {"BOB", 3}}, 5),
        game_file("G06.MGX", {{"Fay", 1}, {"Gus", 1}}, 6),
        game_file("Ann_vs_Bob(1).mgx", {{"Cid", 2}, {"Dee", 3}}, 7),
        file("Ann_vs_Bob(3).mgx", fixture::Bytes(40, 'n')),
        {"Ann_vs_Bob(4).mgx", model::EntryKind::directory, {}, {}},
        game_file("Cid_vs_Dee.mgx", {{"Cid", 2}, {"Dee", 3}}, 8),
        file("cut.mgx", walk_test::cut_game(ANN_BOB, 30)),
        file("empty.mgx", {}),
        file("short.mgx", walk_test::header_length_only(5, 8)),
        file("huge.mgx", walk_test::header_length_only(0xFFFFFFF0u, 64)),
    };
    if (!names.folds_case) {
        state.entries.push_back(game_file("ANN_VS_BOB.mgx", {{"Fay", 1}, {"Gus", 1}}, 9));
        state.entries.push_back(game_file("ann_vs_bob(1).mgx", ANN_BOB, 10));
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
    state.entries = {game_file("ann_vs_bob.mgx", ANN_BOB, 1), game_file("zz.mgx", ANN_BOB, 2)};
    return state;
}

struct FixedFolder {
    const char* name;
    std::function<model::FolderState(const NameBehaviour&)> state;
};

const FixedFolder FIXED_FOLDERS[] = {
    {"mixed", mixed_folder},
    {"ann_vs_bob_and_zz", freed_name_folder},
};

class RealFileSystem : public ::testing::Test {
protected:
    void SetUp() override {
        std::optional<fs::path> folder = mount_folder();
        if (!folder) {
            GTEST_SKIP() << "MGXRENAME_FS_FOLDER names no folder on a mounted file system";
        }
        dir = *folder / "games";
        names = probe_names(*folder);
        static bool shown = false;
        if (!shown) {
            shown = true;
            std::printf("[ names    ] %s: %s, %s\n", folder->c_str(),
                        names.folds_case ? "letter case ignored" : "letter case kept apart",
                        names.links ? "symbolic links" : "no symbolic links");
        }
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    model::DrawRules rules(bool other_program) const {
        model::DrawRules drawn;
        drawn.prefix_size = dir.string().size() + 1;
        drawn.links = names.links;
        drawn.names_fold_case = names.folds_case;
        drawn.other_program = other_program;
        return drawn;
    }

    fs::path dir;
    NameBehaviour names;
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
                    count_of(tool.first, ".mgx\n"), count_of(tool.first, "rename failed\n"));
        const std::string differences = model::differences(tool, plain);
        if (!differences.empty()) {
            ADD_FAILURE() << folder.name << " folder differs\n" << differences;
        }
        if (std::string(folder.name) == "ann_vs_bob_and_zz" && count_of(plain.first, "rename failed\n") == 0) {
            const std::string prefix = dir.string() + "/";
            const std::string second =
                prefix + "zz.mgx->" + prefix + (names.folds_case ? "Ann_vs_Bob.mgx\n" : "Ann_vs_Bob(1).mgx\n");
            EXPECT_NE(plain.first.find(second), std::string::npos) << plain.first;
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
// program creating and rewriting names as it goes, gives what the plain
// model gives on this file system.
TEST_F(RealFileSystem, DrawnFoldersWithAnotherProgramWalkedAsThePlainModel) {
    for (std::uint32_t seed = 0; seed < drawn_seeds(); ++seed) {
        const std::string differences = model::seed_differences(dir, seed, rules(true), 4 + 4 * (seed % 3));
        EXPECT_TRUE(differences.empty()) << differences;
    }
}

}  // namespace
