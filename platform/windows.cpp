// The Windows host: "\" (or "/") separates directories, a path may begin with
// a drive, names are narrow strings in the system code page, and a console
// is given characters rather than bytes.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN 1
#endif
#ifndef NOMINMAX
#define NOMINMAX 1
#endif

#include "platform/console_host.h"
#include "platform/platform.h"
#include "platform/probe_testing.h"
#include "platform/record_names.h"
#include "platform/windows_testing.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <shellapi.h>  // needs <windows.h> before it

// mingw-w64's start-up expands no wildcard in the narrow argv (this
// definition takes the place of the runtime's default): the arguments are
// taken from the wide command line as typed, and nothing is listed for an
// argv that goes unused.
extern "C" {
int _dowildcard = 0;
}

namespace platform {

const char DIRECTORY_SEPARATOR = '\\';

namespace {

constexpr DWORD DIRECTORY_BUFFER_SIZE = 256;
constexpr std::size_t DRIVE_SIZE = 2;  // a letter and ":"

bool is_separator(char c) { return c == '\\' || c == '/'; }

// The code page whose lead bytes and superscript digits the name rule
// uses: the system's, unless a test has chosen another.
std::atomic<unsigned> name_code_page_override{0};

unsigned name_code_page() {
    unsigned chosen = name_code_page_override.load();
    return chosen != 0 ? chosen : GetACP();
}

// UTF-8 takes neither the best-fit flag nor a default character.
bool is_utf8(unsigned code_page) { return code_page == CP_UTF8; }

// Narrow to wide in the code page; no result when a byte sequence is
// invalid there.
std::optional<std::wstring> widen(unsigned code_page, std::string_view narrow) {
    if (narrow.empty()) {
        return std::wstring{};
    }
    if (narrow.size() > INT_MAX) {
        return std::nullopt;
    }
    const int bytes = static_cast<int>(narrow.size());
    int length = MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, narrow.data(), bytes, nullptr, 0);
    if (length <= 0) {
        return std::nullopt;
    }
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    if (MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, narrow.data(), bytes, wide.data(), length) != length) {
        return std::nullopt;
    }
    return wide;
}

enum class Fallback { refuse, question_mark };

// Wide to narrow in the code page, never by best fit: a character without an
// exact equivalent refuses the whole string, or becomes "?" when the text
// is only shown.
std::optional<std::string> narrow_in(unsigned code_page, std::wstring_view wide, Fallback fallback) {
    if (wide.empty()) {
        return std::string{};
    }
    if (wide.size() > INT_MAX) {
        return std::nullopt;
    }
    const bool utf8 = is_utf8(code_page);
    const DWORD flags = utf8 ? (fallback == Fallback::refuse ? WC_ERR_INVALID_CHARS : 0) : WC_NO_BEST_FIT_CHARS;
    const char* default_char = utf8 ? nullptr : "?";
    BOOL used_default = FALSE;
    BOOL* used = utf8 ? nullptr : &used_default;
    const int chars = static_cast<int>(wide.size());
    int length = WideCharToMultiByte(code_page, flags, wide.data(), chars, nullptr, 0, default_char, used);
    if (length <= 0) {
        return std::nullopt;
    }
    std::string narrow(static_cast<std::size_t>(length), '\0');
    used_default = FALSE;
    if (WideCharToMultiByte(code_page, flags, wide.data(), chars, narrow.data(), length, default_char, used) !=
        length) {
        return std::nullopt;
    }
    if (used_default && fallback == Fallback::refuse) {
        return std::nullopt;
    }
    return narrow;
}

// The conversions between the names of this program (narrow, system code
// page) and those of the file system (wide). Each holds only when the
// conversion back gives the very same string, so that no two names of one
// side ever stand for the same name of the other.
std::optional<std::wstring> to_wide_in(unsigned code_page, std::string_view narrow) {
    std::optional<std::wstring> wide = widen(code_page, narrow);
    if (!wide) {
        return std::nullopt;
    }
    std::optional<std::string> back = narrow_in(code_page, *wide, Fallback::refuse);
    if (!back || *back != narrow) {
        return std::nullopt;
    }
    return wide;
}

