#include "differential.h"

#include "plain_model.h"
#include "test_host.h"
#include "walk_folder.h"

#include <string_view>

#include <fcntl.h>
#include <unistd.h>

namespace model {

namespace {

namespace fs = std::filesystem;

// The other program of a folder state, as the seam before each rename
// sees it; one run at a time.
struct OtherProgram {
    fs::path dir;
    std::optional<MidRunChange> change;
    int renames = 0;
};
OtherProgram other_program;

void write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written <= 0) {
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

void change_before_rename(const char*, const char* to) {
    if (!other_program.change || other_program.renames++ != other_program.change->at_rename) {
        return;
    }
    const MidRunChange& change = *other_program.change;
    const std::string path =
        change.kind == ChangeKind::create_chosen ? std::string(to) : (other_program.dir / change.name).string();
    // A create never replaces an entry; a rewrite keeps the file and its
    // name, as an editor saving in place does.
    const int flags = change.kind == ChangeKind::rewrite ? O_WRONLY | O_TRUNC : O_WRONLY | O_CREAT | O_EXCL;
    const int fd = ::open(path.c_str(), flags, 0644);
    if (fd < 0) {
        return;
    }
    const std::string_view bytes =
        change.kind == ChangeKind::rewrite
            ? std::string_view(reinterpret_cast<const char*>(change.bytes.data()), change.bytes.size())
            : std::string_view("created by another program");
    write_all(fd, bytes);
    ::close(fd);
}

// The other program at work for the length of one run, through the host
// the run is given.
struct OtherProgramAtWork {
    OtherProgramAtWork(const fs::path& dir, const std::optional<MidRunChange>& change) {
        other_program = {dir, change, 0};
        host.before_rename = change_before_rename;
    }
    ~OtherProgramAtWork() { other_program = {}; }
    OtherProgramAtWork(const OtherProgramAtWork&) = delete;
    OtherProgramAtWork& operator=(const OtherProgramAtWork&) = delete;
    test_support::TestHost host;
};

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

TwoRuns run_twice(const fs::path& dir, const FolderState& state, const Runner& run) {
    fs::remove_all(dir);
    fs::create_directory(dir);
    write_folder(dir, state);
    const std::string argument = dir.string() + "/*";
    TwoRuns runs;
    {
        OtherProgramAtWork other(dir, state.change);
        runs.first = run(argument, other.host);
    }
    const test_support::TestHost alone;
    runs.second = run(argument, alone);
    runs.entries = walk_test::entries_of(dir);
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
    if (tool.entries != plain.entries) {
        text += "  the folder differs afterwards:\n" + entries_differing(tool.entries, plain.entries);
    }
    return text;
}

std::string seed_differences(const std::filesystem::path& dir, std::uint32_t seed, const DrawRules& rules,
                             unsigned workers) {
    const FolderState state = draw_folder(seed, rules);
    const std::string found =
        differences(run_twice(dir, state, walk_runner(workers)), run_twice(dir, state, model_runner()));
    if (found.empty()) {
        return found;
    }
    return "seed " + std::to_string(seed) + " differs (" + std::to_string(workers) + " workers)\n" + found +
           "  the folder drawn:\n" + describe(state);
}

}  // namespace model
