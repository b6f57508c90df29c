// What the shared code of console.cpp (the console, and the reads of a
// recorded game's stream) needs from each host, and gives it. Used inside
// the platform layer and by its tests.
#pragma once

#include <cstdint>
#include <cstdio>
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

// Whether the host's names may spell the control characters U+0080 to
// U+009F in UTF-8 (C2 80 to C2 9F), which a terminal may take for commands
// too: POSIX, whose names are in the locale's characters; not Windows,
// whose names are shown in the code page's.
bool names_may_spell_utf8_controls();

// Flushes standard output; a flush that finds the reader of a pipe gone
// ends the process as a write does.
void flush_standard_output();

// A path as a terminal is shown it: each control byte (is_control_byte) as
// "?", and where names_may_spell_utf8_controls, each of those characters as
// one "?". Pure but for that host's answer.
std::string shown_on_terminal(std::string_view path);

// The hint of FileReads::will_read for a file of this host: POSIX hosts
// that have posix_fadvise are told POSIX_FADV_WILLNEED for the range; the
// others, and Windows, whose one read of a range asks for it whole, are
// told nothing.
void advise_will_read(std::FILE* file, std::uint64_t offset, std::uint64_t size);

}  // namespace platform::host
