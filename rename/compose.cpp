#include "rename/compose.h"

#include "platform/platform.h"
#include "rename/limits.h"
#include "rename/record_name.h"

#include <array>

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

// A slot keeps enough of its stored name to tell a name too long.
static_assert(STORED_NAME_KEPT > NAME_LIMIT);

// Appends the player's name with every refused byte replaced, walking it by
// characters: the second byte of a two-byte character is never replaced,
// and a lead byte that forms no character with the byte after it in the
// same name is replaced, so that it can never take the joiner or the "."
// that follows the name into a character of its own. Each byte of the name
// gives one byte; the appending stops once `name` is past NAME_LIMIT.
void append_player(std::string& name, const PlayerSlot& slot) {
    const std::string_view own = player_name(slot);
    for (std::size_t i = 0; i < own.size() && name.size() <= NAME_LIMIT; ++i) {
        const char c = own[i];
        if (platform::is_code_page_lead_byte(c)) {
            if (i + 1 < own.size() && platform::is_double_byte_character(c, own[i + 1])) {
                name.push_back(c);
                name.push_back(own[++i]);
            } else {
                name.push_back(REPLACEMENT);
            }
        } else {
            name.push_back(is_refused_byte(c) ? REPLACEMENT : c);
        }
    }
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

// The name being composed: the sides written so far, each player written
// after the joiner that opens a side or follows a teammate.
struct NameText {
    std::string text;
    bool any_side = false;

    void open_side() {
        if (any_side) {
            text.append(SIDE_JOINER);
        }
        any_side = true;
    }

    // Whether the name is past NAME_LIMIT bytes: too long, whatever follows.
    bool too_long() const { return text.size() > NAME_LIMIT; }
};

// The composed name as the host names files. A name that the code page
// holds within NAME_LIMIT bytes may pass it as the host spells it (three
// bytes of UTF-8 for two of a Chinese character).
ComposedName spelt_for_host(const std::string& composed) {
    std::optional<std::string> spelt = platform::host_name_of(composed);
    if (!spelt) {
        return {NameEnd::unspellable, {}};
    }
    if (spelt->size() > NAME_LIMIT) {
        return {NameEnd::too_long, {}};
    }
    return {NameEnd::composed, std::move(*spelt)};
}

}  // namespace

// The sides in the order the name gives them: each team's players in slot
// order, teams 1 to 4, then each player without a team as a side alone.
ComposedName compose_name(const PlayerSlots& slots) {
    const int last = last_taking_part_slot(slots);
    NameText name;
    for (std::uint8_t team = FIRST_TEAM; team <= LAST_TEAM; ++team) {
        bool started = false;
        for (int i = 1; i <= last; ++i) {
            const PlayerSlot& slot = slots[static_cast<std::size_t>(i)];
            if (slot.team != team) {
                continue;
            }
            if (started) {
                name.text.append(NAME_JOINER);
            } else {
                name.open_side();
                started = true;
            }
            append_player(name.text, slot);
            if (name.too_long()) {
                return {NameEnd::too_long, {}};
            }
        }
    }
    for (int i = 1; i <= last; ++i) {
        const PlayerSlot& slot = slots[static_cast<std::size_t>(i)];
        if (slot.team == NO_TEAM) {
            name.open_side();
            append_player(name.text, slot);
            if (name.too_long()) {
                return {NameEnd::too_long, {}};
            }
        }
    }
    name.text.append(RECORD_SUFFIX);
    if (name.too_long()) {
        return {NameEnd::too_long, {}};
    }
    replace_device_name(name.text);
    return spelt_for_host(name.text);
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
