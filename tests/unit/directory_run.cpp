/*
 * Builds folders of small recorded games, runs the renamer over them inside the test process, and
 * reads the folder back. The label ties these steps together: it is written into a game's bytes,
 * so it still identifies the game after a rename. Games must be written before the run and labels
 * read after it.
 */
#include "directory_run.h"

#include "driver/driver.h"
#include "platform/platform.h"
#include "rename/record_name.h"

#include "console_words.h"
#include "games.h"
#include "recording_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>

namespace unit {

namespace {

constexpr char LABEL_MARK[] = "label:";

}  // namespace

void write_game(const std::string& path, const std::string& first, const std::string& second,
                const std::string& label) {
    fixture::write_file(path, test_support::recorded_game({{first, 2}, {second, 3}}, LABEL_MARK + label));
}

void write_games(const std::filesystem::path& folder, const std::string& stem, int count, const std::string& first,
                 const std::string& second) {
    const std::string prefix = prefix_of(folder);
    for (int i = 0; i < count; ++i) {
        char number[16];
        // Zero padding makes 7 into "0007", which serves as both name part and label; from 10000
        // on the number has five digits.
        std::snprintf(number, sizeof number, "%04d", i);
        write_game(prefix + stem + number + ".mgx", first, second, number);
    }
}

std::string label_at(const std::string& path) {
    std::error_code error;
    // With the error code a missing path does not throw; it falls through to an empty read and
    // returns "other".
    if (std::filesystem::is_directory(path, error)) {
        return "directory";
    }
    std::ifstream in(path, std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t mark = content.rfind(LABEL_MARK);
    if (mark == std::string::npos) {
        return "other";
    }
    // sizeof counts the terminating null, so 7 - 1 skips the six characters of the mark:
    // "label:0007" gives "0007".
    return content.substr(mark + sizeof LABEL_MARK - 1);
}

std::string prefix_of(const std::filesystem::path& folder) { return folder.string() + platform::DIRECTORY_SEPARATOR; }

RunResult run_directory(const std::filesystem::path& folder, test_support::TestHost& host) {
    const std::string argument = prefix_of(folder) + "*";
    const char* argv[] = {"mgxrename", argument.c_str()};
    // The host's counters carry over between runs, so only the difference belongs to this one.
    const std::uint64_t before = host.probes.load() + host.renames.load();
    ::testing::internal::CaptureStdout();
    mgx::run_renamer(2, argv, host.services);
    std::string printed = ::testing::internal::GetCapturedStdout();
    RunResult result;
    result.tests = host.probes.load() + host.renames.load() - before;
    const std::string& banner = test_support::BANNER;
    // Searching back from position 0 matches only at the very start.
    result.printed = printed.rfind(banner, 0) == 0 ? printed.substr(banner.size()) : "no banner: " + printed;
    return result;
}

RunResult run_directory(const std::filesystem::path& folder) {
    test_support::TestHost host;
    return run_directory(folder, host);
}

std::map<std::string, std::string> labels_in(const std::filesystem::path& folder) {
    std::map<std::string, std::string> labels;
    const std::string prefix = prefix_of(folder);
    // A failed listing yields an empty map, just as a folder without record names does.
    if (std::optional<std::vector<std::string>> names = platform::host_operations().list_directory(prefix)) {
        for (const std::string& name : *names) {
            if (mgx::is_record_name(name)) {
                labels[name] = label_at(prefix + name);
            }
        }
    }
    return labels;
}

}  // namespace unit
