// What tells whether a recorded game read ahead of its turn still reads as
// it did: the reading's evidence, kept by the reading and checked at the
// file's turn.
#pragma once

#include "platform/platform.h"

#include <cstdint>
#include <span>

namespace mgx {

// A digest of bytes in order: their count and two independent checksums of
// them (CRC-32 and Adler-32).
struct ContentDigest {
    std::uint64_t bytes = 0;
    std::uint32_t crc = 0;
    std::uint32_t adler = 1;  // the Adler-32 of no bytes
    friend bool operator==(const ContentDigest&, const ContentDigest&) = default;
};

// Adds the bytes, which follow those already digested.
void add_to_digest(ContentDigest& digest, std::span<const std::uint8_t> bytes);

// What a reading of a recorded game took from its file: the size that the
// open found, and a digest of every byte that it read, from the start of
// the file in order. The reading's result depends on nothing else, so two
// readings with the same evidence give the same result.
struct ReadEvidence {
    std::uint64_t size = 0;
    ContentDigest digest;
    friend bool operator==(const ReadEvidence&, const ReadEvidence&) = default;
};

// Whether `opened`, read again from its start, would give a
// reading the same evidence: the same size, and the same digest of as many
// first bytes as the evidence holds. Reads those bytes through a chunk on the
// stack, and no more; allocates nothing.
bool reads_as_before(const platform::OpenedFile& opened, const ReadEvidence& evidence);

}  // namespace mgx
