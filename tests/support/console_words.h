// The tool's words on the console, as the tests expect them, spelt here
// once (the plain model keeps a spelling of its own, as a second opinion),
// and the line that each game gets in a run's transcript: its source path,
// "->", then what ends its processing.
#pragma once

#include <string>
#include <string_view>

namespace test_support {

// What the tool prints first on every run: its banner and an empty line.
inline const std::string BANNER = "Tarvessa Game Records Renamer written by Orlentz\n\n";
inline const std::string ARROW = "->";
inline const std::string CORRUPT = "corrupt file(";
inline const std::string TOO_LONG = "name too long\n";
inline const std::string RENAME_FAILED = "rename failed\n";
// Single-file mode's question after the chosen name, and the hint after
// any answer but 1 or 2.
inline const std::string PROMPT = "Rename?";
inline const std::string HINT = "1 (yes), 2(no)\n";

// A game renamed to `target`.
inline std::string renamed_line(std::string_view source, std::string_view target) {
    return std::string(source) + ARROW + std::string(target) + "\n";
}

// A game whose rename to the free name `target` failed.
inline std::string failed_line(std::string_view source, std::string_view target) {
    return renamed_line(source, target) + RENAME_FAILED;
}

// A game that cannot be read; the line stays open.
inline std::string corrupt_line(std::string_view source) { return std::string(source) + ARROW + CORRUPT; }

// A game whose path or new name passes its limit.
inline std::string too_long_line(std::string_view source) { return std::string(source) + ARROW + TOO_LONG; }

// A game that ends silently (no player table, or already named): the line
// stays open.
inline std::string silent_line(std::string_view source) { return std::string(source) + ARROW; }

}  // namespace test_support
