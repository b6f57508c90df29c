// Another machine on a network share: while the directory walk renames the
// games in the share's folder as this machine sees it, another program acts
// on the same folder where the server keeps it (MGXRENAME_FS_SERVED names
// it; without it the test skips), behind the client's caches: it creates
// the name a game is about to be given, removes a name found taken, writes
// another game over one read ahead, and renames a game away. Nothing may be
// replaced or lost, every line printed must be true of the folder left, and
// a game's name may depart from one game at a time only as what the other
// machine did was not yet seen: a higher number, or the players of the game
// it replaced.
#include "console_words.h"
#include "differential.h"
#include "games.h"
#include "real_file_system.h"
#include "recording_writer.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using filesystems::RealFileSystem;
using test_support::Side;

std::optional<fs::path> served_folder() {
    const char* folder = std::getenv("MGXRENAME_FS_SERVED");
    if (folder == nullptr || *folder == '\0') {
        return std::nullopt;
    }
    return fs::path(folder);
}

std::string bytes_text(const fixture::Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

// Every file of the folder, by name, with its content.
std::map<std::string, std::string> contents_of(const fs::path& folder) {
    std::map<std::string, std::string> contents;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        contents[entry.path().filename().string()] = fixture::read_text(entry.path());
    }
    return contents;
}

// One game's line: its source, the name it was given or tried, and whether
// the rename failed; `to` is empty for a line that ends otherwise.
struct Line {
    std::string from;
    std::string to;
    bool failed = false;
    std::string text;
};

// The lines of a run over the folder of `prefix`. A line that ends at its
// arrow ends without a newline, so that the next source follows it.
std::vector<Line> lines_of(const std::string& printed, const std::string& prefix) {
    std::vector<Line> lines;
    std::istringstream in(printed);
    std::string text;
    while (std::getline(in, text)) {
        if (!lines.empty() && text + "\n" == test_support::RENAME_FAILED) {
            lines.back().failed = true;
            continue;
        }
        while (text.rfind(prefix, 0) == 0) {
            const std::size_t arrow = text.find("->");
            if (arrow == std::string::npos) {
                break;
            }
            Line line{text.substr(prefix.size(), arrow - prefix.size()), {}, false, text.substr(0, arrow + 2)};
            std::string rest = text.substr(arrow + 2);
            text.clear();
            if (rest.rfind(prefix, 0) == 0 && rest.find("->") != std::string::npos) {
                text = rest;  // the next line's source
            } else {
                if (rest.rfind(prefix, 0) == 0) {
                    line.to = rest.substr(prefix.size());
                }
                line.text += rest;
            }
            lines.push_back(line);
        }
    }
    return lines;
}

// Whether `name` is the composed `stem`.mgx or one of its numbered forms.
bool named_after(const std::string& name, const std::string& stem) {
    if (name == stem + ".mgx") {
        return true;
    }
    return name.rfind(stem + "(", 0) == 0 && name.size() > stem.size() + 6 &&
           name.compare(name.size() - 5, 5, ").mgx") == 0;
}

const std::vector<Side> ANN_BOB = {{"Ann", 2}, {"Bob", 3}};
const std::vector<Side> CID_DEE = {{"Cid", 2}, {"Dee", 3}};
const std::vector<Side> GUS_HAL = {{"Gus", 2}, {"Hal", 3}};
constexpr char CREATED[] = "written by another machine";

