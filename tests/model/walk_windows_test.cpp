// The directory walk against the plain model on the Windows host, over the
// state that only it gives: a game whose generated short (8.3) name is the
// name that other games compose. The drawn states stay on POSIX hosts: they
// hold names and paths up to the POSIX limits on purpose, past the 260
// characters that Windows paths take without the long-path prefix.
#include "console_words.h"
#include "differential.h"
#include "temp_dir.h"
#include "walk_folder.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace {

namespace fs = std::filesystem;
using test_support::Side;

// The short name that the file system gave the entry, as its own name;
// empty when it gave none.
std::string short_name_of(const fs::path& path) {
    char shortened[MAX_PATH];
    const DWORD size = GetShortPathNameA(path.string().c_str(), shortened, sizeof shortened);
    if (size == 0 || size >= sizeof shortened) {
        return {};
    }
    return fs::path(std::string(shortened, size)).filename().string();
}

// Show that a game whose short name is another game's composed name gives
// the walk what it gives one game at a time: a.mgx finds its name taken by
// rec_20241103_201512.mgx's short name, and once that game is renamed
// after its own players, z.mgx of the same player takes the freed name.
TEST(WalkAgainstPlainModelWindows, AShortNameThatOtherGamesCompose) {
    fixture::TempDir root;
    const fs::path dir = root.path / "games";
    const std::string recording = "rec_20241103_201512.mgx";
    const std::vector<Side> ann_bob = {{"Ann", 2}, {"Bob", 3}};
    fs::create_directory(dir);
    fixture::write_file((dir / recording).string(), test_support::recorded_game(ann_bob, 1));
    const std::string alias = short_name_of(dir / recording);
    fs::remove_all(dir);
    const std::size_t dot = alias.rfind('.');
    if (alias.find('~') == std::string::npos || dot == std::string::npos) {
        GTEST_SKIP() << "this file system gives " << recording << " no generated short name (\"" << alias << "\")";
    }
    const std::string player = alias.substr(0, dot);  // a player named as the short name's stem
    model::FolderState state;
    state.entries = {model::game_entry(recording, ann_bob, 1), model::game_entry("a.mgx", {{player, 1}}, 2),
                     model::game_entry("z.mgx", {{player, 1}}, 3)};
    const model::TwoRuns plain = model::run_twice(dir, state, model::model_runner());
    const std::string prefix = dir.string() + "/";
    EXPECT_NE(plain.first.find(test_support::renamed_line(prefix + "a.mgx", prefix + player + "(1).mgx")),
              std::string::npos)
        << "a.mgx found its name free: the short name stood in no one's way\n"
        << plain.first;
    EXPECT_NE(plain.first.find(test_support::renamed_line(prefix + "z.mgx", prefix + player + ".mgx")),
              std::string::npos)
        << plain.first;
    for (unsigned workers : {1u, 4u}) {
        const std::string differences =
            model::differences(model::run_twice(dir, state, model::walk_runner(workers)), plain);
        EXPECT_TRUE(differences.empty()) << workers << " workers\n" << differences << model::describe(state);
    }
}

}  // namespace
