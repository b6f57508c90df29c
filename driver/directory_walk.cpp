// Directory mode: the listing of the argument's directory, and the walk over
// it that writes each game's line in listing order, the games read ahead
// (read_ahead.h).
#include "driver/driver.h"
#include "driver/read_ahead.h"
#include "driver/turn_check.h"
#include "rename/limits.h"
#include "rename/record_name.h"
#include "rename/rename_record.h"

#include <algorithm>
#include <functional>
#include <new>
#include <thread>

namespace mgx {

namespace {

// The directory prefix of a directory-mode argument: the current directory
// and a separator when the argument begins with "*", else the argument's
// drive and directory. No result when the directory passes DIRECTORY_LIMIT.
std::optional<std::string> directory_prefix(std::string_view argument, const platform::Operations& host) {
    if (argument.front() == '*') {
        std::optional<std::string> cwd = host.current_directory();
        if (!cwd || cwd->size() > DIRECTORY_LIMIT) {
            return std::nullopt;
        }
        return *cwd + platform::DIRECTORY_SEPARATOR;
    }
    platform::PathParts parts = platform::split_path(argument);
    if (parts.directory.size() > DIRECTORY_LIMIT) {
        return std::nullopt;
    }
    return parts.drive + parts.directory;
}

// The recorded games of the directory, in the host's listing order; no
// result when it cannot be listed.
std::optional<Listing> list_recordings(std::string prefix, const platform::Operations& host) {
    std::optional<std::vector<std::string>> entries = host.list_directory(prefix);
    if (!entries) {
        return std::nullopt;
    }
    Listing listing{std::move(prefix), {}};
    std::copy_if(entries->begin(), entries->end(), std::back_inserter(listing.names), is_record_name);
    return listing;
}

// The walk over a listing, with `workers` threads examining ahead.
void walk(const Listing& listing, unsigned workers, const Services& services) {
    // The main thread's own buffer is had before any worker asks for memory:
    // where a worker cannot get its buffer, or none starts, the main thread
    // still reads each file as one game at a time would.
    HeaderBuffer header;
    const bool own_buffer = have_header_bytes(header);
    // The watch starts before any game is read. Each look at it, before a
    // game is judged and before each search, tells both the turn's check
    // and the name memory.
    TurnCheck check(listing, workers, services);
    ReadAhead ahead(listing, own_buffer ? workers : 0, check.reach(), services);
    NameMemory names([&check] { return check.look(); });
    // Gives back what the run holds beyond one game at a time's needs: the
    // workers first, then the watch.
    const std::function<bool()> make_room = [&ahead, &check] { return ahead.stop() || check.give_up_watch(); };
    const std::function<void()> catch_up = [&names] { names.catch_up(); };
    // Each turn's path is put together in room had here, the longest
    // listed name's, so that a turn needs no memory of its own to name its
    // game.
    std::string source_path;
    std::size_t longest = 0;
    for (const std::string& name : listing.names) {
        longest = std::max(longest, name.size());
    }
    source_path.reserve(listing.prefix.size() + longest);
    for (std::size_t job = 0; job < listing.names.size(); ++job) {
        const Examined examined = check.at_turn(job, ahead.take(job), header, catch_up, make_room);
        source_path.assign(listing.prefix).append(listing.names[job]);
        const std::optional<std::string> created = process_record(source_path, examined, names, false, services);
        check.turn_done(job, created);
        ahead.turn_done(job);
    }
}

}  // namespace

unsigned choose_worker_count(std::size_t listed, unsigned hardware_threads) {
    const unsigned wanted = std::clamp(hardware_threads, WORKER_FLOOR, WORKER_CAP);
    return static_cast<unsigned>(std::max<std::size_t>(std::min<std::size_t>(wanted, listed), 1));
}

void process_directory(std::string_view argument, std::optional<unsigned> workers, const Services& services) {
    // Each turn holds its own allocation failures; one before the first
    // turn (the listing, the walk's tables) leaves the run nothing to do, as
    // a folder that cannot be listed does.
    try {
        std::optional<std::string> prefix = directory_prefix(argument, *services.host);
        if (!prefix) {
            return;
        }
        std::optional<Listing> listing = list_recordings(std::move(*prefix), *services.host);
        if (!listing || listing->names.empty()) {
            return;
        }
        walk(*listing,
             workers ? *workers : choose_worker_count(listing->names.size(), std::thread::hardware_concurrency()),
             services);
    } catch (const std::bad_alloc&) {
        return;
    }
}

}  // namespace mgx
