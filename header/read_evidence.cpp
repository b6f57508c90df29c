#include "header/read_evidence.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>

namespace mgx {

namespace {

// Read at a time by reads_as_before.
constexpr std::size_t COMPARED_CHUNK_SIZE = 64u << 10;

}  // namespace

void add_to_digest(ContentDigest& digest, std::span<const std::uint8_t> bytes) {
    // zlib takes lengths of its own unsigned type: a larger run goes in parts.
    constexpr std::size_t most = std::numeric_limits<uInt>::max();
    for (std::size_t at = 0; at < bytes.size(); at += most) {
        const auto part = static_cast<uInt>(std::min(most, bytes.size() - at));
        digest.crc = static_cast<std::uint32_t>(crc32(digest.crc, bytes.data() + at, part));
        digest.adler = static_cast<std::uint32_t>(adler32(digest.adler, bytes.data() + at, part));
    }
    digest.bytes += bytes.size();
}

bool reads_as_before(const platform::OpenedFile& opened, const ReadEvidence& evidence) {
    if (opened.size != evidence.size || std::fseek(opened.file.get(), 0, SEEK_SET) != 0) {
        return false;
    }
    std::array<std::uint8_t, COMPARED_CHUNK_SIZE> chunk;
    ContentDigest digest;
    for (std::uint64_t left = evidence.digest.bytes; left > 0;) {
        const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk.size()));
        const std::size_t got = std::fread(chunk.data(), 1, wanted, opened.file.get());
        add_to_digest(digest, {chunk.data(), got});
        if (got < wanted) {
            break;
        }
        left -= got;
    }
    return digest == evidence.digest;
}

}  // namespace mgx
