// What the shared code of console.cpp (the console, and the reads of a
// recorded game's stream) needs from each host, and gives it. Used inside
// the platform layer and by its tests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace platform::host {

// Whether standard output is a terminal (a console on Windows). The host
// settles it once per run, the first time standard output is asked about or
// written to, which is after console_init.
bool standard_output_is_terminal();

// Writes the text to standard output as this host shows text: POSIX as its
// bytes; Windows as characters to a console, as bytes to a file or a pipe.
// A failed write is dropped, except one that finds that the reader of a
// pipe has gone, which ends the process (see console_init).
void write_standard_output(std::string_view text);

// The character that the bytes are, read whole in the character set of
// the host's names (POSIX: the one that names are written in; Windows: the
// system code page), as its Unicode value. No result when they are no
// character of that set, or more than one.
std::optional<char32_t> name_character(std::string_view bytes);

// Flushes standard output; a flush that finds the reader of a pipe gone
// ends the process as a write does.
void flush_standard_output();

// A path as a terminal is shown it: read character by character in the
// character set of the host's names (name_character), each control
// character as "?", those of C0 and DEL (is_control_byte) and those of C1
// (U+0080 to U+009F), which a terminal may take for the start of a command
// (CSI, OSC, DCS), and each byte that begins no character as "?", so that
// the terminal is given text of that set that it parts into characters as
// the tool did. Pure but for that host's reading.
std::string shown_on_terminal(std::string_view path);

// The hint of FileReads::will_read for a file of this host: POSIX hosts
// that have posix_fadvise are told POSIX_FADV_WILLNEED for the range; the
// others, and Windows, whose one read of a range asks for it whole, are
// told nothing.
void advise_will_read(std::FILE* file, std::uint64_t offset, std::uint64_t size);

}  // namespace platform::host