std::optional<std::wstring> to_wide(std::string_view narrow) { return to_wide_in(CP_ACP, narrow); }

std::optional<std::string> to_narrow(std::wstring_view wide) {
    std::optional<std::string> narrow = narrow_in(CP_ACP, wide, Fallback::refuse);
    if (!narrow) {
        return std::nullopt;
    }
    std::optional<std::wstring> back = widen(CP_ACP, *narrow);
    if (!back || *back != wide) {
        return std::nullopt;
    }
    return narrow;
}

struct HandleCloser {
    void operator()(HANDLE handle) const noexcept { CloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

struct LocalCloser {
    void operator()(void* memory) const noexcept { LocalFree(memory); }
};

// The longest name a file system of this host gives one entry, in UTF-16
// units.
constexpr std::size_t COMPONENT_LIMIT = 255;

std::size_t longest_component(std::wstring_view path) {
    std::size_t longest = 0;
    std::size_t run = 0;
    for (wchar_t c : path) {
        run = (c == L'\\' || c == L'/') ? 0 : run + 1;
        longest = std::max(longest, run);
    }
    return longest;
}

// What the runtime answers for the handle of a standard stream that the
// process was started without.
constexpr std::intptr_t NO_STREAM_HANDLE = -2;

struct FindCloser {
    void operator()(HANDLE search) const noexcept { FindClose(search); }
};
using Search = std::unique_ptr<void, FindCloser>;

// Whether a full path is in a device's form: the device namespace (\\.\)
// or the literal one (\\?\) other than a drive's or a share's path.
bool in_device_form(std::wstring_view full) {
    constexpr std::wstring_view DEVICE_NAMESPACE = L"\\\\.\\";
    constexpr std::wstring_view LITERAL_NAMESPACE = L"\\\\?\\";
    if (full.starts_with(DEVICE_NAMESPACE)) {
        return true;
    }
    if (!full.starts_with(LITERAL_NAMESPACE)) {
        return false;
    }
    std::wstring_view rest = full.substr(LITERAL_NAMESPACE.size());
    const bool drive = rest.size() >= 3 && rest[1] == L':' && rest[2] == L'\\' &&
                       ((rest[0] >= L'A' && rest[0] <= L'Z') || (rest[0] >= L'a' && rest[0] <= L'z'));
    const bool share = rest.size() >= 4 && (rest[0] == L'U' || rest[0] == L'u') &&
                       (rest[1] == L'N' || rest[1] == L'n') && (rest[2] == L'C' || rest[2] == L'c') && rest[3] == L'\\';
    return !drive && !share;
}

// Whether Windows would open a device for the path rather than a file: a
// path in the device namespace, or one that the path parsing turns into a
// device (CON, COM1, and on most systems NUL.txt and the like, wherever in a
// path they stand), which GetFullPathNameW spells in the device namespace.
// It reads the current directory and nothing of the disk. A path whose full
// form cannot be had counts as a device: it is never opened.
bool names_device(const std::wstring& path) {
    if (in_device_form(path)) {
        return true;
    }
    DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0) {
        return true;
    }
    std::wstring full(needed, L'\0');
    DWORD length = GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
    if (length == 0 || length >= needed) {
        return true;
    }
    full.resize(length);
    return in_device_form(full);
}

// A handle that names a file on disk, not a directory, a console, a pipe or
// another device. Volumes are disk handles too, but give no file information.
std::optional<std::uint64_t> regular_file_size(HANDLE handle) {
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        return std::nullopt;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return std::nullopt;
    }
    return (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
}

// Hands the handle over to a C stream opened "r+b"; on failure the handle
// has been closed.
std::FILE* stream_from_handle(Handle handle) {
    int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(handle.get()), _O_RDWR | _O_BINARY);
    if (fd < 0) {
        return nullptr;
    }
    handle.release();  // the descriptor owns it now
    std::FILE* stream = _fdopen(fd, "r+b");
    if (stream == nullptr) {
        _close(fd);
    }
    return stream;
}

}  // namespace

