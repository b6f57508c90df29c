/*
 * Wires a table of host operations whose calls pass through a test's hooks on the way to the real
 * host. Hooks and flags are looked up at each call, so a test may set them after construction. The
 * wrappers hold `this`, and opened files and the services point at members, so the TestHost must
 * outlive the runs and files that use it.
 */
#include "test_host.h"

#include <algorithm>

namespace test_support {

TestHost::TestHost() {
    const platform::Operations& host = platform::host_operations();
    // An answer from fail_open ends the call before the host is reached, so nothing is opened and
    // after_open is not called.
    operations.open_record = [this, &host](const char* path, platform::Access access,
                                           platform::OpenFailure* failure) -> std::optional<platform::OpenedFile> {
        if (before_open) {
            before_open(path, access);
        }
        if (fail_open) {
            if (std::optional<platform::OpenFailure> fails = fail_open(path, access)) {
                // Callers may pass no place for the failure, as read_header_at does.
                if (failure != nullptr) {
                    *failure = *fails;
                }
                return std::nullopt;
            }
        }
        std::optional<platform::OpenedFile> opened = host.open_record(path, access, failure);
        if (opened) {
            // Set before after_open runs, so reads of this game go through the table below and can
            // be cut.
            opened->reads = &reads;
            if (after_open) {
                after_open(path, access);
            }
        }
        return opened;
    };
    operations.probe_entry = [this, &host](const char* path) {
        // Relaxed order is enough for a bare count that guards no other data.
        probes.fetch_add(1, std::memory_order_relaxed);
        return host.probe_entry(path);
    };
    operations.rename_no_replace = [this, &host](const char* from, const char* to) {
        // Counted before the attempt, so renames that fail are included.
        renames.fetch_add(1, std::memory_order_relaxed);
        if (before_rename) {
            before_rename(from, to);
        }
#if !defined(_WIN32)
        if (link_rename) {
            return platform::posix::rename_by_link(from, to, link_steps);
        }
#endif
        return host.rename_no_replace(from, to);
    };
    operations.watch_directory = [this, &host](const std::string& prefix) {
        // An empty Watch stands for a host that gives none; the real one is not asked.
        return without_watch ? platform::Watch{} : host.watch_directory(prefix);
    };
    operations.take_changes = [this, &host](platform::DirectoryWatch& watch) {
        platform::DirectoryChanges changes = host.take_changes(watch);
        if (on_changes) {
            on_changes(changes);
        }
        return changes;
    };
    operations.directory_identity = host.directory_identity;
    operations.list_directory = [this, &host](const std::string& prefix) {
        return fail_listing ? std::nullopt : host.list_directory(prefix);
    };
    operations.current_directory = host.current_directory;
    reads.rewind = platform::host_file_reads().rewind;
    reads.read = [this](std::FILE* file, std::uint8_t* into, std::size_t size) {
        if (cut_read) {
            // The minimum keeps a hook from enlarging the read past the caller's buffer: asked for
            // 4096, an answer of 100 reads 100, and one of 5000 still reads 4096.
            size = std::min(size, cut_read(size));
        }
        return platform::host_file_reads().read(file, into, size);
    };
    reads.will_read = platform::host_file_reads().will_read;
    services.host = &operations;
}

// Goes to the real host, so a TestHost's hooks and counts play no part. An empty result means only
// that the open failed; how the reading ended is in the HeaderRead.
std::optional<mgx::HeaderRead> read_header_at(const char* path, mgx::HeaderBuffer& header) {
    std::optional<platform::OpenedFile> opened =
        platform::host_operations().open_record(path, platform::Access::read_write, nullptr);
    if (!opened) {
        return std::nullopt;
    }
    return mgx::read_header_block(*opened, header);
}

// False covers both a failed open and a header that ended in another way; `header` is the buffer
// read into.
bool inflates(const char* path, mgx::HeaderBuffer& header) {
    std::optional<mgx::HeaderRead> read = read_header_at(path, header);
    return read && read->end == mgx::ReadEnd::inflated;
}

}  // namespace test_support
