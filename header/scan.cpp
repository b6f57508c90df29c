#include "header/scan.h"

#include "header/little_endian.h"

#include <algorithm>
#include <cstring>

namespace mgx {

namespace {

// The marker run: SCAN_START_MARKER, then this many STAGE_MARKERs; each
// stage starts its search this far past the previous find.
constexpr int STAGE_MARKER_COUNT = 4;
constexpr std::size_t FIRST_STAGE_AFTER_START = 1;
constexpr std::size_t SECOND_STAGE_AFTER_FIRST = 7;
constexpr std::size_t LATER_STAGE_AFTER_PREVIOUS = 5;

// The player table after the last STAGE_MARKER: five values skipped, the
// slot records (the kind, the second value and the name length, then the
// name bytes), then a block and one value skipped before the search for
// TEAM_ANCHOR.
constexpr std::size_t TABLE_PREAMBLE_VALUES = 5;
constexpr std::size_t TABLE_PREAMBLE_SIZE = TABLE_PREAMBLE_VALUES * VALUE_SIZE;
constexpr std::size_t AFTER_SLOTS_BLOCK_SIZE = 36;
constexpr std::size_t AFTER_SLOTS_SIZE = AFTER_SLOTS_BLOCK_SIZE + VALUE_SIZE;

// After TEAM_ANCHOR: one byte and one value skipped, then a team byte for
// each of the player slots 1 to 8.
constexpr std::size_t AFTER_ANCHOR_BYTE_SIZE = 1;
constexpr std::size_t TEAM_BYTES_OFFSET = sizeof TEAM_ANCHOR + AFTER_ANCHOR_BYTE_SIZE + VALUE_SIZE;
constexpr std::size_t TEAM_BYTE_COUNT = SLOT_COUNT - 1;

// A read position over the filled bytes that never moves past them.
struct Cursor {
    std::span<const std::uint8_t> bytes;
    std::size_t pos = 0;

    bool has(std::size_t count) const { return pos <= bytes.size() && count <= bytes.size() - pos; }
};

// The signed 32-bit value at the cursor, which then moves past it; no
// result, and the cursor stays, when fewer than VALUE_SIZE bytes are left.
std::optional<std::int32_t> take_value(Cursor& cursor) {
    if (!cursor.has(VALUE_SIZE)) {
        return std::nullopt;
    }
    const std::uint32_t value = read_le32(cursor.bytes.subspan(cursor.pos));
    cursor.pos += VALUE_SIZE;
    return static_cast<std::int32_t>(value);
}

// The position right after the fourth STAGE_MARKER of the marker run.
std::optional<std::size_t> find_marker_run(std::span<const std::uint8_t> bytes) {
    std::optional<std::size_t> found = find_pattern(bytes, 0, SCAN_START_MARKER);
    std::size_t advance = FIRST_STAGE_AFTER_START;
    for (int stage = 0; stage < STAGE_MARKER_COUNT && found; ++stage) {
        found = find_pattern(bytes, *found + advance, STAGE_MARKER);
        advance = stage == 0 ? SECOND_STAGE_AFTER_FIRST : LATER_STAGE_AFTER_PREVIOUS;
    }
    if (!found) {
        return std::nullopt;
    }
    return *found + sizeof STAGE_MARKER;
}

bool read_slot(Cursor& cursor, PlayerSlot& slot) {
    const std::optional<std::int32_t> kind = take_value(cursor);
    const std::optional<std::int32_t> second = take_value(cursor);
    const std::optional<std::int32_t> name_length = take_value(cursor);
    if (!kind || !second || !name_length) {
        return false;
    }
    slot.kind = *kind;
    slot.second = *second;
    slot.name_length = *name_length;
    if (slot.name_length < 0 || !cursor.has(static_cast<std::size_t>(slot.name_length))) {
        return false;
    }
    // The next record starts after every stored byte; the name keeps its
    // first bytes alone, so that a header storing megabytes of name costs no
    // more than one that stores what a name can use.
    const auto length = static_cast<std::size_t>(slot.name_length);
    slot.stored_name.assign(reinterpret_cast<const char*>(cursor.bytes.data() + cursor.pos),
                            std::min(length, STORED_NAME_KEPT));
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
