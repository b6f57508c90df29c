#include "rename/compose.h"

#include "platform/platform.h"
#include "rename/limits.h"

#include <algorithm>

namespace mgx {

namespace {

constexpr std::string_view SIDE_JOINER = "vs_";
constexpr std::string_view NAME_JOINER = "_";
constexpr std::string_view FORBIDDEN_BYTES = "*/<>?|\\:";
constexpr char REPLACEMENT = '#';

void append_player(std::string& name, const PlayerSlot& slot) {
    name.append(player_name(slot));
    name.append(NAME_JOINER);
}

}  // namespace

std::optional<std::string> compose_name(const PlayerSlots& slots) {
    const int last = last_taking_part_slot(slots);
    std::string name;
    for (std::uint8_t team = FIRST_TEAM; team <= LAST_TEAM; ++team) {
        bool group_started = false;
        for (int i = 1; i <= last; ++i) {
            const PlayerSlot& slot = slots[static_cast<std::size_t>(i)];
            if (slot.team != team) {
                continue;
            }
            if (!group_started && !name.empty()) {
                name.append(SIDE_JOINER);
            }
            group_started = true;
            append_player(name, slot);
        }
    }
    for (int i = 1; i <= last; ++i) {
        const PlayerSlot& slot = slots[static_cast<std::size_t>(i)];
        if (slot.team == NO_TEAM) {
            if (!name.empty()) {
                name.append(SIDE_JOINER);
            }
            append_player(name, slot);
        }
    }
    if (!name.empty()) {
        name.pop_back();  // the "_" after the last player, and only that byte
    }
    name.append(RECORD_EXTENSION);
    if (name.size() > NAME_LIMIT) {
        return std::nullopt;
    }
    std::replace_if(
        name.begin(), name.end(), [](char c) { return FORBIDDEN_BYTES.find(c) != std::string_view::npos; },
        REPLACEMENT);
    return name;
}

std::optional<std::string> build_target_path(std::string_view source_path, std::string_view composed_name) {
    platform::PathParts parts = platform::split_path(source_path);
    if (parts.directory.size() > DIRECTORY_LIMIT) {
        return std::nullopt;
    }
    std::string target = parts.drive + parts.directory;
    target.append(composed_name);
    if (target.size() > TARGET_PATH_LIMIT) {
        return std::nullopt;
    }
    return target;
}

}  // namespace mgx
