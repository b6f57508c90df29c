/*
 * Runs the renamer in a child process on a folder's games and lets a test damage that folder
 * midway. Both fault runners go through run_driver_in_child, whose prepare step hangs a hook on
 * the host before the run starts. The hook and its one-time state are made inside the child, so
 * each run starts with its fault unspent.
 */
#include "driver_child.h"

#include "driver/driver.h"

#include "child_process.h"
#include "games.h"

#include <memory>
#include <mutex>

namespace e2e {

namespace {

namespace fs = std::filesystem;

// The fault to make in the child, on its folder, once.
struct FaultOnce {
    fs::path dir;
    Fault fault = nullptr;
    bool done = false;
    std::mutex mutex;
};

// Makes the fault the first time it is called; a call on another thread
// meanwhile waits until it is made.
void make_fault_once(FaultOnce& once) {
    const std::lock_guard lock(once.mutex);
    if (!once.done && once.fault != nullptr) {
        // Marked before the call, so a fault that throws is not tried again by a later hook.
        once.done = true;
        once.fault(once.dir);
    }
}

}  // namespace

RunResult run_driver_in_child(const fs::path& dir, const std::function<void(test_support::TestHost&)>& prepare,
                              const std::function<int(int)>& finish) {
    return test_support::run_in_child([&dir, &prepare, &finish] {
        const std::string argument = dir.string() + "/*";
        test_support::TestHost host;
        prepare(host);
        // Points into argument, which must therefore outlive the run; the count of 2 leaves out
        // the closing null.
        const char* argv[] = {"mgxrename", argument.c_str(), nullptr};
        return finish(mgx::run_renamer(2, argv, host.services));
    });
}

RunResult run_driver_with_fault(const fs::path& dir, Fault fault_to_make) {
    return run_driver_in_child(dir, [&dir, fault_to_make](test_support::TestHost& host) {
        // The hook outlives this lambda, so it holds the state by shared pointer; copies of the
        // hook then share one flag and one mutex.
        auto once = std::make_shared<FaultOnce>();
        once->dir = dir;
        once->fault = fault_to_make;
        host.before_rename = [once](const char*, const char*) { make_fault_once(*once); };
    });
}

RunResult run_driver_with_fault_before_the_turns(const fs::path& dir, Fault fault_to_make) {
    return run_driver_in_child(dir, [&dir, fault_to_make](test_support::TestHost& host) {
        auto once = std::make_shared<FaultOnce>();
        once->dir = dir;
        once->fault = fault_to_make;
        host.before_open = [once](const char*, platform::Access access) {
            // Opens with other access pass without using up the fault.
            if (access == platform::Access::read_write) {
                make_fault_once(*once);
            }
        };
    });
}

std::map<std::string, std::string> write_three(const fs::path& dir) {
    std::map<std::string, std::string> written;
    const char* players[][3] = {{"a.mgx", "Ann", "Bob"}, {"b.mgx", "Cid", "Dee"}, {"c.mgx", "Eve", "Fay"}};
    for (const auto& [name, first, second] : players) {
        const fixture::Bytes bytes = test_support::recorded_game({{first, 2}, {second, 3}});
        write(dir / name, bytes);
        // Built from the iterator range, so zero bytes inside a recording are kept.
        written[name] = std::string(bytes.begin(), bytes.end());
    }
    return written;
}

}  // namespace e2e
