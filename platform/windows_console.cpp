// The Windows host's console, which is given characters rather than bytes,
// its standard streams and its control handler, and the arguments, taken
// from the wide command line.
#include "platform/console_host.h"
#include "platform/platform.h"
#include "platform/windows_names.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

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

using windows::Fallback;
using windows::narrow_in;
using windows::to_narrow;
using windows::to_wide_in;

namespace {

struct LocalCloser {
    void operator()(void* memory) const noexcept { LocalFree(memory); }
};

// The console's control handler (Ctrl-C, Ctrl-Break, the window closed):
// it lets a rename under way and its line finish first.
BOOL WINAPI end_between_renames(DWORD event);

}  // namespace

// ---- The console.

namespace {

// What the runtime answers for the handle of a standard stream that the
// process was started without.
constexpr std::intptr_t NO_STREAM_HANDLE = -2;

}  // namespace

bool windows::is_console_handle(void* handle) {
    DWORD mode = 0;
    return GetConsoleMode(handle, &mode) != 0;
}

std::optional<std::wstring> windows::console_characters(std::string_view text, unsigned code_page) {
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

namespace {

HANDLE standard_output_handle() { return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stdout))); }

// Whether standard output is a console, asked of its handle once per run,
// after console_init has made sure that there is one.
bool standard_output_is_console() {
    static const bool console = windows::is_console_handle(standard_output_handle());
    return console;
}

// The exit status of a run whose output's reader has gone. Windows raises
// no signal for a broken pipe; the status is the one that a POSIX shell
// reports for a program ended by SIGPIPE (128 + 13), so that a script reads
// the same end of such a run on every host.
constexpr UINT READER_GONE_STATUS = 141;

// Called after a write or a flush of standard output failed, with the
// runtime's record of the system's error: where the pipe's reader has gone
// (Windows: the pipe is being closed, or broken; wine: no process is on the
// other end), the process ends at once, as a POSIX program ended by SIGPIPE
// does. TerminateProcess rather than exit: the workers may hold the
// runtime's locks, which an exit would wait on, and no output is left that
// could be written.
void end_if_reader_gone() {
    const unsigned long error = _doserrno;
    if (error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED || errno == EPIPE) {
        TerminateProcess(GetCurrentProcess(), READER_GONE_STATUS);
    }
}

// Through the runtime's stream, in the text mode it starts in: each line
// feed goes out as CR LF, and a console shows the bytes in its own code
// page.
void write_bytes(std::string_view bytes) {
    errno = 0;
    _doserrno = 0;
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size()) {
        end_if_reader_gone();
    }
}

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
        if (WriteConsoleW(console, characters.data(), static_cast<DWORD>(units), &written, nullptr) == 0 ||
            written == 0) {
            return;  // dropped, as a failed write of bytes is
        }
        characters.remove_prefix(std::min<std::size_t>(written, characters.size()));
    }
}

}  // namespace

namespace host {

bool standard_output_is_terminal() { return standard_output_is_console(); }

std::optional<char32_t> name_character(std::string_view bytes) { return windows::character_in(CP_ACP, bytes); }

void write_standard_output(std::string_view text) {
    // A file or a pipe gets the bytes as they stand. A console shows bytes
    // in its own code page (the OEM one: 437, 850, 866), not in the system
    // code page that names are spelt in, so it gets characters instead.
    if (!standard_output_is_console()) {
        write_bytes(text);
        return;
    }
    std::optional<std::wstring> characters = windows::console_characters(text, CP_ACP);
    if (characters) {
        write_characters(standard_output_handle(), *characters);
        return;
    }
    // A text that does not convert exactly has no characters to show: its
    // bytes go out through the runtime, as to a file, and at once, so that
    // they keep their place among the characters.
    write_bytes(text);
    flush_standard_output();
}

void flush_standard_output() {
    errno = 0;
    _doserrno = 0;
    if (std::fflush(stdout) != 0) {
        end_if_reader_gone();
    }
}

}  // namespace host

bool console_init() {
    // Standard output stays in the text mode the runtime starts it in: each
    // line feed reaches a file or a pipe as CR LF, as a console program's
    // output should. A reader of standard output that has gone raises no
    // signal here: the write that finds it gone ends the run (see
    // end_if_reader_gone).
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
    SetConsoleCtrlHandler(end_between_renames, TRUE);
    return true;
}

// ---- The arguments.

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

namespace {

// Held while a rename and its line are under way; the console's control
// handler takes it before the run is ended, and keeps it.
std::mutex interrupts_held;

BOOL WINAPI end_between_renames(DWORD) {
    // Waits for the rename under way and its line, then lets the next handler
    // (the system's) end the process, the console's text written out.
    interrupts_held.lock();
    std::fflush(stdout);
    return FALSE;
}

}  // namespace

void run_with_interrupts_held(const std::function<void()>& start) {
    const std::lock_guard held(interrupts_held);
    start();
}

}  // namespace platform
