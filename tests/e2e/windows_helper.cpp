// A Windows program that the end-to-end tests of the Windows build run next
// to the tool, under the same runner:
//   windows_helper hold PATH
//       opens PATH for reading and for deletion, sharing reading, writing and
//       deletion, prints "held", and keeps it open until its standard input
//       ends;
//   windows_helper no-stdout PROGRAM [ARGUMENT...]
//       runs PROGRAM without any standard output handle, its standard input
//       and error those of the helper, and ends with its exit code;
//   windows_helper identity EXE VERSION
//       reads the version resource of EXE back as Windows does
//       (GetFileVersionInfoW) and its application manifest, prints what it
//       found, and fails unless both carry VERSION (major.minor.patch), the
//       product is mgxrename with a description, and the manifest asks for
//       no elevation and names Windows 7 to 11;
//   windows_helper same FILE FILE
//       ends with 0 when the two files hold the same bytes and 1 when not,
//       saying where they part (tests/windows/smoke.cmd takes it for fc /b
//       under wine, whose fc finds any two files the same).
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN 1
#endif

#include <array>
#include <cstdio>
#include <cwchar>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <windows.h>

#include <shellapi.h>  // needs <windows.h> before it

namespace {

struct LocalCloser {
    void operator()(void* memory) const noexcept { LocalFree(memory); }
};

struct HandleCloser {
    void operator()(HANDLE handle) const noexcept { CloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

int hold(const wchar_t* path) {
    Handle file(CreateFileW(path, GENERIC_READ | DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) {
        file.release();
        std::printf("not held: error %lu\n", GetLastError());
        return 1;
    }
    std::printf("held\n");
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    return 0;
}

// Quotes every argument; the tests pass none that holds a quote.
std::wstring command_line(wchar_t** arguments, int count) {
    std::wstring line;
    for (int i = 0; i < count; ++i) {
        if (i > 0) {
            line += L' ';
        }
        line += L'"';
        line += arguments[i];
        line += L'"';
    }
    return line;
}

int run_without_output(wchar_t** arguments, int count) {
    std::wstring line = command_line(arguments, count);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = nullptr;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
        std::fprintf(stderr, "cannot start: error %lu\n", GetLastError());
        return 127;
    }
    Handle thread(process.hThread);
    Handle child(process.hProcess);
    WaitForSingleObject(child.get(), INFINITE);
    DWORD code = 127;
    GetExitCodeProcess(child.get(), &code);
    return static_cast<int>(code);
}

// A version major.minor.patch as the resource's two 32-bit halves hold it,
// its fourth number 0.
std::optional<std::array<DWORD, 2>> version_halves(const wchar_t* version) {
    unsigned major = 0;
    unsigned minor = 0;
    unsigned patch = 0;
    wchar_t rest = 0;
    if (std::swscanf(version, L"%u.%u.%u%lc", &major, &minor, &patch, &rest) != 3 || major > 0xFFFF || minor > 0xFFFF ||
        patch > 0xFFFF) {
        return std::nullopt;
    }
    return std::array<DWORD, 2>{(major << 16) | minor, patch << 16};
}

// A string of the version resource's U.S. English, UTF-16 table; empty
// when there is none.
std::wstring version_string(const std::vector<char>& info, const wchar_t* name) {
    std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    void* value = nullptr;
    UINT length = 0;
    if (VerQueryValueW(info.data(), path.c_str(), &value, &length) == 0 || length == 0) {
        return {};
    }
    return std::wstring(static_cast<const wchar_t*>(value), length - 1);
}

// The text of the manifest that Windows reads when it starts the program:
// resource 1 of type RT_MANIFEST. Empty when there is none.
std::string manifest_of(const wchar_t* exe) {
    HMODULE module = LoadLibraryExW(exe, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (module == nullptr) {
        return {};
    }
    std::string text;
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    HGLOBAL loaded = found != nullptr ? LoadResource(module, found) : nullptr;
    if (loaded != nullptr) {
        text.assign(static_cast<const char*>(LockResource(loaded)), SizeofResource(module, found));
    }
    FreeLibrary(module);
    return text;
}

bool check(bool holds, const char* what) {
    if (!holds) {
        std::printf("wrong: %s\n", what);
    }
    return holds;
}

int identity(const wchar_t* exe, const wchar_t* version) {
    std::optional<std::array<DWORD, 2>> halves = version_halves(version);
    if (!halves) {
        std::fprintf(stderr, "not a version major.minor.patch\n");
        return 2;
    }
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeW(exe, &ignored);
    std::vector<char> info(size);
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixed_size = 0;
    if (size == 0 || GetFileVersionInfoW(exe, 0, size, info.data()) == 0 ||
        VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixed_size) == 0 ||
        fixed_size < sizeof(VS_FIXEDFILEINFO)) {
        std::printf("no version resource: error %lu\n", GetLastError());
        return 1;
    }
    const std::wstring product = version_string(info, L"ProductName");
    const std::wstring file_version = version_string(info, L"FileVersion");
    const std::wstring product_version = version_string(info, L"ProductVersion");
    const std::wstring description = version_string(info, L"FileDescription");
    const std::string manifest = manifest_of(exe);
    std::printf("%ls %ls (product %ls; file %u.%u.%u.%u): %ls\n", product.c_str(), file_version.c_str(),
                product_version.c_str(), unsigned{HIWORD(fixed->dwFileVersionMS)},
                unsigned{LOWORD(fixed->dwFileVersionMS)}, unsigned{HIWORD(fixed->dwFileVersionLS)},
                unsigned{LOWORD(fixed->dwFileVersionLS)}, description.c_str());
    bool right = check(product == L"mgxrename", "product name");
    right &= check(file_version == version && product_version == version, "version strings");
    right &= check(fixed->dwFileVersionMS == (*halves)[0] && fixed->dwFileVersionLS == (*halves)[1] &&
                       fixed->dwProductVersionMS == (*halves)[0] && fixed->dwProductVersionLS == (*halves)[1],
                   "version numbers");
    right &= check(!description.empty(), "description");
    right &= check(manifest.find("level=\"asInvoker\"") != std::string::npos, "manifest: execution level");
    for (const char* windows : {"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}", "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",
                                "{1f676c76-80e1-4239-95bb-83d0f6d0da78}", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"}) {
        right &= check(manifest.find(windows) != std::string::npos, windows);
    }
    std::printf("manifest: %zu bytes\n", manifest.size());
    return right ? 0 : 1;
}

// The bytes of a file; no result when it cannot be read.
std::optional<std::string> file_bytes(const wchar_t* path) {
    Handle file(
        CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) {
        file.release();
        return std::nullopt;
    }
    std::string bytes;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr) != 0 && got > 0) {
        bytes.append(buffer, got);
    }
    return bytes;
}

int same(const wchar_t* first, const wchar_t* second) {
    std::optional<std::string> a = file_bytes(first);
    std::optional<std::string> b = file_bytes(second);
    if (!a || !b) {
        std::printf("cannot read %ls\n", a ? second : first);
        return 2;
    }
    if (*a == *b) {
        return 0;
    }
    std::size_t at = 0;
    while (at < a->size() && at < b->size() && (*a)[at] == (*b)[at]) {
        ++at;
    }
    std::printf("%ls (%zu bytes) and %ls (%zu bytes) part at byte %zu\n", first, a->size(), second, b->size(), at);
    return 1;
}

// Prints the short (8.3) form of the last component of an existing path, as
// the file system gives it, and nothing when it gives none.
int short_name(const wchar_t* path) {
    DWORD size = GetShortPathNameW(path, nullptr, 0);
    if (size == 0) {
        return 2;
    }
    std::wstring shortened(size, L'\0');
    size = GetShortPathNameW(path, shortened.data(), size);
    shortened.resize(size);
    const std::size_t last = shortened.find_last_of(L"\\/");
    std::printf("%ls", shortened.substr(last == std::wstring::npos ? 0 : last + 1).c_str());
    return 0;
}

}  // namespace

int main() {
    int count = 0;
    std::unique_ptr<LPWSTR, LocalCloser> arguments(CommandLineToArgvW(GetCommandLineW(), &count));
    if (!arguments || count < 3) {
        std::fprintf(stderr,
                     "usage: windows_helper hold PATH | no-stdout PROGRAM [ARGUMENT...] | identity EXE VERSION"
                     " | same FILE FILE | short-name PATH\n");
        return 2;
    }
    const std::wstring_view mode = arguments.get()[1];
    if (mode == L"hold" && count == 3) {
        return hold(arguments.get()[2]);
    }
    if (mode == L"identity" && count == 4) {
        return identity(arguments.get()[2], arguments.get()[3]);
    }
    if (mode == L"same" && count == 4) {
        return same(arguments.get()[2], arguments.get()[3]);
    }
    if (mode == L"short-name" && count == 3) {
        return short_name(arguments.get()[2]);
    }
    if (mode == L"no-stdout") {
        return run_without_output(arguments.get() + 2, count - 2);
    }
    std::fprintf(stderr, "unknown mode\n");
    return 2;
}
