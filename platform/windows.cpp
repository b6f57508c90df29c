// The Windows host's operations on files: opening a recorded game, the
// listing and the current directory, the existence test, the rename and the
// watch on a directory. The console and the arguments: windows_console.cpp;
// how names are spelt, converted and split: windows_names.cpp.
#include "platform/console_host.h"
#include "platform/platform.h"
#include "platform/windows_names.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace platform {

using windows::COMPONENT_LIMIT;
using windows::Fallback;
using windows::longest_component;
using windows::names_device;
using windows::narrow_in;
using windows::to_narrow;
using windows::to_wide;
using windows::to_wide_in;

namespace {

struct HandleCloser {
    void operator()(HANDLE handle) const noexcept { CloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

}  // namespace

// ---- Opening a recorded game.

// Windows has no hint for a range of an open file: one read asks for its
// range whole.
void host::advise_will_read(std::FILE*, std::uint64_t, std::uint64_t) {}

namespace {

// Other programs may read, write, rename and delete a recording while it is
// open here.
constexpr DWORD SHARE_EVERYTHING = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Hands the handle over to a C stream opened as `access` says; on failure
// the handle has been closed.
std::FILE* stream_from_handle(Handle handle, Access access) {
    const bool writing = access == Access::read_write;
    int fd =
        _open_osfhandle(reinterpret_cast<std::intptr_t>(handle.get()), (writing ? _O_RDWR : _O_RDONLY) | _O_BINARY);
    if (fd < 0) {
        return nullptr;
    }
    handle.release();  // the descriptor owns it now
    std::FILE* stream = _fdopen(fd, writing ? "r+b" : "rb");
    if (stream == nullptr) {
        _close(fd);
    }
    return stream;
}

FileIdentity identity_of(const BY_HANDLE_FILE_INFORMATION& info) {
    return {info.dwVolumeSerialNumber, (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

// What one look at an open handle gives a recorded game's reading: its
// size, its identity, and whether the entry opened is a reparse point (a
// link, a junction, a placeholder of a file kept elsewhere). No result for
// a handle that names no file on disk: a directory, a console, a pipe or
// another device (volumes are disk handles too, but give no file
// information).
struct FileLook {
    std::uint64_t size = 0;
    FileIdentity identity;
    bool reparse_point = false;
};

std::optional<FileLook> look_at_file(HANDLE handle) {
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        return std::nullopt;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(handle, &info) == 0 || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return std::nullopt;
    }
    return FileLook{(std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow, identity_of(info),
                    (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0};
}

Handle open_handle(const std::wstring& path, DWORD rights, DWORD flags) {
    Handle handle(CreateFileW(path.c_str(), rights, SHARE_EVERYTHING, nullptr, OPEN_EXISTING, flags, nullptr));
    if (handle.get() == INVALID_HANDLE_VALUE) {
        handle.release();
    }
    return handle;
}

// Tells `failure`, when given, why an open failed: `short_of_resources` when
// the host lacked what the open needs.
std::nullopt_t open_failed(OpenFailure* failure, bool short_of_resources) {
    if (failure != nullptr) {
        *failure = short_of_resources ? OpenFailure::short_of_resources : OpenFailure::refused;
    }
    return std::nullopt;
}

bool lacks_resources(DWORD error) {
    return error == ERROR_TOO_MANY_OPEN_FILES || error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_OUTOFMEMORY ||
           error == ERROR_NO_SYSTEM_RESOURCES;
}

std::optional<OpenedFile> open_record(const char* path, Access access, OpenFailure* failure) {
    // A device is never opened: opening a serial port, a printer or a disk
    // has effects of its own, so its kind is told from the path first.
    // Opening for reading and writing refuses read-only files as "r+b" does;
    // without FILE_FLAG_BACKUP_SEMANTICS a directory cannot be opened at all.
    std::optional<std::wstring> wide = to_wide(path);
    if (!wide || names_device(*wide)) {
        return open_failed(failure, false);
    }
    const DWORD rights = access == Access::read_write ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
    // The entry itself is opened first, not what a link of it points to, so
    // that a link is known for one; the file it names is opened after.
    Handle handle = open_handle(*wide, rights, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT);
    std::optional<FileLook> look = handle ? look_at_file(handle.get()) : std::nullopt;
    const bool through_link = look && look->reparse_point;
    if (through_link) {
        handle = open_handle(*wide, rights, FILE_ATTRIBUTE_NORMAL);
        look = handle ? look_at_file(handle.get()) : std::nullopt;
    }
    if (!look) {
        return open_failed(failure, !handle && lacks_resources(GetLastError()));
    }
    std::FILE* stream = stream_from_handle(std::move(handle), access);
    if (stream == nullptr) {
        // The runtime's table of descriptors is full, or its memory short.
        return open_failed(failure, true);
    }
    OpenedFile opened;
    opened.file.reset(stream);
    opened.size = look->size;
    opened.identity = look->identity;
    opened.through_link = through_link;
    return opened;
}

}  // namespace

// ---- The listing and the current directory.

namespace {

struct FindCloser {
    void operator()(HANDLE search) const noexcept { FindClose(search); }
};
using Search = std::unique_ptr<void, FindCloser>;

std::optional<std::vector<std::string>> list_directory(const std::string& directory_prefix) {
    std::optional<std::wstring> pattern = to_wide(directory_prefix + "*");
    if (!pattern) {
        return std::nullopt;
    }
    WIN32_FIND_DATAW entry{};
    Search search(FindFirstFileW(pattern->c_str(), &entry));
    if (search.get() == INVALID_HANDLE_VALUE) {
        search.release();
        // A directory without any entry is an empty listing; any other
        // failure means the listing cannot start.
        if (GetLastError() == ERROR_FILE_NOT_FOUND) {
            return std::vector<std::string>{};
        }
        return std::nullopt;
    }
    std::vector<std::string> names;
    // A name without an exact narrow form is left out: any narrow stand-in
    // would name another entry, or none. A failing FindNextFileW ends the
    // listing as its end would.
    do {
        const std::wstring_view wide_name = entry.cFileName;
        if (wide_name == L"." || wide_name == L"..") {
            continue;
        }
        if (std::optional<std::string> name = to_narrow(wide_name)) {
            names.push_back(std::move(*name));
        }
    } while (FindNextFileW(search.get(), &entry));
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<std::string> current_directory() {
    // Asked for its size first, the answer is the size with the zero
    // character; given room, the length without it; 0 on failure.
    DWORD size = GetCurrentDirectoryW(0, nullptr);
    if (size == 0) {
        return std::nullopt;
    }
    std::wstring wide(size, L'\0');
    DWORD length = GetCurrentDirectoryW(size, wide.data());
    if (length == 0 || length >= size) {
        return std::nullopt;
    }
    wide.resize(length);
    // A directory without an exact narrow form is refused.
    return to_narrow(wide);
}

}  // namespace

// ---- The existence test and the rename.

namespace {

Probe probe_entry(const char* path) {
    // A name without an exact wide form cannot be tested.
    std::optional<std::wstring> wide = to_wide(path);
    if (!wide) {
        return {Entry::unknown, std::nullopt, false};
    }
    // No entry can bear a component past the file system's limit; some
    // hosts (wine among them) answer "not found" for one.
    if (longest_component(*wide) > COMPONENT_LIMIT) {
        return {Entry::too_long, std::nullopt, false};
    }
    // GetFileAttributesW takes the name as it stands: "?" and "*" are no
    // wildcards there, so no other entry can answer for this one. It reports
    // a link itself and does not follow it.
    if (const DWORD attributes = GetFileAttributesW(wide->c_str()); attributes != INVALID_FILE_ATTRIBUTES) {
        // The entry found, the link itself where it is one, opened for its
        // identity alone: no access to its content is asked for.
        Probe present{Entry::present, std::nullopt, (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0};
        Handle entry = open_handle(*wide, 0, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
        BY_HANDLE_FILE_INFORMATION info{};
        if (entry && GetFileInformationByHandle(entry.get(), &info) != 0) {
            present.identity = identity_of(info);
        }
        return present;
    }
    switch (GetLastError()) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return {Entry::absent, std::nullopt, false};
        case ERROR_FILENAME_EXCED_RANGE:
        case ERROR_BUFFER_OVERFLOW:
            return {Entry::too_long, std::nullopt, false};
        default:
            return {Entry::unknown, std::nullopt, false};
    }
}

// The last part of a wide path: what follows its last separator.
std::wstring_view own_name(std::wstring_view path) {
    const std::size_t last = path.find_last_of(L"\\/:");
    return last == std::wstring_view::npos ? path : path.substr(last + 1);
}

// Whether `to` may be another name of the entry at `from` in its directory:
// the same name in another letter case, or a generated short name (which
// holds a "~"). MoveFileExW gives an entry such a name as a rename of it,
// where no other entry may bear it.
bool may_name_the_source(std::wstring_view from, std::wstring_view to) {
    const std::wstring_view source = own_name(from);
    const std::wstring_view target = own_name(to);
    return target.find(L'~') != std::wstring_view::npos ||
           CompareStringOrdinal(source.data(), static_cast<int>(source.size()), target.data(),
                                static_cast<int>(target.size()), TRUE) == CSTR_EQUAL;
}

RenameEnd rename_no_replace(const char* from, const char* to) {
    // Without MOVEFILE_REPLACE_EXISTING the move fails when `to` exists, and
    // without MOVEFILE_COPY_ALLOWED it never turns into a copy.
    std::optional<std::wstring> wide_from = to_wide(from);
    std::optional<std::wstring> wide_to = to_wide(to);
    if (!wide_from || !wide_to) {
        return RenameEnd::failed;
    }
    // A name that the source itself bears, in any spelling, is taken, as a
    // test of the name finds it.
    if (may_name_the_source(*wide_from, *wide_to) && GetFileAttributesW(wide_to->c_str()) != INVALID_FILE_ATTRIBUTES) {
        return RenameEnd::target_exists;
    }
    if (MoveFileExW(wide_from->c_str(), wide_to->c_str(), 0) != 0) {
        return RenameEnd::renamed;
    }
    const DWORD error = GetLastError();
    return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? RenameEnd::target_exists : RenameEnd::failed;
}

}  // namespace

// ---- Threads.

// The system gives a thread's stack back when the thread ends.
struct RunningThread {
    std::thread thread;
};

Thread start_thread(void (*run)(void* context), void* context) {
    std::unique_ptr<RunningThread> thread(new (std::nothrow) RunningThread);
    if (!thread) {
        return {};
    }
    try {
        thread->thread = std::thread(run, context);
    } catch (const std::system_error&) {
        return {};
    } catch (const std::bad_alloc&) {
        return {};
    }
    return Thread(thread.release());
}

void ThreadJoiner::operator()(RunningThread* thread) const noexcept {
    thread->thread.join();
    delete thread;
}

// ---- The watch on a directory.

namespace {

std::optional<FileIdentity> directory_identity(const std::string& directory_prefix) {
    // "." names the directory itself, and a drive's current directory after
    // a drive alone ("D:.").
    return probe_entry((directory_prefix + ".").c_str()).identity;
}

}  // namespace

struct DirectoryWatch {
    Handle directory;
    Handle event;
    OVERLAPPED overlapped{};
    std::string prefix;
    bool reading = false;
    alignas(DWORD) std::array<unsigned char, 64 * 1024> buffer{};
};

void WatchCloser::operator()(DirectoryWatch* watch) const noexcept {
    if (watch->reading) {
        CancelIoEx(watch->directory.get(), &watch->overlapped);
        DWORD ignored = 0;
        GetOverlappedResult(watch->directory.get(), &watch->overlapped, &ignored, TRUE);
    }
    delete watch;
}

namespace {

// What the watch asks to hear of: names that come and go, and entries
// written, grown or shrunk, or given other attributes.
constexpr DWORD WATCHED_CHANGES = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME |
                                  FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_SIZE |
                                  FILE_NOTIFY_CHANGE_ATTRIBUTES;

// Asks for the next changes; they are kept by the system from the first
// call on, and reported when this one completes.
bool start_reading(DirectoryWatch& watch) {
    watch.overlapped = OVERLAPPED{};
    watch.overlapped.hEvent = watch.event.get();
    watch.reading =
        ReadDirectoryChangesW(watch.directory.get(), watch.buffer.data(), static_cast<DWORD>(watch.buffer.size()),
                              FALSE, WATCHED_CHANGES, nullptr, &watch.overlapped, nullptr) != 0;
    return watch.reading;
}

// Adds the changes of one completed read, `size` bytes of records.
void add_changes(const DirectoryWatch& watch, DWORD size, DirectoryChanges& changes) {
    for (DWORD at = 0; at + sizeof(FILE_NOTIFY_INFORMATION) <= size;) {
        FILE_NOTIFY_INFORMATION record{};
        std::memcpy(&record, watch.buffer.data() + at, sizeof record);
        std::wstring name(record.FileNameLength / sizeof(wchar_t), L'\0');
        std::memcpy(name.data(), watch.buffer.data() + at + offsetof(FILE_NOTIFY_INFORMATION, FileName),
                    record.FileNameLength);
        std::optional<std::string> narrow = to_narrow(name);
        if (!narrow) {
            changes.complete = false;  // an entry that no narrow name can stand for
        } else if (record.Action == FILE_ACTION_REMOVED || record.Action == FILE_ACTION_RENAMED_OLD_NAME) {
            changes.departed.push_back(watch.prefix + *narrow);
        } else {
            changes.changed.push_back(watch.prefix + *narrow);
        }
        if (record.NextEntryOffset == 0) {
            break;
        }
        at += record.NextEntryOffset;
    }
}

Watch watch_directory(const std::string& directory_prefix) {
    std::optional<std::wstring> directory = to_wide(directory_prefix.empty() ? std::string(".") : directory_prefix);
    if (!directory) {
        return nullptr;
    }
    Watch watch(new DirectoryWatch);
    watch->prefix = directory_prefix;
    watch->directory = open_handle(*directory, FILE_LIST_DIRECTORY, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED);
    watch->event.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!watch->directory || !watch->event || !start_reading(*watch)) {
        return nullptr;
    }
    return watch;
}

DirectoryChanges take_changes(DirectoryWatch& watch) {
    DirectoryChanges changes;
    while (watch.reading) {
        DWORD size = 0;
        if (GetOverlappedResult(watch.directory.get(), &watch.overlapped, &size, FALSE) == 0) {
            if (GetLastError() != ERROR_IO_INCOMPLETE) {
                watch.reading = false;
                changes.lost = true;  // the watch is over: the directory went, or its handle failed
            }
            return changes;
        }
        watch.reading = false;
        if (size == 0) {
            changes.complete = false;  // more changed than the system kept
        } else {
            add_changes(watch, size, changes);
        }
        start_reading(watch);
    }
    changes.lost = true;
    return changes;
}

}  // namespace

const Operations& host_operations() {
    static const Operations operations{open_record,  probe_entry,        rename_no_replace, watch_directory,
                                       take_changes, directory_identity, list_directory,    current_directory};
    return operations;
}

}  // namespace platform
