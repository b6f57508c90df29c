/*
 * Calls mgx::compressed_header_size on prefixes built in memory, with the file size passed as a
 * plain number, so sizes up to 5 GB need no file on disk. One test covers the inputs that must
 * give nullopt, the other the sizes computed from a whole prefix.
 */
#include "header/read_header.h"

#include <gtest/gtest.h>

#include <span>
#include <vector>

namespace {

struct PrefixCase {
    const char* name;
    std::vector<std::uint8_t> prefix;
    std::uint64_t file_size;
    std::optional<std::uint64_t> expected;
};

// Lays the length out low byte first, whatever the host's byte order: 0x10 becomes 10 00 00 00.
// The four bytes after it only fill the prefix up to eight.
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

// Show that a file ending inside its prefix, whatever its bytes, and a
// header length of 0 to 7 give none.
TEST(CompressedHeaderSize, NoneBeforeAWholePrefixOrBelowALengthOfEight) {
    const std::vector<std::uint8_t> of_a_recording = prefix_with_length(0x10);
    // Read as a length this would be 0xFFFFFFFF, far above 8, so only the missing bytes can
    // explain a nullopt.
    const std::vector<std::uint8_t> all_ones(8, 0xFF);
    for (std::size_t size = 0; size < 8; ++size) {
        for (const std::vector<std::uint8_t>* bytes : {&of_a_recording, &all_ones}) {
            const std::span<const std::uint8_t> held(bytes->data(), size);
            EXPECT_EQ(mgx::compressed_header_size(held, size), std::nullopt)
                << "a file of " << size << " bytes of " << (bytes == &all_ones ? "0xFF" : "a recording");
        }
    }
    // The file size of 100 leaves the length as the only reason for nullopt.
    for (std::uint32_t length = 0; length < 8; ++length) {
        EXPECT_EQ(mgx::compressed_header_size(prefix_with_length(length), 100), std::nullopt)
            << "header length " << length;
    }
}

// Show that the compressed header size is the header length less the
// prefix, cut to what the file holds, from a header length of 8 up.
TEST(CompressedHeaderSize, Table) {
    // The smaller of length and file size, less 8: 60 of 100 gives 52, while 101 is cut to 100 and
    // gives 92. Lengths from 0x80000000 up would turn negative if read as signed.
    const PrefixCase cases[] = {
        {"header length 8", prefix_with_length(8), 100, 0},
        {"header length within the file", prefix_with_length(60), 100, 52},
        {"header length equal to the file", prefix_with_length(100), 100, 92},
        {"header length one past the file", prefix_with_length(101), 100, 92},
        {"header length 0x7FFFFFFF", prefix_with_length(0x7FFFFFFFu), 100, 92},
        {"header length 0x80000000", prefix_with_length(0x80000000u), 100, 92},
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
