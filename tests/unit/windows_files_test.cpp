// The Windows host's files behind platform.h: the listing and its
// long-name rule, the existence test, opening with delete sharing and never
// a device, the limit of a part of a path, the no-replace rename and the
// current directory.
#include "platform/platform.h"
#include "platform/windows_names.h"
#include "rename/record_name.h"

#include "windows_unit.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace platform {

void PrintTo(Entry entry, std::ostream* out) {
    switch (entry) {
        case Entry::absent:
            *out << "absent";
            return;
        case Entry::present:
            *out << "present";
            return;
        case Entry::too_long:
            *out << "too_long";
            return;
        case Entry::unknown:
            *out << "unknown";
            return;
    }
    *out << "Entry " << static_cast<int>(entry);
}

}  // namespace platform

namespace {

namespace fs = std::filesystem;
using windows_unit::path_in;

// x.mgxz and x.mgx~ have generated short names ending in ".MGX", which a
// search for "*.mgx" would match: the listing gives every entry's long name,
// and only the long ones ending in ".mgx" are recorded games.
TEST(ListDirectory, GivesEveryLongNameAndNoShortName) {
    fixture::TempDir folder;
    for (const char* name : {"b.mgx", "A.MGX", "c.Mgx", "x.mgxz", "x.mgx~", "notes.txt", "mgx", "rec.mgx.bak"}) {
        fixture::write_text(path_in(folder, name), "data");
    }
    fs::create_directory(folder.path / "sub.mgx");

    std::optional<std::vector<std::string>> names = platform::host_operations().list_directory(path_in(folder, ""));

    ASSERT_TRUE(names.has_value());
    EXPECT_EQ(*names, (std::vector<std::string>{"A.MGX", "b.mgx", "c.Mgx", "mgx", "notes.txt", "rec.mgx.bak", "sub.mgx",
                                                "x.mgxz", "x.mgx~"}));
    std::erase_if(*names, [](const std::string& name) { return !mgx::is_record_name(name); });
    EXPECT_EQ(*names, (std::vector<std::string>{"A.MGX", "b.mgx", "c.Mgx", "sub.mgx"}));
}

TEST(ListDirectory, TakesThePrefixWithEitherSeparatorAndRelativeToTheCurrentDirectory) {
    fixture::TempDir folder;
    fs::create_directory(folder.path / "sub");
    fixture::write_text(path_in(folder, "sub\\r1.mgx"), "data");
    fs::path before = fs::current_path();
    fs::current_path(folder.path);

    std::optional<std::vector<std::string>> back_slash = platform::host_operations().list_directory("sub\\");
    std::optional<std::vector<std::string>> slash = platform::host_operations().list_directory("sub/");
    std::optional<std::vector<std::string>> current = platform::host_operations().list_directory("");

    fs::current_path(before);
    const std::vector<std::string> expected = {"r1.mgx"};
    EXPECT_EQ(back_slash, expected);
    EXPECT_EQ(slash, expected);
    EXPECT_EQ(current, std::vector<std::string>{"sub"});
}

TEST(ListDirectory, IsEmptyForAnEmptyFolderAndHasNoResultWhenItCannotStart) {
    fixture::TempDir folder;
    fs::create_directory(folder.path / "empty");
    fixture::write_text(path_in(folder, "notes.txt"), "data");

    EXPECT_EQ(platform::host_operations().list_directory(path_in(folder, "empty\\")), std::vector<std::string>{});
    EXPECT_EQ(platform::host_operations().list_directory(path_in(folder, "missing\\")), std::nullopt);
    EXPECT_EQ(platform::host_operations().list_directory(path_in(folder, "notes.txt\\")), std::nullopt)
        << "a file, not a folder";
}

// A recording open in the tool: other programs may still rename it and
// delete it, and it still reads.
TEST(OpenRecord, LetsOthersRenameAndDeleteTheFileWhileItIsOpen) {
    fixture::TempDir folder;
    fixture::write_text(path_in(folder, "moved.mgx"), "12345");
    fixture::write_text(path_in(folder, "deleted.mgx"), "67890");
    std::optional<platform::OpenedFile> moved = platform::host_operations().open_record(
        path_in(folder, "moved.mgx").c_str(), platform::Access::read_write, nullptr);
    std::optional<platform::OpenedFile> deleted = platform::host_operations().open_record(
        path_in(folder, "deleted.mgx").c_str(), platform::Access::read_write, nullptr);
    ASSERT_TRUE(moved.has_value());
    ASSERT_TRUE(deleted.has_value());

    EXPECT_TRUE(
        MoveFileExW((folder.path / "moved.mgx").wstring().c_str(), (folder.path / "new.mgx").wstring().c_str(), 0));
    EXPECT_TRUE(DeleteFileW((folder.path / "deleted.mgx").wstring().c_str()));
    char bytes[8] = {};
    EXPECT_EQ(std::fread(bytes, 1, sizeof bytes, moved->file.get()), 5u);
    EXPECT_EQ(std::string(bytes), "12345");
    moved.reset();
    deleted.reset();

    EXPECT_EQ(fixture::read_text(path_in(folder, "new.mgx")), "12345");
    EXPECT_FALSE(fs::exists(folder.path / "deleted.mgx"));
    EXPECT_FALSE(fs::exists(folder.path / "moved.mgx"));
}

// Another program holding the file for deletion, sharing everything: the
// recording can be opened only by sharing deletion too.
TEST(OpenRecord, OpensAFileThatAnotherHandleHoldsForDeletion) {
    fixture::TempDir folder;
    fixture::write_text(path_in(folder, "rec.mgx"), "12345");
    HANDLE other = CreateFileW((folder.path / "rec.mgx").wstring().c_str(), GENERIC_READ | DELETE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);

    std::optional<platform::OpenedFile> opened = platform::host_operations().open_record(
        path_in(folder, "rec.mgx").c_str(), platform::Access::read_write, nullptr);
    CloseHandle(other);

    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(opened->size, 5u);
}

TEST(ProbeEntry, FindsFilesAndFoldersByTheirExactNameAndNeverByPattern) {
    fixture::TempDir folder;
    fixture::write_text(path_in(folder, "Ann_vs_Bob.mgx"), "data");
    fs::create_directory(folder.path / "taken.mgx");

    using platform::Entry;
    EXPECT_EQ(platform::host_operations().probe_entry(path_in(folder, "Ann_vs_Bob.mgx").c_str()).entry, Entry::present);
    EXPECT_EQ(platform::host_operations().probe_entry(path_in(folder, "taken.mgx").c_str()).entry, Entry::present);
    EXPECT_EQ(platform::host_operations().probe_entry(path_in(folder, "ANN_VS_BOB.MGX").c_str()).entry, Entry::present)
        << "the file system ignores case";
    EXPECT_EQ(platform::host_operations().probe_entry(path_in(folder, "Cid.mgx").c_str()).entry, Entry::absent);
    EXPECT_EQ(platform::host_operations().probe_entry(path_in(folder, "missing\\Ann_vs_Bob.mgx").c_str()).entry,
              Entry::absent);
    // Wildcards are refused as names, never matched against the entries.
    EXPECT_EQ(platform::host_operations().probe_entry(path_in(folder, "Ann_vs_Bo?.mgx").c_str()).entry, Entry::unknown);
    EXPECT_EQ(platform::host_operations().probe_entry(path_in(folder, "*.mgx").c_str()).entry, Entry::unknown);
    EXPECT_EQ(platform::host_operations().probe_entry(path_in(folder, "Ann*").c_str()).entry, Entry::unknown);
    EXPECT_EQ(platform::host_operations().probe_entry(path_in(folder, std::string(300, 'n')).c_str()).entry,
              Entry::too_long);
}

struct ComponentCase {
    const char* label;
    std::string fits;      // a path below the folder whose longest part is 255 units
    std::string too_long;  // the same with a part of 256
};

// Entries made by a test whose paths pass what std::filesystem takes here,
// removed through the wide calls, the last made first, before their folder.
struct LongEntries {
    LongEntries() = default;
    ~LongEntries() {
        for (auto path = paths.rbegin(); path != paths.rend(); ++path) {
            if (DeleteFileW(path->c_str()) == 0) {
                RemoveDirectoryW(path->c_str());
            }
        }
    }
    LongEntries(const LongEntries&) = delete;
    LongEntries& operator=(const LongEntries&) = delete;
    std::vector<std::wstring> paths;
};

// Show that a part of a path of 255 UTF-16 units, the most a name of an
// entry holds, is tested, created, renamed to and opened, as a file's name
// and as a folder's, and that a part of 256 is too long to test or to be
// renamed to. The names are ASCII, so that the Linux file system under wine,
// which counts the bytes of UTF-8, holds them too. Their paths pass MAX_PATH,
// which Windows itself refuses to a program not made aware of long paths.
TEST(ComponentLimit, TakesTwoHundredAndFiftyFiveUnitsAndRefusesOneMore) {
    const std::vector<ComponentCase> cases = {
        {"a file's name", std::string(251, 'n') + ".mgx", std::string(252, 'n') + ".mgx"},
        {"a folder's name", std::string(255, 'd') + "\\rec.mgx", std::string(256, 'd') + "\\rec.mgx"},
    };
    for (const ComponentCase& c : cases) {
        fixture::TempDir folder;
        LongEntries made;
        fixture::write_text(path_in(folder, "rec.mgx"), "game");
        const std::string fits = path_in(folder, c.fits);
        const std::string too_long = path_in(folder, c.too_long);
        const fs::path fits_parent = fs::path(fits).parent_path();
        if (fits_parent != folder.path) {
            made.paths.push_back(fits_parent.wstring());
            if (CreateDirectoryW(fits_parent.wstring().c_str(), nullptr) == 0) {
                GTEST_SKIP() << "this host refuses a path of " << fits_parent.wstring().size() << " units";
            }
        }
        made.paths.push_back(fs::path(fits).wstring());

        EXPECT_EQ(platform::host_operations().probe_entry(fits.c_str()).entry, platform::Entry::absent) << c.label;
        EXPECT_EQ(platform::host_operations().rename_no_replace(path_in(folder, "rec.mgx").c_str(), fits.c_str()),
                  platform::RenameEnd::renamed)
            << c.label;
        EXPECT_EQ(platform::host_operations().probe_entry(fits.c_str()).entry, platform::Entry::present) << c.label;
        EXPECT_EQ(platform::host_operations().list_directory(fits_parent.string() + "\\"),
                  std::vector<std::string>{fs::path(fits).filename().string()})
            << c.label;
        std::optional<platform::OpenedFile> opened =
            platform::host_operations().open_record(fits.c_str(), platform::Access::read_write, nullptr);
        EXPECT_TRUE(opened.has_value() && opened->size == 4u) << c.label;
        opened.reset();

        EXPECT_EQ(platform::host_operations().probe_entry(too_long.c_str()).entry, platform::Entry::too_long)
            << c.label;
        EXPECT_NE(platform::host_operations().rename_no_replace(fits.c_str(), too_long.c_str()),
                  platform::RenameEnd::renamed)
            << c.label;
        EXPECT_EQ(platform::host_operations().probe_entry(fits.c_str()).entry, platform::Entry::present)
            << c.label << ", after";
    }
}

TEST(OpenRecord, OpensARegularFileForReadingAndGivesItsSize) {
    fixture::TempDir folder;
    fixture::write_text(path_in(folder, "rec.mgx"), "12345");

    std::optional<platform::OpenedFile> opened = platform::host_operations().open_record(
        path_in(folder, "rec.mgx").c_str(), platform::Access::read_write, nullptr);

    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(opened->size, 5u);
    char bytes[8] = {};
    EXPECT_EQ(std::fread(bytes, 1, sizeof bytes, opened->file.get()), 5u);
    EXPECT_EQ(std::string(bytes), "12345");
}

TEST(OpenRecord, RefusesWhatIsNoRegularFile) {
    fixture::TempDir folder;
    fs::create_directory(folder.path / "dir.mgx");
    const std::vector<std::string> refused = {
        path_in(folder, "dir.mgx"), path_in(folder, "missing.mgx"), "NUL", "CON", "\\\\.\\NUL",
    };
    for (const std::string& path : refused) {
        EXPECT_FALSE(
            platform::host_operations().open_record(path.c_str(), platform::Access::read_write, nullptr).has_value())
            << path;
    }
}

// A named pipe's server, waiting for a client: it sees one connect when
// anything opens the pipe's path.
struct PipeServer {
    explicit PipeServer(const std::wstring& pipe_name)
        : server(CreateNamedPipeW(pipe_name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED, PIPE_TYPE_BYTE, 1, 0, 0,
                                  0, nullptr)),
          connected(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
        waiting.hEvent = connected;
        listening = server != INVALID_HANDLE_VALUE && connected != nullptr && ConnectNamedPipe(server, &waiting) == 0 &&
                    GetLastError() == ERROR_IO_PENDING;
    }
    ~PipeServer() {
        if (server != INVALID_HANDLE_VALUE) {
            CancelIo(server);
            CloseHandle(server);
        }
        if (connected != nullptr) {
            CloseHandle(connected);
        }
    }
    PipeServer(const PipeServer&) = delete;
    PipeServer& operator=(const PipeServer&) = delete;
    bool client_connected(DWORD wait_ms) const { return WaitForSingleObject(connected, wait_ms) == WAIT_OBJECT_0; }

