#include "header/read_header.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct PrefixCase {
    const char* name;
    std::vector<std::uint8_t> prefix;
    std::uint64_t file_size;
    std::optional<std::uint64_t> expected;
};

std::vector<std::uint8_t> prefix_with_length(std::uint32_t length) {
    return {static_cast<std::uint8_t>(length),
            static_cast<std::uint8_t>(length >> 8),
            static_cast<std::uint8_t>(length >> 16),
            static_cast<std::uint8_t>(length >> 24),
            0xE8,
            0x03,
            0,
            0};
}

// Show that the compressed header size is the header length less the
// prefix, cut to what the file holds, and that a file ending inside its
// prefix or a header length below 8 gives none.
TEST(CompressedHeaderSize, Table) {
    const PrefixCase cases[] = {
        {"empty file", {}, 0, std::nullopt},
        {"file of 4 bytes", {0x10, 0, 0, 0}, 4, std::nullopt},
        {"file of 7 bytes", {0x10, 0, 0, 0, 0, 0, 0}, 7, std::nullopt},
        {"header length 0", prefix_with_length(0), 100, std::nullopt},
        {"header length 7", prefix_with_length(7), 100, std::nullopt},
        {"header length 8", prefix_with_length(8), 100, 0},
        {"header length within the file", prefix_with_length(60), 100, 52},
        {"header length equal to the file", prefix_with_length(100), 100, 92},
        {"header length one past the file", prefix_with_length(101), 100, 92},
        {"header length 0xFFFFFFFF", prefix_with_length(0xFFFFFFFFu), 100, 92},
        {"header length 0xFFFFFFFF in a 5 GB file", prefix_with_length(0xFFFFFFFFu), 5'000'000'000u, 0xFFFFFFF7u},
        {"file of exactly the prefix", prefix_with_length(4096), 8, 0},
        {"the value at offset 4 counts for nothing", {0x20, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}, 100, 24},
    };
    for (const PrefixCase& c : cases) {
        EXPECT_EQ(mgx::compressed_header_size(c.prefix, c.file_size), c.expected) << c.name;
    }
}

}  // namespace
