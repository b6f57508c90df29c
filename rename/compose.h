// Composing the new file name from the player slots, and placing it in the
// source file's directory. Pure: no file system.
#pragma once

#include "header/records.h"

#include <optional>
#include <string>
#include <string_view>

namespace mgx {

// How composing a name ended.
enum class NameEnd {
    composed,     // `name` holds it
    too_long,     // it would pass NAME_LIMIT bytes, in the code page or as the host spells it
    unspellable,  // the host has no name for it (platform::host_name_of)
};

struct ComposedName {
    NameEnd end = NameEnd::too_long;
    std::string name;  // set for NameEnd::composed

    friend bool operator==(const ComposedName&, const ComposedName&) = default;
};

// The players' names grouped by team: teams 1 to 4 in order, each group's
// members in slot order joined by "_", then each player without a team as
// a side of its own; sides joined by "_vs_"; ".mgx" at the end. The names
// are taken as bytes of the players' code page (platform.h), and bytes that
// no file name may hold become "#": "*/<>?|\:", the control bytes 0x01 to
// 0x1F and 0x7F, the double quote, and a lead byte that forms no character
// with the byte after it (the byte after a lead byte is otherwise kept); a
// name that would be read as a device (CON, NUL, COM1, ... before its first
// ".") has its first byte replaced. The name so made is then spelt as the
// host names files (platform::host_name_of), so that the same players give
// the same characters on every host whose code page for them is the same.
ComposedName compose_name(const PlayerSlots& slots);

// The source path's drive and directory followed by the composed name, so
// the target always names an entry of the source file's own directory. No
// result when the directory passes DIRECTORY_LIMIT or the target passes
// TARGET_PATH_LIMIT bytes.
std::optional<std::string> build_target_path(std::string_view source_path, std::string_view composed_name);

}  // namespace mgx
