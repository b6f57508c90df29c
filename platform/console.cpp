// The console as both hosts have it: the text written, with the control
// bytes of a path hidden from a terminal, the streams, and the closing of a
// recorded game's stream.
#include "platform/console_host.h"
#include "platform/platform.h"

#include <cstdio>
#include <string>

namespace platform {

namespace {

constexpr char CONTROL_SHOWN_AS = '?';

}  // namespace

void console_write(std::string_view text) {
    if (!text.empty()) {
        host::write_standard_output(text);
    }
}

std::string host::shown_on_terminal(std::string_view path) {
    std::string shown(path);
    for (char& c : shown) {
        if (is_control_byte(c)) {
            c = CONTROL_SHOWN_AS;
        }
    }
    return shown;
}

void console_write_path(std::string_view path) {
    if (!host::standard_output_is_terminal()) {
        console_write(path);
        return;
    }
    console_write(host::shown_on_terminal(path));
}

void console_flush() { host::flush_standard_output(); }

std::FILE* console_input() { return stdin; }

void FileCloser::operator()(std::FILE* file) const noexcept { std::fclose(file); }

}  // namespace platform