// ---- The console.

namespace {

bool is_console_handle(HANDLE handle) {
    DWORD mode = 0;
    return GetConsoleMode(handle, &mode) != 0;
}

// What a console is given for a text of the code page: its characters, by
// the exact conversion that names take, each line feed as CR LF as the
// runtime's text mode writes it. No result when the text does not convert.
std::optional<std::wstring> console_characters(std::string_view text, unsigned code_page) {
    std::optional<std::wstring> wide = to_wide_in(code_page, text);
    if (!wide) {
        return std::nullopt;
    }
    std::wstring characters;
    characters.reserve(wide->size());
    for (wchar_t c : *wide) {
        if (c == L'\n') {
            characters += L'\r';
        }
        characters += c;
    }
    return characters;
}

HANDLE standard_output_handle() { return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stdout))); }

// Whether standard output is a console, asked of its handle once per run,
// after console_init has made sure that there is one.
bool standard_output_is_console() {
    static const bool console = is_console_handle(standard_output_handle());
    return console;
}

// A test's record of the console, and the code page its text is read in.
std::atomic<testing::ConsoleCapture*> console_capture{nullptr};
std::atomic<unsigned> console_capture_code_page{CP_ACP};

// Through the runtime's stream, in the text mode it starts in: each line
// feed goes out as CR LF, and a console shows the bytes in its own code
// page.
void write_bytes(std::string_view bytes) { std::fwrite(bytes.data(), 1, bytes.size(), stdout); }

// The most UTF-16 units handed to one WriteConsoleW; the consoles of older
// Windows versions refuse a write of much more.
constexpr std::size_t CONSOLE_WRITE_UNITS = 8192;

void write_characters(HANDLE console, std::wstring_view characters) {
    while (!characters.empty()) {
        std::size_t units = std::min(characters.size(), CONSOLE_WRITE_UNITS);
        if (units < characters.size() && IS_HIGH_SURROGATE(characters[units - 1])) {
            --units;  // a pair is never split between two writes
        }
        DWORD written = 0;
        if (!WriteConsoleW(console, characters.data(), static_cast<DWORD>(units), &written, nullptr) || written == 0) {
            return;  // dropped, as a failed write of bytes is
        }
        characters.remove_prefix(std::min<std::size_t>(written, characters.size()));
    }
}

}  // namespace

namespace host {

bool standard_output_is_terminal() { return console_capture.load() != nullptr || standard_output_is_console(); }

void write_standard_output(std::string_view text) {
    // A file or a pipe gets the bytes as they stand. A console shows bytes
    // in its own code page (the OEM one: 437, 850, 866), not in the system
    // code page that names are spelt in, so it gets characters instead.
    testing::ConsoleCapture* capture = console_capture.load();
    if (capture == nullptr && !standard_output_is_console()) {
        write_bytes(text);
        return;
    }
    const unsigned code_page = capture != nullptr ? console_capture_code_page.load() : CP_ACP;
    std::optional<std::wstring> characters = console_characters(text, code_page);
    if (capture != nullptr) {
        capture->pieces.push_back(characters ? testing::ConsolePiece{true, std::move(*characters), {}}
                                             : testing::ConsolePiece{false, {}, std::string(text)});
        return;
    }
    if (characters) {
        write_characters(standard_output_handle(), *characters);
        return;
    }
    // A text that does not convert exactly has no characters to show: its
    // bytes go out through the runtime, as to a file, and at once, so that
    // they keep their place among the characters.
    write_bytes(text);
    std::fflush(stdout);
}

}  // namespace host

// ---- Preparing the console, the arguments and the operations on files.

