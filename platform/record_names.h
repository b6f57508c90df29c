// The names of recorded games as both hosts list them: an entry counts when
// its own name ends in ".mgx", ASCII letter case ignored.
#pragma once

#include <optional>
#include <string_view>

namespace platform {

inline constexpr std::string_view RECORD_SUFFIX = ".mgx";
inline constexpr std::string_view SEARCH_SUFFIX = "*.mgx";

// The ASCII capital of a small ASCII letter; every other byte as it is.
inline char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

inline bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_upper(a[i]) != ascii_upper(b[i])) {
            return false;
        }
    }
    return true;
}

inline bool ends_with_record_suffix(std::string_view name) {
    return name.size() >= RECORD_SUFFIX.size() &&
           equals_ignoring_ascii_case(name.substr(name.size() - RECORD_SUFFIX.size()), RECORD_SUFFIX);
}

// The directory prefix of a search pattern, which is always the prefix
// followed by SEARCH_SUFFIX; no result for any other pattern.
inline std::optional<std::string_view> search_directory(std::string_view pattern) {
    if (!pattern.ends_with(SEARCH_SUFFIX)) {
        return std::nullopt;
    }
    return pattern.substr(0, pattern.size() - SEARCH_SUFFIX.size());
}

}  // namespace platform
