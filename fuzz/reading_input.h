// The structured input of fuzz_reading: a recorded game described in a few
// bytes, built by the fixture writer into a file whose header length may
// claim far more than the file holds, and whose slot may store megabytes
// after a short name. Shared by the target, which reads it, and the seed
// writer, which writes it.
//
//   byte 0      deflate level (modulo 10)
//   byte 1      bit 0: the file holds the claimed length, a hole after its
//               bytes; bit 1: no zero byte between the long slot's name and
//               what follows it
//   byte 2      the slot that stores the long name (modulo 9: 0 to 8)
//   byte 3      the byte that follows that name, repeated
//   bytes 4-7   how many of them: a little-endian value v, its low 5 bits
//               a bound 2^(v & 31), then (v >> 5) modulo that bound or
//               LONGEST_FOLLOWING, whichever is less; so that small counts
//               come as often as large ones
//   bytes 8-11  the bytes that the header length claims past the header
//               (little-endian, as far as a 32-bit header length holds)
//   byte 12     the players (modulo 8, plus 1)
//   then for each player: its team byte, its name's length, its name
#pragma once

#include "recording_writer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace fuzz {

inline constexpr std::size_t READING_FIXED_BYTES = 13;
inline constexpr std::uint32_t LONGEST_FOLLOWING = 12'000'000;
inline constexpr int MOST_PLAYERS = 8;

struct ReadingInput {
    int level = 6;
    bool holds_claim = false;
    bool zero_after_name = true;
    std::size_t long_slot = 1;
    std::uint8_t following_byte = 0;
    std::uint32_t following = 0;
    std::uint32_t claimed_past = 0;
    fixture::HeaderLayout layout;  // the players with their names as given
};

inline std::uint32_t le32_at(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

// The input that the bytes describe; the players' fields stop where the
// bytes do.
inline ReadingInput decode_reading_input(std::span<const std::uint8_t> bytes) {
    ReadingInput input;
    if (bytes.size() < READING_FIXED_BYTES) {
        return input;
    }
    input.level = bytes[0] % 10;
    input.holds_claim = (bytes[1] & 1) != 0;
    input.zero_after_name = (bytes[1] & 2) == 0;
    input.long_slot = bytes[2] % 9;
    input.following_byte = bytes[3];
    const std::uint32_t count = le32_at(bytes, 4);
    const std::uint64_t bound = std::min<std::uint64_t>(std::uint64_t{1} << (count & 31), LONGEST_FOLLOWING);
    input.following = static_cast<std::uint32_t>((count >> 5) % bound);
    input.claimed_past = le32_at(bytes, 8);
    const int players = bytes[12] % MOST_PLAYERS + 1;
    std::size_t at = READING_FIXED_BYTES;
    for (int i = 0; i < players && at + 2 <= bytes.size(); ++i) {
        fixture::Player player;
        player.team = bytes[at];
        const std::size_t length = std::min<std::size_t>(bytes[at + 1], bytes.size() - at - 2);
        player.name.assign(reinterpret_cast<const char*>(bytes.data() + at + 2), length);
        input.layout.players.push_back(player);
        at += 2 + length;
    }
    return input;
}

// The bytes that describe a game of the players (names and teams), its
// long slot storing `following` (below LONGEST_FOLLOWING) bytes of
// `following_byte` after its name.
inline fixture::Bytes encode_reading_input(int level, std::uint8_t flags, std::uint8_t long_slot,
                                           std::uint8_t following_byte, std::uint32_t following,
                                           std::uint32_t claimed_past, const std::vector<fixture::Player>& players) {
    fixture::Bytes bytes = {static_cast<std::uint8_t>(level), flags, long_slot, following_byte};
    constexpr std::uint32_t BOUND_OF_THE_LONGEST = 24;  // 2^24 passes LONGEST_FOLLOWING
    for (std::uint32_t value : {following << 5 | BOUND_OF_THE_LONGEST, claimed_past}) {
        for (int shift = 0; shift < 32; shift += 8) {
            bytes.push_back(static_cast<std::uint8_t>(value >> shift));
        }
    }
    bytes.push_back(static_cast<std::uint8_t>(players.size() - 1));
    for (const fixture::Player& player : players) {
        bytes.push_back(player.team);
        bytes.push_back(static_cast<std::uint8_t>(player.name.size()));
        bytes.insert(bytes.end(), player.name.begin(), player.name.end());
    }
    return bytes;
}

}  // namespace fuzz
