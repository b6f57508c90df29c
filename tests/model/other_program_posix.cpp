// The other program on a POSIX host: plain writes, a rewrite whose times
// are put back, a shared mapping, a read lease given up when the kernel
// asks, and a removal.
#include "other_program.h"

#include "lease_break_time.h"

#include "rename/record_name.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string_view>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace model {

namespace {

namespace fs = std::filesystem;

// The state of the one program at work; the lease's signal handler reads
// `lease` and counts its breaks.
struct OtherProgram {
    fs::path dir;
    std::optional<MidRunChange> change;
    int games_renamed = 0;  // the games whose search ended in their rename
    bool done = false;
    std::vector<std::string> listed;  // the recorded games of the folder, in listing order
    std::string account;
    void* mapping = MAP_FAILED;
    std::size_t mapping_size = 0;
    void (*previous_sigio)(int) = SIG_DFL;
};
OtherProgram other_program;
std::mutex other_program_mutex;  // its hooks are called on the walk's threads
volatile std::sig_atomic_t lease = -1;
std::atomic<int> lease_breaks{0};

void write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written <= 0) {
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

std::string_view text_of(const fixture::Bytes& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Creates or truncates and writes, as the changes of a whole file do. A
// create never replaces an entry; a rewrite keeps the file and its name, as
// an editor saving in place does.
void write_whole(const std::string& path, bool create, std::string_view bytes) {
    const int fd = ::open(path.c_str(), create ? O_WRONLY | O_CREAT | O_EXCL : O_WRONLY | O_TRUNC, 0644);
    if (fd < 0) {
        return;
    }
    write_all(fd, bytes);
    ::close(fd);
    other_program.account += (create ? "created " : "rewrote ") + fs::path(path).filename().string() + "\n";
}

// Writes the bytes over the file, of their very size, and puts its access
// and modification times back.
void rewrite_keeping_times(const fs::path& path, const fixture::Bytes& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK);
    struct stat before {};
    if (fd < 0) {
        return;
    }
    if (fstat(fd, &before) == 0 && S_ISREG(before.st_mode) &&
        static_cast<std::size_t>(before.st_size) == bytes.size() &&
        pwrite(fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size())) {
        const timespec times[2] = {before.st_atim, before.st_mtim};
        futimens(fd, times);
        other_program.account += "rewrote " + path.filename().string() + " keeping its size and times\n";
    }
    ::close(fd);
}

// Maps the whole file shared and writes its first byte over itself: its
// bytes stay, its times move, and its first page stays dirty.
void map_and_write_once(const fs::path& path, std::size_t size) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    struct stat info {};
    if (fd < 0) {
        return;
    }
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && size > 0 && static_cast<std::size_t>(info.st_size) == size) {
        other_program.mapping = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    }
    ::close(fd);
    if (other_program.mapping != MAP_FAILED) {
        other_program.mapping_size = size;
        auto* first = static_cast<volatile unsigned char*>(other_program.mapping);
        first[0] = first[0];
        other_program.account += "mapped " + path.filename().string() + " and wrote it once\n";
    }
}

void write_through_mapping(const fixture::Bytes& bytes) {
    if (other_program.mapping == MAP_FAILED || bytes.size() != other_program.mapping_size) {
        return;
    }
    std::memcpy(other_program.mapping, bytes.data(), bytes.size());
    other_program.account += "wrote through the mapping\n";
}

// Gives the lease up at once, as a file server does when the kernel asks.
void give_up_lease(int) {
    lease_breaks.fetch_add(1);
    if (lease >= 0) {
        fcntl(lease, F_SETLEASE, F_UNLCK);
    }
}

void take_lease(const fs::path& path) {
    other_program.previous_sigio = std::signal(SIGIO, give_up_lease);
    lease_breaks.store(0);
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (fd >= 0 && fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
        test_support::signal_lease_break_here(fd);
        lease = fd;
        other_program.account += "held a read lease on " + path.filename().string() + "\n";
    } else if (fd >= 0) {
        ::close(fd);
    }
}

void end_lease() {
    if (lease >= 0) {
        ::close(lease);
        lease = -1;
    }
    std::signal(SIGIO, other_program.previous_sigio);
}

