// Byte limits of the paths and names the renamer handles.
#pragma once

#include <cstddef>

namespace mgx {

inline constexpr std::size_t SOURCE_PATH_LIMIT = 259;  // a source path
inline constexpr std::size_t DIRECTORY_LIMIT = 255;    // a directory part
inline constexpr std::size_t NAME_LIMIT = 255;         // a composed name, ".mgx" included
inline constexpr std::size_t TARGET_PATH_LIMIT = 511;  // a target path or chosen name

}  // namespace mgx
