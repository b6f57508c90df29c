/*
 * Digests a file's bytes piece by piece and later reads the same number of bytes again to see
 * whether they match. Whole stripes go into four hash lanes, and the remainder waits in the digest
 * until later bytes complete it. The check builds a fresh digest through the same path, so the
 * comparison needs only the stored evidence, not the earlier bytes.
 */
#include "header/read_evidence.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace mgx {

namespace {

// Read at a time by reads_as_before.
constexpr std::size_t COMPARED_CHUNK_SIZE = 64u << 10;

// Odd constants of the hash: every bit of a word reaches the high bits of
// its product.
constexpr std::uint64_t SPREAD = 0x9E3779B97F4A7C15;
constexpr std::uint64_t FOLD = 0xC4CEB9FE1A85EC53;
constexpr int TURN = 29;

std::uint64_t word_at(const std::uint8_t* bytes) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// For a given word each operation is reversible, the constant being odd, so lanes that differ stay
// different while the words after them agree.
std::uint64_t take_in(std::uint64_t lane, std::uint64_t word) { return std::rotl(lane ^ (word * SPREAD), TURN) * FOLD; }

void take_stripe(std::array<std::uint64_t, 4>& lanes, const std::uint8_t* stripe) {
    for (std::size_t i = 0; i < lanes.size(); ++i) {
        lanes[i] = take_in(lanes[i], word_at(stripe + i * sizeof(std::uint64_t)));
    }
}

}  // namespace

void add_to_digest(ContentDigest& digest, std::span<const std::uint8_t> bytes) {
    constexpr std::size_t STRIPE = ContentDigest::STRIPE;
    // The count alone tells how much is waiting: after 70 bytes, two stripes are in the lanes and
    // 6 bytes are pending.
    std::size_t pending = static_cast<std::size_t>(digest.bytes % STRIPE);
    digest.bytes += bytes.size();
    if (pending != 0) {
        const std::size_t filling = std::min(STRIPE - pending, bytes.size());
        std::copy_n(bytes.data(), filling, digest.pending.data() + pending);
        bytes = bytes.subspan(filling);
        pending += filling;
        if (pending < STRIPE) {
            return;
        }
        take_stripe(digest.lanes, digest.pending.data());
    }
    for (; bytes.size() >= STRIPE; bytes = bytes.subspan(STRIPE)) {
        take_stripe(digest.lanes, bytes.data());
    }
    std::copy(bytes.begin(), bytes.end(), digest.pending.begin());
}

bool same_digest(const ContentDigest& a, const ContentDigest& b) {
    // Bytes past the pending ones are left over from earlier stripes and vary with how the input
    // was cut, so they stay out of the comparison.
    const auto pending = static_cast<std::ptrdiff_t>(a.bytes % ContentDigest::STRIPE);
    return a.bytes == b.bytes && a.lanes == b.lanes &&
           std::equal(a.pending.begin(), a.pending.begin() + pending, b.pending.begin());
}

bool reads_as_before(const platform::OpenedFile& opened, const ReadEvidence& evidence) {
    if (opened.size != evidence.size || !platform::rewind_record(opened)) {
        return false;
    }
    std::array<std::uint8_t, COMPARED_CHUNK_SIZE> chunk;
    ContentDigest digest;
    for (std::uint64_t left = evidence.digest.bytes; left > 0;) {
        const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk.size()));
        const std::size_t got = platform::read_record(opened, chunk.data(), wanted);
        add_to_digest(digest, {chunk.data(), got});
        // A short read leaves the new digest's count below the evidence's, so the comparison
        // answers false.
        if (got < wanted) {
            break;
        }
        left -= got;
    }
    return same_digest(digest, evidence.digest);
}

}  // namespace mgx
