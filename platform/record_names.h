// The rule both hosts' listings follow for the pattern "*.mgx": an entry
// counts when its own name ends in ".mgx", ASCII letter case ignored.
#pragma once

#include <optional>
#include <string_view>

namespace platform {

inline constexpr std::string_view RECORD_SUFFIX = ".mgx";
inline constexpr std::string_view SEARCH_SUFFIX = "*.mgx";

inline bool ends_with_record_suffix(std::string_view name) {
    if (name.size() < RECORD_SUFFIX.size()) {
        return false;
    }
    std::string_view tail = name.substr(name.size() - RECORD_SUFFIX.size());
    for (std::size_t i = 0; i < tail.size(); ++i) {
        char c = tail[i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != RECORD_SUFFIX[i]) {
            return false;
        }
    }
    return true;
}

// The directory prefix of a search pattern, which is always the prefix
// followed by SEARCH_SUFFIX; no result for any other pattern.
inline std::optional<std::string_view> search_directory(std::string_view pattern) {
    if (pattern.size() < SEARCH_SUFFIX.size() ||
        pattern.substr(pattern.size() - SEARCH_SUFFIX.size()) != SEARCH_SUFFIX) {
        return std::nullopt;
    }
    return pattern.substr(0, pattern.size() - SEARCH_SUFFIX.size());
}

}  // namespace platform