// Show that another machine creating a chosen name, removing a taken one,
// rewriting a game read ahead and renaming one away, on the server's side
// while the walk renames on the client's, never has a file replaced or
// lost, that every line printed is true, and that each game is named after
// its players, old or new, numbered from its plain name upward.
TEST_F(RealFileSystem, AnotherMachineOnTheServedFolderLosesNothing) {
    const std::optional<fs::path> served_root = served_folder();
    if (!served_root) {
        GTEST_SKIP() << "MGXRENAME_FS_SERVED names no served folder";
    }
    const fs::path served = *served_root / dir.filename();
    model::remove_folder(dir);
    fs::create_directory(dir);
    std::map<std::string, std::string> games;  // each game's content, by its first name
    for (int i = 0; i < 12; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "g%02d.mgx", i);
        const fixture::Bytes bytes = test_support::recorded_game(i < 7 ? ANN_BOB : CID_DEE, static_cast<unsigned>(i));
        fixture::write_file((dir / name).string(), bytes);
        games[name] = bytes_text(bytes);
    }
    fixture::write_file((dir / "Ann_vs_Bob(2).mgx").string(), fixture::Bytes(40, 'n'));
    const std::string rewritten = bytes_text(test_support::recorded_game(GUS_HAL, 99u));

    // What the other machine does, each once, at the rename of the game
    // named first, on the served folder.
    std::map<std::string, std::string> done;
    test_support::TestHost host;
    host.before_rename = [&](const char* from, const char* to) {
        const std::string game = fs::path(from).filename().string();
        if (game == "g00.mgx" && done.count("create") == 0) {
            done["create"] = fs::path(to).filename().string();
            fixture::write_text(served / fs::path(to).filename(), CREATED);
        } else if (game == "g04.mgx" && done.count("remove") == 0) {
            done["remove"] = "Ann_vs_Bob(2).mgx";
            fs::remove(served / "Ann_vs_Bob(2).mgx");
        } else if (game == "g07.mgx" && done.count("rewrite") == 0) {
            done["rewrite"] = "g10.mgx";
            fixture::write_text(served / "g10.mgx", rewritten);
        } else if (game == "g08.mgx" && done.count("rename away") == 0) {
            done["rename away"] = "g11.mgx";
            fs::rename(served / "g11.mgx", served / "g11.kept");
        }
    };
    const std::string printed = model::walk_runner(4)(dir.string() + "/*", host);
    ASSERT_EQ(done.size(), 4u) << printed;
    const std::map<std::string, std::string> left = contents_of(served);

    // Nothing replaced or lost: every content is there once, the other
    // machine's changes made.
    std::multiset<std::string> expected;
    for (const auto& [name, content] : games) {
        expected.insert(name == "g10.mgx" ? rewritten : content);
    }
    expected.insert(CREATED);
    std::multiset<std::string> found;
    for (const auto& [name, content] : left) {
        found.insert(content);
    }
    EXPECT_TRUE(found == expected) << printed;
    EXPECT_EQ(left.count("g11.kept"), 1u) << printed;
    ASSERT_EQ(left.count(done["create"]), 1u) << printed;
    EXPECT_EQ(left.at(done["create"]), CREATED) << printed;

    // Every line true: a game said renamed is there under its new name and
    // gone from its old one; a game whose rename failed kept its name,
    // unless the other machine renamed it away; each named after its
    // players, old or new.
    const std::vector<Line> lines = lines_of(printed, dir.string() + "/");
    for (const auto& game : games) {
        const std::string& name = game.first;
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [&name](const Line& line) { return line.from == name; }), 1)
            << name << "\n"
            << printed;
    }
    for (const Line& line : lines) {
        const bool moved_away = line.from == "g11.mgx";
        if (!line.to.empty() && !line.failed) {
            ASSERT_EQ(left.count(line.to), 1u) << line.text << "\n" << printed;
            const std::string& content = left.at(line.to);
            EXPECT_TRUE(content == games[line.from] || (line.from == "g10.mgx" && content == rewritten)) << line.text;
            EXPECT_EQ(left.count(line.from), 0u) << line.text;
        } else if (line.failed && !moved_away) {
            EXPECT_EQ(left.count(line.from), 1u) << line.text;
        }
        if (!line.to.empty()) {
            const bool of_ann_bob = named_after(line.to, "Ann_vs_Bob");
            const bool of_cid_dee = named_after(line.to, "Cid_vs_Dee");
            const bool of_gus_hal = named_after(line.to, "Gus_vs_Hal");
            const bool first_seven = line.from < "g07.mgx";
            EXPECT_TRUE(first_seven ? of_ann_bob : (of_cid_dee || (line.from == "g10.mgx" && of_gus_hal))) << line.text;
        }
    }
    std::string seen;
    for (const Line& line : lines) {
        if (line.from == "g00.mgx" || line.from == "g10.mgx" || line.from == "g11.mgx") {
            std::string shown = line.text;
            for (std::size_t at = shown.find(dir.string() + "/"); at != std::string::npos;
                 at = shown.find(dir.string() + "/")) {
                shown.erase(at, dir.string().size() + 1);
            }
            seen += " " + shown + (line.failed ? " (rename failed)" : "");
        }
    }
    std::printf("[ machine  ] chosen name created: %s; taken name removed: %s;%s\n", done["create"].c_str(),
                left.count("Ann_vs_Bob(2).mgx") != 0 ? "taken again" : "not taken again", seen.c_str());
}

}  // namespace
