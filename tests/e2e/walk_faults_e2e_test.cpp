// Directory mode with its workers short of memory: the real executable run
// under limits on its address space, from too little for any worker to
// start up to enough for all of them.
#include "games.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <map>

namespace {

namespace fs = std::filesystem;

constexpr char BANNER[] = "Tarvessa Game Records Renamer written by Orlentz\n\n";
constexpr char CORRUPT[] = "corrupt file(";
// Some 25 times the header buffer of one game.
constexpr std::size_t PLENTY_MIB = 256;

// Show that under every limit each game either gets its corrupt line and
// keeps its name, or its usual line and its new name, in listing order, and
// that the run ends with status 0; and that with many times the memory that
// one game at a time needs, workers short of memory for their own buffers
// (threads reserve address space of their own) still leave every game
// renamed, as one at a time would.
TEST(WalkShortOfMemory, EachGameCorruptOrRenamedInOrder) {
    const std::vector<std::pair<std::string, std::string>> games = {
        {"a.mgx", "Ann"}, {"b.mgx", "Bea"}, {"c.mgx", "Cid"}, {"d.mgx", "Dee"},
        {"e.mgx", "Eve"}, {"f.mgx", "Fay"}, {"g.mgx", "Gus"}, {"h.mgx", "Hal"}};
    int limits_run = 0;
    for (std::size_t mib : {12u, 16u, 20u, 24u, 32u, 40u, 48u, 64u, 96u, 256u}) {
        e2e::TempDir dir;
        std::map<std::string, std::string> contents;
        for (const auto& [name, player] : games) {
            fixture::Bytes bytes = e2e::game({{player, 2}, {"Zoe", 3}});
            e2e::write(dir.path / name, bytes);
            contents[name] = std::string(bytes.begin(), bytes.end());
        }
        e2e::RunResult run = e2e::run_tool_with_memory_limit({"./*"}, dir.path, mib << 20);
        if (run.output.rfind(e2e::console(BANNER), 0) != 0) {
            continue;  // the tool cannot start within this limit here
        }
        ++limits_run;
        EXPECT_EQ(run.status, 0) << mib << " MiB";
        std::string expected = BANNER;
        std::map<std::string, std::string> expected_entries;
        std::size_t at = expected.size();
        for (const auto& [name, player] : games) {
            const std::string start = "./" + name + "->";
            const std::string renamed = player + "_vs_Zoe.mgx";
            bool corrupt = run.output.compare(at + start.size(), sizeof CORRUPT - 1, CORRUPT) == 0;
            EXPECT_FALSE(corrupt && mib >= PLENTY_MIB) << name << " with " << mib << " MiB";
            std::string line = start + (corrupt ? std::string(CORRUPT) : "./" + renamed + "\n");
            expected += line;
            at += line.size();
            expected_entries[corrupt ? name : renamed] = contents[name];
        }
        EXPECT_EQ(run.output, e2e::console(expected)) << mib << " MiB";
        std::map<std::string, std::string> entries;
        for (const std::string& name : e2e::entry_names(dir.path)) {
            entries[name] = e2e::file_content(dir.path / name);
        }
        EXPECT_EQ(entries, expected_entries) << mib << " MiB";
    }
    if (limits_run == 0) {
        GTEST_SKIP()
            << "the tool cannot start within any of the limits here (sanitizer builds reserve more address space)";
    }
}

}  // namespace
