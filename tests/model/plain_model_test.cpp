// The plain model on folders whose transcripts are known, so that the
// oracle of the differential tests is itself checked against what one game
// at a time with the full free-name search prints and does.
#include "plain_model.h"
#include "test_host.h"
#include "walk_folder.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using test_support::Side;

const std::vector<Side> ANN_BOB = {{"Ann", 2}, {"Bob", 3}};

void write_game(const fs::path& path, const std::vector<Side>& sides, unsigned variant) {
    fixture::write_file(path.string(), test_support::recorded_game(sides, variant));
}

// What another program does right before the first rename, once: takes the
// name, or takes the game away.
bool other_program_done = false;
void take_the_chosen_name(const char*, const char* to) {
    if (other_program_done) {
        return;
    }
    other_program_done = true;
    int fd = ::open(to, O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd >= 0) {
        ::close(fd);
    }
}

void remove_the_game(const char* from, const char*) {
    if (!other_program_done) {
        other_program_done = true;
        ::unlink(from);
    }
}

struct KnownFolder {
    const char* name;
    std::function<void(const fs::path&)> write;
    std::string expected;  // "@" stands for the folder's prefix
    std::set<std::string> names_after;
    void (*other_program)(const char* from, const char* to) = nullptr;
};

std::string with_prefix(std::string_view text, const std::string& prefix) {
    std::string out;
    for (char c : text) {
        if (c == '@') {
            out += prefix;
        } else {
            out += c;
        }
    }
    return out;
}

// Show that the model prints each outcome's words, tests the numbered names
// from the plain one upward through holes and entries of every kind, takes a
// name freed earlier in the run, ends at the name limit, goes on to the next
// name when another program takes the one it tries first, and says "rename
// failed" when the rename to a free name fails.
TEST(PlainModel, KnownFoldersGiveTheirTranscripts) {
    const std::string x123(123, 'x');
    const std::string x124(124, 'x');
    const std::string y124(124, 'y');
    const KnownFolder folders[] = {
        {"plain name free",
         [](const fs::path& d) { write_game(d / "g.mgx", ANN_BOB, 1); },
         "@g.mgx->@Ann_vs_Bob.mgx\n",
         {"Ann_vs_Bob.mgx"}},
        {"holes from the plain name upward",
         [](const fs::path& d) {
             fs::create_directory(d / "Ann_vs_Bob.mgx");
             fixture::write_text(d / "Ann_vs_Bob(1).mgx", "taken by a file that is no game");
             fs::create_symlink("nowhere", d / "Ann_vs_Bob(3).mgx");
             write_game(d / "g.mgx", ANN_BOB, 1);
         },
         "@Ann_vs_Bob(1).mgx->@Ann_vs_Bob(3).mgx->corrupt file(@Ann_vs_Bob.mgx->corrupt file("
         "@g.mgx->@Ann_vs_Bob(2).mgx\n",
         {"Ann_vs_Bob.mgx", "Ann_vs_Bob(1).mgx", "Ann_vs_Bob(2).mgx", "Ann_vs_Bob(3).mgx"}},
        {"names differing in letter case are other names here",
         [](const fs::path& d) {
             write_game(d / "ann_vs_bob.mgx", ANN_BOB, 1);
             write_game(d / "zz.mgx", ANN_BOB, 2);
         },
         "@ann_vs_bob.mgx->@Ann_vs_Bob.mgx\n@zz.mgx->@Ann_vs_Bob(1).mgx\n",
         {"Ann_vs_Bob.mgx", "Ann_vs_Bob(1).mgx"}},
        {"a name freed earlier in the run",
         [](const fs::path& d) {
             write_game(d / "Ann_vs_Bob.mgx", {{"Cid", 2}, {"Dee", 3}}, 1);
             write_game(d / "g.mgx", ANN_BOB, 2);
         },
         "@Ann_vs_Bob.mgx->@Cid_vs_Dee.mgx\n@g.mgx->@Ann_vs_Bob.mgx\n",
         {"Ann_vs_Bob.mgx", "Cid_vs_Dee.mgx"}},
        {"damaged and already named",
         [](const fs::path& d) {
             write_game(d / "Ann_vs_Bob.mgx", ANN_BOB, 1);
             fixture::write_file((d / "cut.mgx").string(), test_support::cut_game(ANN_BOB, 20));
             fixture::write_file((d / "empty.mgx").string(), fixture::Bytes{});
             fixture::write_file((d / "short.mgx").string(), test_support::header_length_only(3, 8));
         },
         "@Ann_vs_Bob.mgx->@cut.mgx->@empty.mgx->corrupt file(@short.mgx->corrupt file(",
         {"Ann_vs_Bob.mgx", "cut.mgx", "empty.mgx", "short.mgx"}},
        {"names at the limits: a name of 256 bytes, and one of 255 whose target passes 259",
         [x123, x124, y124](const fs::path& d) {
             write_game(d / "a.mgx", {{x124, 2}, {y124, 3}}, 1);
             write_game(d / "b.mgx", {{x123, 2}, {y124, 3}}, 2);
         },
         "@a.mgx->name too long\n@b.mgx->name too long\n",
         {"a.mgx", "b.mgx"}},
        {"another program takes the name that the rename tries first",
         [](const fs::path& d) { write_game(d / "g.mgx", ANN_BOB, 1); },
         "@g.mgx->@Ann_vs_Bob(1).mgx\n",
         {"Ann_vs_Bob.mgx", "Ann_vs_Bob(1).mgx"},
         take_the_chosen_name},
        {"another program takes the game away before its rename",
         [](const fs::path& d) { write_game(d / "g.mgx", ANN_BOB, 1); },
         "@g.mgx->@Ann_vs_Bob.mgx\nrename failed\n",
         {},
         remove_the_game},
    };
    for (const KnownFolder& folder : folders) {
        fixture::TempDir root;
        folder.write(root.path);
        test_support::TestHost host;
        other_program_done = false;
        host.before_rename = folder.other_program;
        const std::string printed = model::run_directory(root.path.string() + "/*", host.operations);
        EXPECT_EQ(printed, with_prefix(folder.expected, root.path.string() + "/")) << folder.name;
        std::set<std::string> names;
        for (const auto& [name, content] : test_support::entries_of(root.path)) {
            names.insert(name);
        }
        EXPECT_EQ(names, folder.names_after) << folder.name;
    }
}

}  // namespace
