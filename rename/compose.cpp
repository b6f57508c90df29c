#include "rename/compose.h"

#include "platform/platform.h"
#include "rename/limits.h"
#include "rename/record_name.h"

#include <array>
#include <vector>

namespace mgx {

namespace {

constexpr std::string_view SIDE_JOINER = "_vs_";  // between the sides of a game
constexpr std::string_view NAME_JOINER = "_";     // between the players of one team
constexpr std::string_view FORBIDDEN_BYTES = "*/<>?|\\:";
constexpr char REPLACEMENT = '#';

// Names that Windows reads as devices, whatever follows them after a ".".
constexpr std::array<std::string_view, 6> DEVICE_NAMES = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
// Devices named by these and one digit.
constexpr std::array<std::string_view, 2> NUMBERED_DEVICES = {"COM", "LPT"};
constexpr std::size_t NUMBERED_DEVICE_SIZE = 3;

bool is_refused_byte(char c) {
    return c == '\0' || platform::is_control_byte(c) || FORBIDDEN_BYTES.find(c) != std::string_view::npos ||
           platform::refused_name_bytes().find(c) != std::string_view::npos;
}

// Appends the player's name with every refused byte replaced, walking it by
// characters: the second byte of a two-byte character is never replaced,
// and a lead byte that forms no character with the byte after it in the
// same name is replaced, so that it can never take the joiner or the "."
// that follows the name into a character of its own.
void append_player(std::string& side, const PlayerSlot& slot) {
    const std::string_view own = player_name(slot);
    for (std::size_t i = 0; i < own.size(); ++i) {
        const char c = own[i];
        if (platform::is_lead_byte(c)) {
            if (i + 1 < own.size() && platform::is_double_byte_character(c, own[i + 1])) {
                side.push_back(c);
                side.push_back(own[++i]);
            } else {
                side.push_back(REPLACEMENT);
            }
        } else {
            side.push_back(is_refused_byte(c) ? REPLACEMENT : c);
        }
    }
}

// Adds a player to a side, after the players already on it.
void join_player(std::string& side, bool first, const PlayerSlot& slot) {
    if (!first) {
        side.append(NAME_JOINER);
    }
    append_player(side, slot);
}

bool is_device_name(std::string_view stem) {
    for (std::string_view device : DEVICE_NAMES) {
        if (equals_ignoring_ascii_case(stem, device)) {
            return true;
        }
    }
    if (stem.size() <= NUMBERED_DEVICE_SIZE) {
        return false;
    }
    const std::string_view head = stem.substr(0, NUMBERED_DEVICE_SIZE);
    const std::string_view number = stem.substr(NUMBERED_DEVICE_SIZE);
    if (!equals_ignoring_ascii_case(head, NUMBERED_DEVICES[0]) &&
        !equals_ignoring_ascii_case(head, NUMBERED_DEVICES[1])) {
        return false;
    }
    if (number.size() == 1 && number[0] >= '0' && number[0] <= '9') {
        return true;
    }
    for (const std::string& digit : platform::superscript_digits()) {
        if (number == digit) {
            return true;
        }
    }
    return false;
}

// A name whose part before its first ".", trailing spaces dropped, is a
// device name would open the device instead of a file on Windows: its first
// byte is replaced, on every host alike.
void replace_device_name(std::string& name) {
    std::string_view stem = std::string_view(name).substr(0, name.find('.'));
    while (!stem.empty() && stem.back() == ' ') {
        stem.remove_suffix(1);
    }
    if (is_device_name(stem)) {
        name[0] = REPLACEMENT;
    }
}

// The sides of the game in the order the name gives them: each team's
// players in slot order, teams 1 to 4, then each player without a team.
std::vector<std::string> sides_of(const PlayerSlots& slots) {
    const int last = last_taking_part_slot(slots);
    std::vector<std::string> sides;
    for (std::uint8_t team = FIRST_TEAM; team <= LAST_TEAM; ++team) {
        std::string side;
        bool started = false;
        for (int i = 1; i <= last; ++i) {
            const PlayerSlot& slot = slots[static_cast<std::size_t>(i)];
            if (slot.team == team) {
                join_player(side, !started, slot);
                started = true;
            }
        }
        if (started) {
            sides.push_back(std::move(side));
        }
    }
    for (int i = 1; i <= last; ++i) {
        const PlayerSlot& slot = slots[static_cast<std::size_t>(i)];
        if (slot.team == NO_TEAM) {
            append_player(sides.emplace_back(), slot);
        }
    }
    return sides;
}

}  // namespace

std::optional<std::string> compose_name(const PlayerSlots& slots) {
    std::string name;
    const std::vector<std::string> sides = sides_of(slots);
    for (std::size_t i = 0; i < sides.size(); ++i) {
        if (i > 0) {
            name.append(SIDE_JOINER);
        }
        name.append(sides[i]);
    }
    name.append(RECORD_SUFFIX);
    if (name.size() > NAME_LIMIT) {
        return std::nullopt;
    }
    replace_device_name(name);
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