bool console_init() {
    // Standard output stays in the text mode the runtime starts it in: each
    // line feed reaches the console as CR LF, as a console program's should.
    // A closed reader of standard output raises no signal here.
    //
    // A standard stream that the process was started without has no handle
    // behind its descriptor: the runtime marks it (-2) or leaves it free
    // (-1). Were a free one handed to the next file opened, a recording,
    // the console text would be written into the recording. Each such
    // descriptor is opened on NUL first, so that none is free.
    for (int fd = 0; fd <= 2; ++fd) {
        std::intptr_t handle = _get_osfhandle(fd);
        if (handle != -1 && handle != NO_STREAM_HANDLE) {
            continue;
        }
        int nul = _open("NUL", fd == 0 ? _O_RDONLY : _O_WRONLY);
        if (nul < 0) {
            return false;
        }
        if (nul != fd) {
            bool placed = _dup2(nul, fd) == 0;
            _close(nul);
            if (!placed) {
                return false;
            }
        }
    }
    return true;
}

std::vector<Argument> program_arguments(int, const char* const*) {
    // The runtime's narrow argv comes from the command line converted with
    // best fit (a fullwidth back-slash becomes "\\"); the wide one is split
    // here and each argument converted exactly, or marked as not converting.
    std::vector<Argument> arguments;
    int count = 0;
    std::unique_ptr<LPWSTR, LocalCloser> wide(CommandLineToArgvW(GetCommandLineW(), &count));
    if (!wide) {
        return arguments;
    }
    for (int i = 1; i < count; ++i) {
        std::wstring_view argument = wide.get()[i];
        if (std::optional<std::string> exact = to_narrow(argument)) {
            arguments.push_back({std::move(*exact), true});
        } else {
            arguments.push_back({narrow_in(CP_ACP, argument, Fallback::question_mark).value_or("?"), false});
        }
    }
    return arguments;
}