bool is_present(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

// The recorded games of the folder as the walk and the model list them.
std::vector<std::string> listed_games(const fs::path& dir) {
    std::vector<std::string> names;
    if (std::optional<std::vector<std::string>> entries =
            platform::host_operations().list_directory(dir.string() + "/")) {
        std::copy_if(entries->begin(), entries->end(), std::back_inserter(names), mgx::is_record_name);
    }
    return names;
}

// The changes to names fall at moments that every run printing as one game
// at a time meets alike, counted in the games renamed so far: not at the
// first rename of a game, nor counted in the games whose renames began, as
// a search that remembers names makes fewer renames than one that tests
// every name, and none at all where what it remembers ends the search
// ("name too long").

// Right before a rename to a free name (the one that ends a search), once
// `at_rename` games were renamed: the changes to that rename.
void change_before_rename(const char* from, const char* to) {
    const std::lock_guard lock(other_program_mutex);
    if (!other_program.change || other_program.done || other_program.games_renamed < other_program.change->at_rename ||
        is_present(to)) {
        return;
    }
    switch (other_program.change->kind) {
        case ChangeKind::create_chosen:
            other_program.done = true;
            write_whole(to, true, "created by another program");
            break;
        case ChangeKind::remove_renamed:
            other_program.done = true;
            if (::unlink(from) == 0) {
                other_program.account += "took " + fs::path(from).filename().string() + " away\n";
            }
            break;
        default:
            break;
    }
}

// Right after the rename of a game, the `at_rename`th renamed or a later
// one, before the next game's search begins: the changes to other names. A
// removal waits for a game listed after the name, so that the turn of a game
// that bears it is over.
void change_after_renamed(const char* from) {
    const std::lock_guard lock(other_program_mutex);
    ++other_program.games_renamed;
    if (!other_program.change || other_program.done || other_program.games_renamed <= other_program.change->at_rename) {
        return;
    }
    const MidRunChange& change = *other_program.change;
    const fs::path path = other_program.dir / change.name;
    std::error_code ignored;
    switch (change.kind) {
        case ChangeKind::create:
            other_program.done = true;
            write_whole(path.string(), true, "created by another program");
            break;
        case ChangeKind::remove:
            if (change.name < fs::path(from).filename().string()) {
                other_program.done = true;
                if (fs::remove(path, ignored)) {
                    other_program.account += "removed " + change.name + "\n";
                }
            }
            break;
        default:
            break;
    }
}

// Whether `path` is of the game at whose turn the change to a content is
// made: the changed game's own, or the one listed `at_turn`th.
bool is_turn_of_the_change(const char* path) {
    const MidRunChange& change = *other_program.change;
    const std::string name = fs::path(path).filename().string();
    if (!change.at_turn) {
        return name == change.name;
    }
    const auto at = static_cast<std::size_t>(*change.at_turn);
    return at < other_program.listed.size() && other_program.listed[at] == name;
}

// The changes to a game's content, right before a game is opened at its
// turn.
void change_before_turn(const char* path, platform::Access access) {
    const std::lock_guard lock(other_program_mutex);
    if (!other_program.change || other_program.done || access != platform::Access::read_write ||
        !is_turn_of_the_change(path)) {
        return;
    }
    const fs::path changed = other_program.dir / other_program.change->name;
    const MidRunChange& change = *other_program.change;
    switch (change.kind) {
        case ChangeKind::rewrite:
            other_program.done = true;
            write_whole(changed.string(), false, text_of(change.bytes));
            break;
        case ChangeKind::rewrite_keeping_times:
            other_program.done = true;
            rewrite_keeping_times(changed, change.bytes);
            break;
        case ChangeKind::rewrite_through_mapping:
            other_program.done = true;
            write_through_mapping(change.bytes);
            break;
        case ChangeKind::create_chosen:
        case ChangeKind::create:
        case ChangeKind::remove:
        case ChangeKind::remove_renamed:
        case ChangeKind::lease:
            break;
    }
}

}  // namespace

OtherProgramAtWork::OtherProgramAtWork(const fs::path& dir, const std::optional<MidRunChange>& change) {
    other_program = {};
    other_program.dir = dir;
    other_program.change = change;
    other_program.listed = listed_games(dir);
    if (change && change->kind == ChangeKind::rewrite_through_mapping) {
        map_and_write_once(dir / change->name, change->bytes.size());
    }
    if (change && change->kind == ChangeKind::lease) {
        take_lease(dir / change->name);
    }
    host.before_rename = change_before_rename;
    host.before_open = change_before_turn;
    host.operations.rename_no_replace = [rename = host.operations.rename_no_replace](const char* from, const char* to) {
        const platform::RenameEnd end = rename(from, to);
        if (end == platform::RenameEnd::renamed) {
            change_after_renamed(from);
        }
        return end;
    };
}

OtherProgramAtWork::~OtherProgramAtWork() {
    if (other_program.change && other_program.change->kind == ChangeKind::lease) {
        end_lease();
    }
    if (other_program.mapping != MAP_FAILED) {
        munmap(other_program.mapping, other_program.mapping_size);
    }
    other_program = {};
}

std::string OtherProgramAtWork::account() const {
    std::string text = other_program.account;
    if (other_program.change && other_program.change->kind == ChangeKind::lease) {
        text += "was asked for the lease " + std::to_string(lease_breaks.load()) + " times\n";
    }
    return text;
}

}  // namespace model
