// What tells whether a recorded game read ahead of its turn still reads as
// it did: the reading's evidence, kept by the reading and checked at the
// file's turn.
#pragma once

#include "platform/platform.h"

#include <array>
#include <cstdint>
#include <span>

namespace mgx {

// A digest of bytes in order, taken as they come in pieces of any size: their
// count, four 64-bit lanes of a hash of their whole stripes, and the bytes
// of the last stripe not yet whole; the same for the same bytes however
// they were cut. Made to tell a file's bytes from other bytes at the speed of
// reading them from memory, not to stand against bytes made to collide; it
// is taken on one host and compared there.
struct ContentDigest {
    static constexpr std::size_t STRIPE = 32;  // bytes taken in at a time, a word to each lane
    std::uint64_t bytes = 0;
    std::array<std::uint64_t, 4> lanes = {0x243F6A8885A308D3, 0x13198A2E03707344, 0xA4093822299F31D0,
                                          0x082EFA98EC4E6C89};
    std::array<std::uint8_t, STRIPE> pending{};  // the bytes of a stripe not yet whole
};

// Adds the bytes, which follow those already digested.
void add_to_digest(ContentDigest& digest, std::span<const std::uint8_t> bytes);

// Whether two digests are of the same bytes: the whole of both compared.
bool same_digest(const ContentDigest& a, const ContentDigest& b);

// What a reading of a recorded game took from its file: the size that the
// open found, and a digest of every byte that it read, from the start of
// the file in order. The reading's result depends on nothing else, so two
// readings with the same evidence give the same result.
struct ReadEvidence {
    std::uint64_t size = 0;
    ContentDigest digest;
};

// Whether `opened`, read again from its start, would give a
// reading the same evidence: the same size, and the same digest of as many
// first bytes as the evidence holds. Reads those bytes through a chunk on the
// stack, and no more; allocates nothing.
bool reads_as_before(const platform::OpenedFile& opened, const ReadEvidence& evidence);

}  // namespace mgx