std::optional<OpenedFile> open_record(const char* path) {
    // A device is never opened: opening a serial port, a printer or a disk
    // has effects of its own, so its kind is told from the path first.
    // Opening for reading and writing refuses read-only files as "r+b" does;
    // without FILE_FLAG_BACKUP_SEMANTICS a directory cannot be opened at all.
    // Delete sharing lets other programs rename or delete the recording
    // while it is read.
    std::optional<std::wstring> wide = to_wide(path);
    if (!wide || names_device(*wide)) {
        return std::nullopt;
    }
    Handle handle(CreateFileW(wide->c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    if (handle.get() == INVALID_HANDLE_VALUE) {
        handle.release();
        return std::nullopt;
    }
    std::optional<std::uint64_t> size = regular_file_size(handle.get());
    if (!size) {
        return std::nullopt;
    }
    std::FILE* stream = stream_from_handle(std::move(handle));
    if (stream == nullptr) {
        return std::nullopt;
    }
    OpenedFile opened;
    opened.file.reset(stream);
    opened.size = *size;
    return opened;
}

namespace {

std::int64_t ticks_of(const FILETIME& time) {
    return static_cast<std::int64_t>((std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime);
}

std::optional<FileStamp> stamp_of_handle(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info{};
    FILE_BASIC_INFO basic{};
    if (!GetFileInformationByHandle(handle, &info) ||
        !GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) {
        return std::nullopt;
    }
    FileStamp stamp;
    stamp.volume = info.dwVolumeSerialNumber;
    stamp.file = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    stamp.size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    stamp.modified = ticks_of(info.ftLastWriteTime);
    stamp.changed = basic.ChangeTime.QuadPart;
    return stamp;
}

}  // namespace

std::optional<FileStamp> stamp_of_open(const OpenedFile& opened) {
    auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(opened.file.get())));
    if (handle == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    return stamp_of_handle(handle);
}

std::optional<FileStamp> stamp_of_path(const char* path) {
    // Attributes alone need no access to the content, and every sharing mode
    // lets the file stay open elsewhere; FILE_FLAG_BACKUP_SEMANTICS lets a
    // directory answer too, so that one put in a file's place is told apart.
    std::optional<std::wstring> wide = to_wide(path);
    if (!wide || names_device(*wide)) {
        return std::nullopt;
    }
    Handle handle(CreateFileW(wide->c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (handle.get() == INVALID_HANDLE_VALUE) {
        handle.release();
        return std::nullopt;
    }
    return stamp_of_handle(handle.get());
}

std::optional<std::vector<std::string>> list_records(const std::string& search_pattern) {
    if (!search_directory(search_pattern)) {
        return std::nullopt;
    }
    std::optional<std::wstring> pattern = to_wide(search_pattern);
    if (!pattern) {
        return std::nullopt;
    }
    WIN32_FIND_DATAW entry{};
    Search search(FindFirstFileW(pattern->c_str(), &entry));
    if (search.get() == INVALID_HANDLE_VALUE) {
        search.release();
        // A directory without any match is an empty listing; any other
        // failure means the listing cannot start.
        if (GetLastError() == ERROR_FILE_NOT_FOUND) {
            return std::vector<std::string>{};
        }
        return std::nullopt;
    }
    std::vector<std::string> names;
    // The search also matches generated 8.3 short names, so x.mgxz comes back
    // under its long name: only long names ending in ".mgx" are kept. A
    // name without an exact narrow form is left out: any narrow stand-in
    // would name another entry, or none. A failing FindNextFileW ends the
    // listing as its end would.
    do {
        std::optional<std::string> name = to_narrow(entry.cFileName);
        if (name && ends_with_record_suffix(*name)) {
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
    // A directory without an exact narrow form is refused like one too long.
    std::optional<std::string> narrow = to_narrow(wide);
    if (!narrow || narrow->size() >= DIRECTORY_BUFFER_SIZE) {
        return std::nullopt;
    }
    return narrow;
}

bool is_lead_byte(char byte) { return IsDBCSLeadByteEx(name_code_page(), static_cast<BYTE>(byte)) != 0; }

bool is_double_byte_character(char lead, char trail) {
    if (!is_lead_byte(lead)) {
        return false;
    }
    const char pair[2] = {lead, trail};
    wchar_t wide[2];
    return MultiByteToWideChar(name_code_page(), MB_ERR_INVALID_CHARS, pair, 2, wide, 2) == 1;
}

std::string_view refused_name_bytes() { return "\""; }

std::vector<std::string> superscript_digits() {
    std::vector<std::string> digits;
    for (wchar_t digit : {L'\u00B9', L'\u00B2', L'\u00B3'}) {
        if (std::optional<std::string> spelled =
                narrow_in(name_code_page(), std::wstring_view(&digit, 1), Fallback::refuse)) {
            digits.push_back(std::move(*spelled));
        }
    }
    return digits;
}

PathParts split_path(std::string_view path) { return testing::split_path_in_code_page(path, CP_ACP); }

// ---- Name comparison, and the count of existence tests for the tests.

namespace {

std::atomic<std::uint64_t> probe_calls{0};

void count_probe() { probe_calls.fetch_add(1, std::memory_order_relaxed); }

constexpr char NARROW_KEY = 'b';  // a key of the bytes as they stand
constexpr char WIDE_KEY = 'w';    // a key of uppercased UTF-16 units

}  // namespace

std::string name_key(std::string_view path) {
    // The file systems of this host (NTFS, FAT, exFAT) compare long names
    // through the system's uppercase table, one UTF-16 unit at a time; the
    // narrow name is read in the ANSI code page, as every "A" call reads it.
    // LCMapStringEx with LCMAP_UPPERCASE and without LCMAP_LINGUISTIC_CASING
    // uppercases by the file system's rules, so ASCII letters and the code
    // page's letters (e and its acute form in 1252, the full-width letters
    // of 932) each have one key for all their spellings.
    // A name that does not convert is keyed by its bytes: it names no entry
    // that any other spelling could.
    std::string narrow_key = NARROW_KEY + std::string(path);
    std::optional<std::wstring> wide = widen(CP_ACP, path);
    if (!wide || wide->empty() || wide->size() > static_cast<std::size_t>(INT_MAX)) {
        return narrow_key;
    }
    const int wide_size = static_cast<int>(wide->size());
    std::wstring upper(wide->size(), L'\0');
    // Simple casing maps one unit to one unit, so the size stays the same.
    if (LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide->data(), wide_size, upper.data(), wide_size, nullptr,
                      nullptr, 0) != wide_size) {
        return narrow_key;
    }
    std::string key(1 + upper.size() * sizeof(wchar_t), WIDE_KEY);
    std::memcpy(key.data() + 1, upper.data(), upper.size() * sizeof(wchar_t));
    return key;
}

// ---- End of name comparison.

Entry probe_entry(const char* path) {
    count_probe();
    // A name without an exact wide form cannot be tested.
    std::optional<std::wstring> wide = to_wide(path);
    if (!wide) {
        return Entry::unknown;
    }
    // No entry can bear a component past the file system's limit; some
    // hosts (wine among them) answer "not found" for one.
    if (longest_component(*wide) > COMPONENT_LIMIT) {
        return Entry::too_long;
    }
    // GetFileAttributesW takes the name as it stands: "?" and "*" are no
    // wildcards there, so no other entry can answer for this one. It reports
    // a link itself and does not follow it.
    if (GetFileAttributesW(wide->c_str()) != INVALID_FILE_ATTRIBUTES) {
        return Entry::present;
    }
    switch (GetLastError()) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return Entry::absent;
        case ERROR_FILENAME_EXCED_RANGE:
        case ERROR_BUFFER_OVERFLOW:
            return Entry::too_long;
        default:
            return Entry::unknown;
    }
}

void run_with_interrupts_held(const std::function<void()>& start) {
    // A rename here is one call (MoveFileExW), never half done: nothing
    // needs holding back.
    start();
}

bool rename_no_replace(const char* from, const char* to) {
    // Without MOVEFILE_REPLACE_EXISTING the move fails when `to` exists, and
    // without MOVEFILE_COPY_ALLOWED it never turns into a copy.
    std::optional<std::wstring> wide_from = to_wide(from);
    std::optional<std::wstring> wide_to = to_wide(to);
    if (!wide_from || !wide_to) {
        return false;
    }
    return MoveFileExW(wide_from->c_str(), wide_to->c_str(), 0) != 0;
}

namespace testing {

bool is_console(void* handle) { return is_console_handle(handle); }

std::optional<std::wstring> characters_for_console(std::string_view text, unsigned code_page) {
    return console_characters(text, code_page);
}

void capture_console(ConsoleCapture* capture, unsigned code_page) {
    console_capture_code_page.store(code_page);
    console_capture.store(capture);
}

bool names_a_device(std::string_view path) {
    std::optional<std::wstring> wide = to_wide(path);
    return !wide || names_device(*wide);
}

std::uint64_t probe_entry_calls() { return probe_calls.load(std::memory_order_relaxed); }

void use_name_code_page(unsigned code_page) { name_code_page_override.store(code_page); }

PathParts split_path_in_code_page(std::string_view path, unsigned code_page) {
    PathParts parts;
    std::size_t start = 0;
    if (path.size() >= DRIVE_SIZE && path[1] == ':') {
        parts.drive.assign(path.substr(0, DRIVE_SIZE));
        start = DRIVE_SIZE;
    }
    // The byte after a lead byte of a double-byte character is its second
    // half, never a separator, whatever its value.
    std::size_t end = start;
    for (std::size_t i = start; i < path.size(); ++i) {
        if (IsDBCSLeadByteEx(code_page, static_cast<BYTE>(path[i]))) {
            ++i;
        } else if (is_separator(path[i])) {
            end = i + 1;
        }
    }
    parts.directory.assign(path.substr(start, end - start));
    return parts;
}

}  // namespace testing

}  // namespace platform
