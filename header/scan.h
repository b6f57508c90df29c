// The player table scan: finds the player records of an inflated header by
// fixed byte patterns and gives the taking-part players their team codes.
#pragma once

#include "header/records.h"

#include <cstdint>
#include <optional>
#include <span>

namespace mgx {

inline constexpr std::uint8_t SCAN_START_MARKER[] = {0x98, 0x9E, 0x00, 0x00, 0x02, 0x0B};
// The 32-bit value -99.
inline constexpr std::uint8_t STAGE_MARKER[] = {0x9D, 0xFF, 0xFF, 0xFF};
// The double 1.6.
inline constexpr std::uint8_t TEAM_ANCHOR[] = {0x9A, 0x99, 0x99, 0x99, 0x99, 0x99, 0xF9, 0x3F};

// Answers whether the first n bytes of a and b agree; true for n <= 0.
bool bytes_equal(const std::uint8_t* a, const std::uint8_t* b, std::int32_t n);

// The first position at or after `start` where the whole pattern stands
// within the bytes, compared by bytes_equal; no result when there is none
// (or the pattern is empty). Never reads past the bytes.
std::optional<std::size_t> find_pattern(std::span<const std::uint8_t> bytes, std::size_t start,
                                        std::span<const std::uint8_t> pattern);

// Scans the filled bytes of an inflated header for the marker run, the nine
// slot records after it and the team bytes after TEAM_ANCHOR. No result when
// a pattern is missing or a field would run past the filled bytes; nothing
// past them is ever read.
std::optional<PlayerSlots> scan_player_table(std::span<const std::uint8_t> header);

inline std::optional<PlayerSlots> scan_player_table(const HeaderBuffer& header) {
    return scan_player_table(filled_bytes(header));
}

}  // namespace mgx
