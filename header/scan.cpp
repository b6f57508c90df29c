#include "header/scan.h"

#include <cstring>

namespace mgx {

namespace {

// Where each stage of the marker run starts, counted from the previous find.
constexpr std::size_t FIRST_STAGE_AFTER_START = 1;
constexpr std::size_t SECOND_STAGE_AFTER_FIRST = 7;
constexpr std::size_t LATER_STAGE_AFTER_PREVIOUS = 5;

constexpr std::size_t VALUE_SIZE = 4;
constexpr std::size_t TABLE_PREAMBLE_SIZE = 5 * VALUE_SIZE;  // five skipped values after M4
constexpr std::size_t AFTER_SLOTS_SIZE = 36 + VALUE_SIZE;    // a block and one value after the slots
constexpr std::size_t TEAM_BYTES_OFFSET = sizeof TEAM_ANCHOR + 1 + VALUE_SIZE;
constexpr std::size_t TEAM_BYTE_COUNT = 8;

// A read position over the filled bytes that never moves past them.
struct Cursor {
    std::span<const std::uint8_t> bytes;
    std::size_t pos = 0;

    bool has(std::size_t count) const { return pos <= bytes.size() && count <= bytes.size() - pos; }
};

std::int32_t take_value(Cursor& cursor) {
    std::uint32_t value = static_cast<std::uint32_t>(cursor.bytes[cursor.pos]) |
                          static_cast<std::uint32_t>(cursor.bytes[cursor.pos + 1]) << 8 |
                          static_cast<std::uint32_t>(cursor.bytes[cursor.pos + 2]) << 16 |
                          static_cast<std::uint32_t>(cursor.bytes[cursor.pos + 3]) << 24;
    cursor.pos += VALUE_SIZE;
    return static_cast<std::int32_t>(value);
}

// The position right after the fourth STAGE_MARKER of the marker run.
std::optional<std::size_t> find_marker_run(std::span<const std::uint8_t> bytes) {
    std::optional<std::size_t> found = find_pattern(bytes, 0, SCAN_START_MARKER);
    std::size_t advance = FIRST_STAGE_AFTER_START;
    for (int stage = 0; stage < 4 && found; ++stage) {
        found = find_pattern(bytes, *found + advance, STAGE_MARKER);
        advance = stage == 0 ? SECOND_STAGE_AFTER_FIRST : LATER_STAGE_AFTER_PREVIOUS;
    }
    if (!found) {
        return std::nullopt;
    }
    return *found + sizeof STAGE_MARKER;
}

bool read_slot(Cursor& cursor, PlayerSlot& slot) {
    if (!cursor.has(3 * VALUE_SIZE)) {
        return false;
    }
    slot.kind = take_value(cursor);
    slot.second = take_value(cursor);
    slot.name_length = take_value(cursor);
    if (slot.name_length < 0 || !cursor.has(static_cast<std::size_t>(slot.name_length))) {
        return false;
    }
    auto length = static_cast<std::size_t>(slot.name_length);
    slot.stored_name.assign(reinterpret_cast<const char*>(cursor.bytes.data() + cursor.pos), length);
    cursor.pos += length;
    return true;
}

void assign_teams(PlayerSlots& slots, const std::uint8_t* team_bytes) {
    int last = last_taking_part_slot(slots);
    for (int i = 1; i <= last; ++i) {
        slots[static_cast<std::size_t>(i)].team = team_bytes[i - 1];
    }
}

}  // namespace

std::optional<std::size_t> find_pattern(std::span<const std::uint8_t> bytes, std::size_t start,
                                        std::span<const std::uint8_t> pattern) {
    if (pattern.empty() || pattern.size() > bytes.size() || start > bytes.size() - pattern.size()) {
        return std::nullopt;
    }
    const std::uint8_t* base = bytes.data();
    const std::size_t last = bytes.size() - pattern.size();  // the last position that can match
    const auto length = static_cast<std::int32_t>(pattern.size());
    std::size_t p = start;
    while (p <= last) {
        // Only a position holding the pattern's first byte can match: memchr
        // skips to the next one at memory speed.
        const void* hit = std::memchr(base + p, pattern[0], last - p + 1);
        if (hit == nullptr) {
            return std::nullopt;
        }
        p = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - base);
        if (bytes_equal(base + p, pattern.data(), length)) {
            return p;
        }
        ++p;
    }
    return std::nullopt;
}

bool bytes_equal(const std::uint8_t* a, const std::uint8_t* b, std::int32_t n) {
    for (std::int32_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) {
            return false;
        }
    }
    return true;
}

std::optional<PlayerSlots> scan_player_table(std::span<const std::uint8_t> header) {
    std::optional<std::size_t> table = find_marker_run(header);
    if (!table) {
        return std::nullopt;
    }
    Cursor cursor{header, *table};
    if (!cursor.has(TABLE_PREAMBLE_SIZE)) {
        return std::nullopt;
    }
    cursor.pos += TABLE_PREAMBLE_SIZE;
    PlayerSlots slots;
    for (PlayerSlot& slot : slots) {
        if (!read_slot(cursor, slot)) {
            return std::nullopt;
        }
    }
    if (!cursor.has(AFTER_SLOTS_SIZE)) {
        return std::nullopt;
    }
    std::optional<std::size_t> anchor = find_pattern(header, cursor.pos + AFTER_SLOTS_SIZE, TEAM_ANCHOR);
    if (!anchor) {
        return std::nullopt;
    }
    Cursor teams{header, *anchor + TEAM_BYTES_OFFSET};
    if (!teams.has(TEAM_BYTE_COUNT)) {
        return std::nullopt;
    }
    assign_teams(slots, header.data() + teams.pos);
    return slots;
}

}  // namespace mgx
