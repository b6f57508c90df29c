// A Windows program that the end-to-end tests of the Windows build run next
// to the tool, under the same runner:
//   windows_helper hold PATH
//       opens PATH for reading and for deletion, sharing reading, writing and
//       deletion, prints "held", and keeps it open until its standard input
//       ends;
//   windows_helper no-stdout PROGRAM [ARGUMENT...]
//       runs PROGRAM without any standard output handle, its standard input
//       and error those of the helper, and ends with its exit code.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN 1
#endif

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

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

}  // namespace

int main() {
    int count = 0;
    std::unique_ptr<LPWSTR, LocalCloser> arguments(CommandLineToArgvW(GetCommandLineW(), &count));
    if (!arguments || count < 3) {
        std::fprintf(stderr, "usage: windows_helper hold PATH | no-stdout PROGRAM [ARGUMENT...]\n");
        return 2;
    }
    const std::wstring_view mode = arguments.get()[1];
    if (mode == L"hold" && count == 3) {
        return hold(arguments.get()[2]);
    }
    if (mode == L"no-stdout") {
        return run_without_output(arguments.get() + 2, count - 2);
    }
    std::fprintf(stderr, "unknown mode\n");
    return 2;
}
