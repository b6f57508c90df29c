// Another program at work on a folder for the length of one run, as a
// folder state's change says: what it holds from before the run (a read
// lease, a shared mapping written once), what it does right before one of
// the run's renames, through the seam of the host that the run is given,
// and an account of what it did. One at a time.
#pragma once

#include "folder_draw.h"
#include "test_host.h"

#include <filesystem>
#include <optional>
#include <string>

namespace model {

struct OtherProgramAtWork {
    // Takes what the change holds from before the run, on the entries of
    // `dir` as they stand now.
    OtherProgramAtWork(const std::filesystem::path& dir, const std::optional<MidRunChange>& change);
    // Gives up the lease and the mapping.
    ~OtherProgramAtWork();
    OtherProgramAtWork(const OtherProgramAtWork&) = delete;
    OtherProgramAtWork& operator=(const OtherProgramAtWork&) = delete;

    // What it did so far, one act a line: the same for every run that
    // meets the folder as one game at a time leaves it.
    std::string account() const;

    test_support::TestHost host;  // its before_rename makes the change
};

}  // namespace model
