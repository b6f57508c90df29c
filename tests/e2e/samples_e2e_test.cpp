// The sample writer that README's "Using it" points to (make_samples): what
// it writes, and how it answers a wrong argument.
#include "harness.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Runs make_samples with the arguments in `cwd`, its standard error in the
// place of its standard output.
e2e::RunResult run_samples(const std::vector<std::string>& args, const fs::path& cwd) {
    std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", MGXRENAME_SAMPLES_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    return e2e::run_command(argv, cwd);
}

// Show that make_samples writes the seven recordings into an existing
// folder, and says nothing.
TEST(Samples, WritesSevenRecordingsIntoAFolder) {
    e2e::TempDir dir;
    fs::create_directory(dir.path / "try");
    e2e::RunResult run = run_samples({"try"}, dir.path);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(e2e::entry_names(dir.path / "try"),
              (std::set<std::string>{"Iskra_vs_Marrow.mgx", "rec_20241103_201512.mgx", "rec_20241104_182230.mgx",
                                     "rec_20241105_210004.mgx", "rec_20241106_193317.mgx", "rec_20241107_200145.mgx",
                                     "rec_20241108_170902.mgx"}));
}

struct WrongArgument {
    const char* label;
    std::vector<std::string> args;
    int status;
    std::string said;  // all it prints, on standard error
};

// Show that a wrong argument gets the usage or a one-line error and a
// status other than 0: never an uncaught exception, which would end the
// program by a signal (status -1 here) after a message of the runtime's.
TEST(Samples, WrongArgumentGetsOneLineAndAStatus) {
    e2e::TempDir dir;
    fixture::write_text(dir.path / "notes.txt", "not a folder");
    const std::string usage = "usage: make_samples <folder>  (an existing folder, which gets seven recordings)\n";
    const std::vector<WrongArgument> cases = {
        {"no argument", {}, 2, usage},
        {"two arguments", {"a", "b"}, 2, usage},
        {"a folder that does not exist",
         {"missing"},
         1,
         "make_samples: missing is not a folder: No such file or directory\n"},
        {"a file", {"notes.txt"}, 1, "make_samples: notes.txt is not a folder\n"},
        // A folder in which no one, root included, can create a file.
        {"a folder that cannot be written",
         {"/proc"},
         1,
         "make_samples: cannot write /proc/rec_20241103_201512.mgx: No such file or directory\n"},
    };
    for (const WrongArgument& c : cases) {
        e2e::RunResult run = run_samples(c.args, dir.path);
        EXPECT_EQ(run.status, c.status) << c.label;
        EXPECT_EQ(run.output, c.said) << c.label;
    }
    EXPECT_EQ(e2e::entry_names(dir.path), (std::set<std::string>{"notes.txt"}));
}

}  // namespace
