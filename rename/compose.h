// Composing the new file name from the player slots, and placing it in the
// source file's directory. Pure: no file system.
#pragma once

#include "header/records.h"

#include <optional>
#include <string>
#include <string_view>

namespace mgx {

// The players' names grouped by team: teams 1 to 4 in order, each group's
// members in slot order joined by "_", then each player without a team as
// a side of its own; sides joined by "_vs_"; ".mgx" at the end. Bytes that
// no file name may hold become "#": "*/<>?|\:", the control bytes 0x01 to
// 0x1F and 0x7F, the host's own refused bytes, and a lead byte that forms no
// character with the byte after it (the byte after a lead byte is otherwise
// kept); a name that would be read as a device (CON, NUL, COM1, ... before
// its first ".") has its first byte replaced. The same players give the
// same name on every host whose code page spells them alike. No result when
// the name would pass NAME_LIMIT bytes.
std::optional<std::string> compose_name(const PlayerSlots& slots);

// The source path's drive and directory followed by the composed name, so
// the target always names an entry of the source file's own directory. No
// result when the directory passes DIRECTORY_LIMIT or the target passes
// TARGET_PATH_LIMIT bytes.
std::optional<std::string> build_target_path(std::string_view source_path, std::string_view composed_name);

}  // namespace mgx
