#include "differential.h"

#include "driver/turn_check.h"
#include "other_program.h"
#include "plain_model.h"
#include "rename/record_name.h"
#include "test_host.h"
#include "walk_folder.h"

namespace model {

namespace {

namespace fs = std::filesystem;

// Where two console texts part, with some bytes of each from there.
std::string where_they_part(const std::string& tool, const std::string& plain) {
    std::size_t at = 0;
    while (at < tool.size() && at < plain.size() && tool[at] == plain[at]) {
        ++at;
    }
    const std::size_t from = at > 80 ? at - 80 : 0;
    return "at byte " + std::to_string(at) + "\n    tool:  ..." + tool.substr(from, 240) + "\n    model: ..." +
           plain.substr(from, 240) + "\n";
}

std::string entries_differing(const std::map<std::string, std::string>& tool,
                              const std::map<std::string, std::string>& plain) {
    std::string text;
    for (const auto& [name, content] : tool) {
        auto other = plain.find(name);
        if (other == plain.end()) {
            text += "    only after the tool: " + name + "\n";
        } else if (other->second != content) {
            text += "    other content: " + name + "\n";
        }
    }
    for (const auto& [name, content] : plain) {
        if (tool.count(name) == 0) {
            text += "    only after the model: " + name + "\n";
        }
    }
    return text;
}

}  // namespace

Runner walk_runner(unsigned workers) {
    return [workers](const std::string& argument, const test_support::TestHost& host) {
        ::testing::internal::CaptureStdout();
        mgx::process_directory(argument, workers, host.services);
        std::fflush(stdout);
        return ::testing::internal::GetCapturedStdout();
    };
}

Runner model_runner() {
    return [](const std::string& argument, const test_support::TestHost& host) {
        return run_directory(argument, host.operations);
    };
}

void remove_folder(const fs::path& dir) {
    for (int tries = 1; tries < 5; ++tries) {
        std::error_code left;
        fs::remove_all(dir, left);
        if (!left) {
            return;
        }
    }
    fs::remove_all(dir);
}

TwoRuns run_twice(const fs::path& dir, const FolderState& state, const Runner& run) {
    remove_folder(dir);
    fs::create_directory(dir);
    write_folder(dir, state);
    const std::string argument = dir.string() + "/*";
    TwoRuns runs;
    {
        OtherProgramAtWork other(dir, state.change);
        runs.first = run(argument, other.host);
        runs.other_program = other.account();
    }
    const test_support::TestHost alone;
    runs.second = run(argument, alone);
    runs.entries = test_support::entries_of(dir);
    return runs;
}

std::string differences(const TwoRuns& tool, const TwoRuns& plain) {
    std::string text;
    if (tool.first != plain.first) {
        text += "  first run's console differs " + where_they_part(tool.first, plain.first);
    }
    if (tool.second != plain.second) {
        text += "  second run's console differs " + where_they_part(tool.second, plain.second);
    }
    if (tool.other_program != plain.other_program) {
        text += "  the other program did otherwise:\n    tool:  " + tool.other_program +
                "\n    model: " + plain.other_program + "\n";
    }
    if (tool.entries != plain.entries) {
        text += "  the folder differs afterwards:\n" + entries_differing(tool.entries, plain.entries);
    }
    return text;
}

// The turns at which a walk with `workers` threads, which checks a game up
// to check_window games before its turn, may have met a change made right
// before it checked the changed game: the game's own and the window's
// turns before it.
std::vector<int> turns_of_the_change(const FolderState& state, unsigned workers) {
    std::vector<std::string> listed;
    for (const DrawnEntry& entry : state.entries) {
        if (mgx::is_record_name(entry.name)) {
            listed.push_back(entry.name);
        }
    }
    std::sort(listed.begin(), listed.end());
    const auto own = std::find(listed.begin(), listed.end(), state.change->name);
    if (own == listed.end()) {
        return {};
    }
    const auto at = static_cast<int>(own - listed.begin());
    std::vector<int> turns;
    for (int turn = std::max(0, at - static_cast<int>(mgx::check_window(workers)) + 1); turn <= at; ++turn) {
        turns.push_back(turn);
    }
    return turns;
}

// Whether another entry of the folder reads the file that a change to a
// content changes: a link to it, or the entry itself a link. The walk may
// then read the file through the other entry while the rewrite is under way
// (as one game at a time may), which no one turn of the model gives.
bool content_read_through_links(const FolderState& state) {
    for (const DrawnEntry& entry : state.entries) {
        if ((entry.kind == EntryKind::link && entry.link_target == state.change->name) ||
            (entry.name == state.change->name && entry.kind != EntryKind::file)) {
            return true;
        }
    }
    return false;
}

SeedCompared compare_seed(const std::filesystem::path& dir, std::uint32_t seed, const DrawRules& rules,
                          unsigned workers) {
    FolderState state = draw_folder(seed, rules);
    if (state.change && changes_content(state.change->kind) && content_read_through_links(state)) {
        state.change.reset();
    }
    const TwoRuns plain = run_twice(dir, state, model_runner());
    SeedCompared compared;
    compared.change = state.change ? std::optional(state.change->kind) : std::nullopt;
    compared.other_program_acted = !plain.other_program.empty();
    const TwoRuns tool = run_twice(dir, state, walk_runner(workers));
    std::string found = differences(tool, plain);
    if (!found.empty() && state.change && changes_content(state.change->kind)) {
        // The walk is one game at a time with the change made at one of the
        // turns at which it may have checked the changed game.
        for (int turn : turns_of_the_change(state, workers)) {
            FolderState at_turn = state;
            at_turn.change->at_turn = turn;
            if (differences(tool, run_twice(dir, at_turn, model_runner())).empty()) {
                found.clear();
                break;
            }
        }
    }
    if (!found.empty()) {
        compared.differences = "seed " + std::to_string(seed) + " differs (" + std::to_string(workers) + " workers)\n" +
                               found + "  the folder drawn:\n" + describe(state);
    }
    return compared;
}

}  // namespace model
