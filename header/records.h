// The records that the header reader hands on: the inflated header of one
// recorded game and the nine player slots taken from it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>

namespace mgx {

// Capacity of a HeaderBuffer: inflation never yields more bytes than this.
inline constexpr std::int32_t HEADER_CAPACITY = 10'000'000;

// The most bytes of a compressed header that a reading holds at once, in
// the room of its HeaderBuffer. One that fits (a real one is a few hundred
// kilobytes) is read in one read and inflated at the speed of one call; a
// longer one, which only a damaged or hostile file has, is inflated
// stepwise straight from the file, this many bytes at a time, with the
// same result (read_header.h). So a reading's memory is bounded whatever
// length the file's prefix claims.
inline constexpr std::size_t COMPRESSED_READ_ROOM = 1u << 20;

// The inflated header of one recorded game, and the room that its reading
// reads the compressed header into. Positions 0 to filled - 1 of `bytes`
// hold the inflated bytes in stream order; the bytes from filled on, and
// the room between readings, have no defined content (neither array is
// zero-filled) and are never read.
struct HeaderBuffer {
    std::unique_ptr<std::uint8_t[]> bytes;  // HEADER_CAPACITY bytes
    std::int32_t filled = 0;
    std::unique_ptr<std::uint8_t[]> room;  // COMPRESSED_READ_ROOM bytes
};

// Has the arrays of `header` allocated, left unfilled, when it holds none
// yet: the one place where that memory is asked for, so that the readings
// of one thread ask for none of their own. Answers whether both are there.
inline bool have_header_bytes(HeaderBuffer& header) {
    if (!header.bytes) {
        header.bytes.reset(new (std::nothrow) std::uint8_t[HEADER_CAPACITY]);
    }
    if (!header.room) {
        header.room.reset(new (std::nothrow) std::uint8_t[COMPRESSED_READ_ROOM]);
    }
    return header.bytes != nullptr && header.room != nullptr;
}

// The filled bytes of a header, the only ones any stage reads.
inline std::span<const std::uint8_t> filled_bytes(const HeaderBuffer& header) {
    return {header.bytes.get(), static_cast<std::size_t>(header.filled)};
}

inline constexpr int SLOT_COUNT = 9;  // slot 0 and the player slots 1 to 8

// Team codes: NO_TEAM, then FIRST_TEAM to LAST_TEAM for teams 1 to 4. Any
// other code keeps the player out of the new name.
inline constexpr std::uint8_t NO_TEAM = 1;
inline constexpr std::uint8_t FIRST_TEAM = 2;
inline constexpr std::uint8_t LAST_TEAM = 5;

// The most stored name bytes that a slot keeps. Every reader takes a name
// up to its first zero byte, and a file name composed of the names holds at
// most 255 bytes (NAME_LIMIT in rename/limits.h), each name byte standing
// for a byte of it; so this many first bytes give every reader what the
// whole stored name gives, a name too long included, however many the
// header stores.
inline constexpr std::size_t STORED_NAME_KEPT = 256;

// One player record of the header. Slots 1 to 8 take part in the new name
// only up to the first of them whose kind value is below 1.
struct PlayerSlot {
    std::int32_t kind = 0;
    std::int32_t second = 0;       // kept as stored, used by nothing
    std::int32_t name_length = 0;  // the count of stored name bytes
    std::string stored_name;       // the first stored name bytes, at most STORED_NAME_KEPT
    std::uint8_t team = 0;         // set only for taking-part slots 1 to 8
};

using PlayerSlots = std::array<PlayerSlot, SLOT_COUNT>;

// The name as every reader sees it: the stored bytes up to the first zero.
inline std::string_view player_name(const PlayerSlot& slot) { return std::string_view(slot.stored_name.c_str()); }

// The taking-part slots are 1 to this number: the walk from slot 1 stops at
// the first slot whose kind value is below 1. Slot 0 never takes part.
inline int last_taking_part_slot(const PlayerSlots& slots) {
    int last = 0;
    while (last + 1 < SLOT_COUNT && slots[static_cast<std::size_t>(last) + 1].kind >= 1) {
        ++last;
    }
    return last;
}

}  // namespace mgx
