/*
 * Works out what a directory run should print and leave behind, then runs the tool once and
 * compares both with what happened. The prediction starts from a snapshot of the directory, so
 * every entry, the closing intact game included, has to be written before the check begins.
 */
#include "hostile_folder.h"

#include "console_words.h"
#include "entries.h"
#include "games.h"
#include "harness.h"
#include "spawn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace e2e {

namespace {

const char NEXT_RENAMED[] = "Zed_vs_Yan.mgx";

}  // namespace

fixture::Bytes next_recording() { return test_support::recorded_game({{"Zed", 2}, {"Yan", 3}}); }

void run_and_check(const std::filesystem::path& dir, std::vector<Expected> expected) {
    expected.push_back({NEXT_NAME, Outcome::renamed, NEXT_RENAMED});
    // The expected console text is built in byte order of the names, so callers may list entries
    // in any order: directory.mgx comes before fifo.mgx even when given after it.
    std::sort(expected.begin(), expected.end(), [](const Expected& a, const Expected& b) { return a.name < b.name; });
    std::map<std::string, std::string> before = test_support::entries_of(dir);
    std::map<std::string, std::string> after = before;
    const std::string prefix = dir.string() + "/";
    std::string console = test_support::BANNER;
    for (const Expected& entry : expected) {
        const std::string source = prefix + entry.name;
        // Only a rename alters `after`; the other outcomes add their text and leave the entry
        // expected unchanged.
        switch (entry.outcome) {
            case Outcome::corrupt:
                console += test_support::corrupt_line(source);
                break;
            case Outcome::silent:
                console += test_support::silent_line(source);
                break;
            case Outcome::too_long:
                console += test_support::too_long_line(source);
                break;
            case Outcome::renamed:
                console += test_support::renamed_line(source, prefix + entry.new_name);
                // A name already present would be overwritten in the map, hiding one file; the
                // assertion returns before the tool starts.
                ASSERT_EQ(after.count(entry.new_name), 0u) << entry.new_name << " would be taken";
                after[entry.new_name] = after[entry.name];
                after.erase(entry.name);
                break;
        }
    }
    SpawnOptions options;
    options.args = {prefix + "*"};
    options.cwd = dir;
    SpawnResult result = spawn_tool(options);
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, console);
    EXPECT_EQ(test_support::entries_of(dir), after);
}

void run_file_cases(const std::vector<FileCase>& cases) {
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        write(dir.path / "a.mgx", c.bytes);
        write(dir.path / NEXT_NAME, next_recording());
        // A fatal assertion in there leaves only that call, so the remaining cases still run.
        run_and_check(dir.path, {{"a.mgx", c.outcome, c.new_name}});
    }
}

}  // namespace e2e
