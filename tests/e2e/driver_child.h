// The renamer's driver run in a forked child of the test, its standard
// output captured, through a host of the test's own (test_host.h): faults
// on disk injected at a given moment of a run, and a process set up as the
// test needs it (descriptors closed, limits) before the run.
#pragma once

#include "harness.h"
#include "test_host.h"

#include <filesystem>
#include <functional>
#include <map>
#include <string>

namespace e2e {

// Runs the driver on `dir/*` in a forked child whose standard output is
// captured, after `prepare` has run in the child with the host that the run
// then goes through; the child's exit status is what `finish` makes of the
// run's.
RunResult run_driver_in_child(
    const std::filesystem::path& dir, const std::function<void(test_support::TestHost&)>& prepare,
    const std::function<int(int)>& finish = [](int status) { return status; });

// A fault on disk, made on the folder being renamed.
using Fault = void (*)(const std::filesystem::path& dir);

// Runs the driver on `dir/*` in a forked child, with `fault_to_make` made
// right before the first rename.
RunResult run_driver_with_fault(const std::filesystem::path& dir, Fault fault_to_make);

// The same with `fault_to_make` made right before the first game is opened
// at its turn, once every game may have been read ahead.
RunResult run_driver_with_fault_before_the_turns(const std::filesystem::path& dir, Fault fault_to_make);

// Three recorded games, a.mgx, b.mgx and c.mgx, named after Ann and Bob,
// Cid and Dee, Eve and Fay. Answers their contents by listed name.
std::map<std::string, std::string> write_three(const std::filesystem::path& dir);

}  // namespace e2e
