// The little-endian values of a recorded game's bytes.
#pragma once

#include <cstdint>
#include <span>

namespace mgx {

inline constexpr std::size_t VALUE_SIZE = 4;  // a 32-bit value

// The unsigned 32-bit little-endian value of the first VALUE_SIZE bytes,
// which the caller has made sure are there.
inline std::uint32_t read_le32(std::span<const std::uint8_t> bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

}  // namespace mgx
