// The console as both hosts have it: the text written, with the control
// characters of a path hidden from a terminal, the streams, and the closing
// of a recorded game's stream.
#include "platform/console_host.h"
#include "platform/platform.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <string>

namespace platform {

namespace {

constexpr char CONTROL_SHOWN_AS = '?';
constexpr char32_t FIRST_C1 = 0x80;
constexpr char32_t LAST_C1 = 0x9F;
// The most bytes of one character in a character set of names: UTF-8's
// four, and those of GB18030 and EUC-TW.
constexpr std::size_t CHARACTER_BYTES_MOST = 4;

struct ShownCharacter {
    std::size_t length = 1;  // of the bytes it takes in the path
    bool hidden = true;      // shown as CONTROL_SHOWN_AS
};

// The character at the start of `text` as a terminal is shown it: the
// fewest bytes that read as one character; one byte, hidden, where none
// do. ASCII is the same in every character set that names are in.
ShownCharacter shown_character(std::string_view text) {
    if (static_cast<unsigned char>(text.front()) < FIRST_C1) {
        return {1, is_control_byte(text.front())};
    }
    for (std::size_t length = 1; length <= std::min(text.size(), CHARACTER_BYTES_MOST); ++length) {
        if (const std::optional<char32_t> c = host::name_character(text.substr(0, length))) {
            return {length, *c >= FIRST_C1 && *c <= LAST_C1};
        }
    }
    return {};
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
    std::string shown;
    shown.reserve(path.size());
    while (!path.empty()) {
        const ShownCharacter c = shown_character(path);
        if (c.hidden) {
            shown.push_back(CONTROL_SHOWN_AS);
        } else {
            shown.append(path.substr(0, c.length));
        }
        path.remove_prefix(c.length);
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
