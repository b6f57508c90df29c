// Byte limits of the paths and names the renamer handles.
#pragma once

#include <cstddef>

namespace mgx {

inline constexpr std::size_t SOURCE_PATH_LIMIT = 259;  // a source path
inline constexpr std::size_t DIRECTORY_LIMIT = 255;    // a directory part
inline constexpr std::size_t NAME_LIMIT = 255;         // a composed name, ".mgx" included
// A target path or chosen name, numbered or not: no longer than a source
// path may be, so that every name the tool gives is one that its next run
// takes up (and finds already named) rather than refuses as too long.
inline constexpr std::size_t TARGET_PATH_LIMIT = SOURCE_PATH_LIMIT;

}  // namespace mgx
