// The console as both hosts have it: the text written, with the control
// bytes of a path hidden from a terminal, the streams, and the closing of a
// recorded game's stream.
#include "platform/console_host.h"
#include "platform/platform.h"

#include <cstdio>
#include <new>
#include <string>

namespace platform {

namespace {

constexpr char CONTROL_SHOWN_AS = '?';

// Whether the bytes at `at` spell one of the control characters U+0080 to
// U+009F in UTF-8.
bool utf8_control_at(std::string_view text, std::size_t at) {
    constexpr unsigned char LEAD = 0xC2;
    constexpr unsigned char FIRST = 0x80;
    constexpr unsigned char LAST = 0x9F;
    if (at + 1 >= text.size() || static_cast<unsigned char>(text[at]) != LEAD) {
        return false;
    }
    const auto trail = static_cast<unsigned char>(text[at + 1]);
    return trail >= FIRST && trail <= LAST;
}

}  // namespace

// A write that cannot have the memory it asks for (the copy of a path
// shown to a terminal, the characters of a Windows console) is a failed
// write, and dropped as one.
void console_write(std::string_view text) {
    if (text.empty()) {
        return;
    }
    try {
        host::write_standard_output(text);
    } catch (const std::bad_alloc&) {
        return;
    }
}

std::string host::shown_on_terminal(std::string_view path) {
    const bool utf8_controls = names_may_spell_utf8_controls();
    std::string shown;
    shown.reserve(path.size());
    for (std::size_t at = 0; at < path.size(); ++at) {
        if (utf8_controls && utf8_control_at(path, at)) {
            shown.push_back(CONTROL_SHOWN_AS);
            ++at;
        } else {
            shown.push_back(is_control_byte(path[at]) ? CONTROL_SHOWN_AS : path[at]);
        }
    }
    return shown;
}

void console_write_path(std::string_view path) {
    if (!host::standard_output_is_terminal()) {
        console_write(path);
        return;
    }
    try {
        console_write(host::shown_on_terminal(path));
    } catch (const std::bad_alloc&) {
        return;
    }
}

void console_flush() { host::flush_standard_output(); }

std::FILE* console_input() { return stdin; }

void FileCloser::operator()(std::FILE* file) const noexcept { std::fclose(file); }

const FileReads& host_file_reads() {
    static const FileReads reads{
        [](std::FILE* file) { return std::fseek(file, 0, SEEK_SET) == 0; },
        [](std::FILE* file, std::uint8_t* into, std::size_t size) { return std::fread(into, 1, size, file); },
        host::advise_will_read};
    return reads;
}

}  // namespace platform
