// Generated folders for the tests of the directory walk: a deterministic mix
// of recorded games that are intact, damaged, hostile, unopenable, too long
// to rename, named alike and already named, and the means to run the walk
// over one and see everything it did.
#pragma once

#include "driver/driver.h"

#include "entries.h"
#include "games.h"
#include "recording_writer.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace walk_test {

namespace fs = std::filesystem;
using fixture::Bytes;
using test_support::cut_game;
using test_support::header_length_only;
using test_support::recorded_game;
using test_support::Side;

// Writes the portable part of the mix into `dir`, the same for the same
// seed: every host can hold these entries under these names.
inline void write_mixed_folder(const fs::path& dir, std::uint32_t seed, int games) {
    std::mt19937 random(seed);
    const std::vector<std::vector<Side>> matches = {
        {{"Ann", 2}, {"Bob", 3}},
        {{"Cid", 2}, {"Dee", 2}, {"Eve", 3}},
        {{"Fay", 1}, {"Gus", 1}},
        {{"H/i:j", 2}, {"K*l?m", 3}},                              // bytes that no file name may hold
        {{std::string(140, 'x'), 2}, {std::string(140, 'y'), 3}},  // a name past the limit
    };
    for (int i = 0; i < games; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "r%03d.mgx", i);
        const std::vector<Side>& match = matches[random() % matches.size()];
        Bytes bytes;
        switch (random() % 8) {
            case 0:
                bytes = cut_game(match, 20 + random() % 200);  // damaged: the stream cut short
                break;
            case 1:
                bytes = header_length_only(static_cast<std::uint32_t>(random() % 8), random() % 12);  // hostile
                break;
            case 2:
                bytes = header_length_only(0xFFFFFFF0u, 64);  // claims more than the file holds
                break;
            default:
                bytes = recorded_game(match, static_cast<unsigned>(i));
                break;
        }
        fixture::write_file((dir / name).string(), bytes);
    }
    // Already named, and numbered names taken before the run.
    fixture::write_file((dir / "Ann_vs_Bob.mgx").string(), recorded_game({{"Ann", 2}, {"Bob", 3}}, 1000));
    fixture::write_file((dir / "Ann_vs_Bob(2).mgx").string(), recorded_game({{"Ann", 2}, {"Bob", 3}}, 1001));
    fixture::write_file((dir / "Fay_vs_Gus(1).mgx").string(), recorded_game({{"Cid", 2}, {"Dee", 3}}, 1002));
    fixture::write_file((dir / "UPPER.MGX").string(), recorded_game({{"Fay", 1}, {"Gus", 1}}, 1003));
    fixture::write_file((dir / "empty.mgx").string(), Bytes{});
    fs::create_directory(dir / "folder.mgx");  // cannot be opened as a file
    fixture::write_file((dir / "other.txt").string(), recorded_game({{"Ann", 2}, {"Bob", 3}}, 1004));  // not listed
}

// What a run did: the console bytes and every entry left, as
// test_support::entries_of shows it.
struct WalkResult {
    std::string console;
    std::map<std::string, std::string> entries;
};

// Runs the directory walk over `dir` with `workers` (0: each file examined
// on the calling thread at its turn, no worker at all), through `services`.
inline WalkResult run_walk(const fs::path& dir, unsigned workers, const mgx::Services& services = {}) {
    std::string argument = dir.string() + "/*";
    ::testing::internal::CaptureStdout();
    mgx::process_directory(argument, workers, services);
    std::fflush(stdout);
    WalkResult result;
    result.console = ::testing::internal::GetCapturedStdout();
    result.entries = test_support::entries_of(dir);
    return result;
}

// Runs the walk over `dir` as run_walk does, the folder made afresh and
// filled by `write` (with whatever else must come before the walk), then
// removed, so that the next walk meets the same folder written again.
inline WalkResult walk_afresh(const fs::path& dir, unsigned workers, const std::function<void(const fs::path&)>& write,
                              const mgx::Services& services = {}) {
    fs::create_directory(dir);
    write(dir);
    WalkResult result = run_walk(dir, workers, services);
    fs::remove_all(dir);
    return result;
}

}  // namespace walk_test