    HANDLE server;
    HANDLE connected;
    OVERLAPPED waiting{};
    bool listening = false;
};

std::wstring unique_pipe_name() {
    static unsigned counter = 0;
    return L"mgxrename-unit-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter);
}

// Show that a device is refused without being opened: a pipe server whose
// path is given in each spelling of the device namespace sees no client,
// while opening that path itself is seen at once.
TEST(OpenRecord, NeverOpensADevice) {
    const std::vector<std::wstring> spellings = {L"\\\\.\\pipe\\", L"//./pipe/", L"\\\\.\\PIPE\\", L"\\\\?\\pipe\\"};
    for (const std::wstring& spelling : spellings) {
        const std::wstring path = spelling + unique_pipe_name();
        const std::string narrow(path.begin(), path.end());  // ASCII
        PipeServer pipe(L"\\\\.\\pipe\\" + path.substr(spelling.size()));
        ASSERT_TRUE(pipe.listening) << narrow;

        EXPECT_FALSE(
            platform::host_operations().open_record(narrow.c_str(), platform::Access::read_write, nullptr).has_value())
            << narrow;
        if (pipe.client_connected(0)) {
            ADD_FAILURE() << "opened " << narrow;
            continue;  // the pipe's one instance is taken
        }
        HANDLE client = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(client, INVALID_HANDLE_VALUE) << narrow;
        CloseHandle(client);
        EXPECT_TRUE(pipe.client_connected(5000)) << "a client of " << narrow << " was not seen";
    }
}

struct DevicePathCase {
    const char* path;
    bool device;
};

// Show that a path naming a device, by a reserved name anywhere Windows reads
// one or through the device namespace, is told apart from a file's before
// anything is opened, and that paths of files, of drives and of shares are
// not.
TEST(OpenRecord, TellsDevicesFromTheirPathBeforeOpening) {
    const DevicePathCase cases[] = {
        {"COM1", true},
        {"lpt3", true},
        {"games\\nul.mgx", true},
        {"games\\COM1.mgx", true},
        {"CON .txt", true},
        {"C:\\games\\aux.mgx", true},
        {"\\\\.\\PhysicalDrive0", true},
        {"\\\\.\\pipe\\mgx", true},
        {"//./COM1", true},
        {"\\\\?\\COM1", true},
        {"\\\\?\\GLOBALROOT\\Device\\Null", true},
        {"rec.mgx", false},
        {"games\\nulx.mgx", false},
        {"games\\xnul.mgx", false},
        {"C:\\games\\COM10.mgx", false},
        {"\\\\?\\C:\\games\\rec.mgx", false},
        {"\\\\?\\UNC\\host\\share\\rec.mgx", false},
        {"\\\\host\\share\\rec.mgx", false},
    };
    for (const DevicePathCase& c : cases) {
        const std::optional<std::wstring> wide = platform::windows::to_wide(c.path);
        EXPECT_EQ(!wide || platform::windows::names_device(*wide), c.device) << c.path;
    }
}

TEST(OpenRecord, RefusesAReadOnlyFile) {
    fixture::TempDir folder;
    const std::string path = path_in(folder, "locked.mgx");
    fixture::write_text(path, "12345");
    ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
    if (std::FILE* probe = std::fopen(path.c_str(), "r+b")) {
        std::fclose(probe);
        GTEST_SKIP() << "this host lets the user write read-only files (wine run as root)";
    }

    EXPECT_FALSE(
        platform::host_operations().open_record(path.c_str(), platform::Access::read_write, nullptr).has_value());
}

TEST(RenameNoReplace, MovesToAFreeNameAndNeverReplacesAnEntry) {
    fixture::TempDir folder;
    fixture::write_text(path_in(folder, "rec.mgx"), "game");
    fixture::write_text(path_in(folder, "other.mgx"), "other");
    fixture::write_text(path_in(folder, "Ann_vs_Bob.mgx"), "taken");
    fs::create_directory(folder.path / "dir.mgx");

    using platform::RenameEnd;
    EXPECT_EQ(platform::host_operations().rename_no_replace(path_in(folder, "rec.mgx").c_str(),
                                                            path_in(folder, "Ann_vs_Bob.mgx").c_str()),
              RenameEnd::target_exists);
    EXPECT_EQ(platform::host_operations().rename_no_replace(path_in(folder, "rec.mgx").c_str(),
                                                            path_in(folder, "dir.mgx").c_str()),
              RenameEnd::target_exists);
    EXPECT_EQ(platform::host_operations().rename_no_replace(path_in(folder, "missing.mgx").c_str(),
                                                            path_in(folder, "free.mgx").c_str()),
              RenameEnd::failed);
    EXPECT_EQ(fixture::read_text(path_in(folder, "rec.mgx")), "game");
    EXPECT_EQ(fixture::read_text(path_in(folder, "Ann_vs_Bob.mgx")), "taken");
    EXPECT_TRUE(fs::is_directory(folder.path / "dir.mgx"));

    EXPECT_EQ(platform::host_operations().rename_no_replace(path_in(folder, "rec.mgx").c_str(),
                                                            path_in(folder, "Ann_vs_Bob(1).mgx").c_str()),
              RenameEnd::renamed);
    EXPECT_EQ(fixture::read_text(path_in(folder, "Ann_vs_Bob(1).mgx")), "game");
    EXPECT_FALSE(fs::exists(folder.path / "rec.mgx"));
    EXPECT_EQ(fixture::read_text(path_in(folder, "other.mgx")), "other");
}

// A folder below `base` whose full path is exactly `length` bytes long,
// made of parts of at most 62 bytes.
std::string folder_of_length(const std::string& base, std::size_t length) {
    std::string path = base;
    while (path.size() < length) {
        std::size_t left = length - path.size();
        std::size_t part = left > 63 ? 60 : left - 1;
        path.push_back('\\');
        path.append(part, 'd');
        CreateDirectoryA(path.c_str(), nullptr);
    }
    return path;
}

// The host gives the current directory whatever its length; the run lists
// none past 255 bytes (the end-to-end tests hold that).
TEST(CurrentDirectory, GivesTheDirectoryWhateverItsLength) {
    fixture::TempDir folder;
    fs::path before = fs::current_path();
    const std::string base = folder.path.string();
    ASSERT_LT(base.size(), 200u);

    const std::string fits = folder_of_length(base, 255);
    ASSERT_EQ(fits.size(), 255u);
    ASSERT_TRUE(SetCurrentDirectoryA(fits.c_str()));
    std::optional<std::string> at_limit = platform::host_operations().current_directory();

    const std::string too_long = folder_of_length(fits, 257);
    ASSERT_EQ(too_long.size(), 257u);
    ASSERT_TRUE(SetCurrentDirectoryA(too_long.c_str()));
    std::optional<std::string> beyond = platform::host_operations().current_directory();

    fs::current_path(before);
    EXPECT_EQ(at_limit, fits);
    EXPECT_EQ(beyond, too_long);
}

}  // namespace
