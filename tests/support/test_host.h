// A host of a test's own: the host's operations, each wrapped by what the
// test sets, handed to the renamer as its Services. A test slows, counts or
// fails calls through it, or makes another program act at a given moment.
#pragma once

#include "driver/examine.h"
#if !defined(_WIN32)
#include "platform/posix_rename.h"
#endif
#include "header/read_header.h"
#include "platform/platform.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>

namespace test_support {

struct TestHost {
    // Called before each open of a recorded game, on the thread that opens
    // it; with the path and how it is opened.
    std::function<void(const char* path, platform::Access access)> before_open;
    // Asked before each open, after before_open: an answer fails the open
    // so, as the host would.
    std::function<std::optional<platform::OpenFailure>(const char* path, platform::Access access)> fail_open;
    // Called after each open that succeeded, on the thread that opened the
    // game; with the path and how it was opened.
    std::function<void(const char* path, platform::Access access)> after_open;
    // Called with what each look at the watch found, which it may change,
    // before the run is handed it.
    std::function<void(platform::DirectoryChanges& changes)> on_changes;
    // Called before each rename, with the source and the name it is to get.
    std::function<void(const char* from, const char* to)> before_rename;
#if !defined(_WIN32)
    // Every rename through a hard link, as on a file system without the
    // native no-replace rename, made of these steps.
    bool link_rename = false;
    platform::posix::LinkSteps link_steps = platform::posix::SYSTEM_LINK_STEPS;
#endif
    // Asked before each read of an opened game with the bytes asked for: the
    // read gets at most the bytes it answers, as a read that fails midway.
    std::function<std::size_t(std::size_t asked)> cut_read;
    // The listing of the directory fails, as one that cannot start.
    bool fail_listing = false;
    // No watch on the directory, as on a host that gives none.
    bool without_watch = false;
    // The existence tests and the renames tried through this host so far.
    std::atomic<std::uint64_t> probes{0};
    std::atomic<std::uint64_t> renames{0};

    TestHost();
    TestHost(const TestHost&) = delete;
    TestHost& operator=(const TestHost&) = delete;

    platform::Operations operations;
    platform::FileReads reads;  // of every game opened through `operations`
    mgx::Services services;     // of `operations`, and zlib's own memory functions
};

}  // namespace test_support

namespace test_support {

// Opens the recorded game at `path` for reading and writing, as the tool
// opens a game at its turn, and reads its header into `header`; no result
// when it cannot be opened.
std::optional<mgx::HeaderRead> read_header_at(const char* path, mgx::HeaderBuffer& header);

// Whether the recorded game at `path` opens and its header is inflated.
bool inflates(const char* path, mgx::HeaderBuffer& header);

}  // namespace test_support
