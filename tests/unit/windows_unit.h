// What the unit tests of the Windows host share: the code pages that they
// name, and the path of an entry of a test's folder as the host's narrow
// calls take it.
#pragma once

#include "temp_dir.h"

#include <string>

namespace windows_unit {

constexpr unsigned WESTERN = 1252;
constexpr unsigned CYRILLIC = 1251;
constexpr unsigned SHIFT_JIS = 932;
constexpr unsigned SIMPLIFIED_CHINESE = 936;

// The path of `name` (which may hold folders and separators) in `folder`.
inline std::string path_in(const fixture::TempDir& folder, const std::string& name) {
    return (folder.path / name).string();
}

}  // namespace windows_unit
