// The digest of a reading's bytes: the same for the same bytes however they
// come, another for other bytes.
#include "header/read_evidence.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes counting(std::size_t size) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 31 + 7);
    }
    return bytes;
}

mgx::ContentDigest digest_in_pieces(const Bytes& bytes, std::size_t piece) {
    mgx::ContentDigest digest;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        mgx::add_to_digest(digest, std::span(bytes).subspan(at, std::min(piece, bytes.size() - at)));
    }
    return digest;
}

// Show that bytes taken in pieces of any size, or cut in two anywhere, give
// the digest of the bytes taken whole.
TEST(ContentDigest, TheSameForTheSameBytesHoweverTheyAreCut) {
    for (std::size_t size : {0u, 1u, 31u, 32u, 33u, 100u, 1000u}) {
        const Bytes bytes = counting(size);
        const mgx::ContentDigest whole = digest_in_pieces(bytes, size == 0 ? 1 : size);
        for (std::size_t piece = 1; piece <= 40; ++piece) {
            EXPECT_TRUE(mgx::same_digest(digest_in_pieces(bytes, piece), whole))
                << size << " bytes, pieces of " << piece;
        }
        for (std::size_t cut = 0; cut <= size; ++cut) {
            mgx::ContentDigest two;
            mgx::add_to_digest(two, std::span(bytes).first(cut));
            mgx::add_to_digest(two, std::span(bytes).subspan(cut));
            EXPECT_TRUE(mgx::same_digest(two, whole)) << size << " bytes, cut at " << cut;
        }
    }
}

// Show that a change of any one bit at any place, one byte more or less, or
// the same bytes in another order each give another digest.
TEST(ContentDigest, AnotherForOtherBytes) {
    const Bytes bytes = counting(100);
    const mgx::ContentDigest original = digest_in_pieces(bytes, 7);
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        for (int bit = 0; bit < 8; ++bit) {
            Bytes changed = bytes;
            changed[at] = static_cast<std::uint8_t>(changed[at] ^ (1u << bit));
            EXPECT_FALSE(mgx::same_digest(digest_in_pieces(changed, 7), original)) << "byte " << at << ", bit " << bit;
        }
    }
    Bytes longer = bytes;
    longer.push_back(0);
    EXPECT_FALSE(mgx::same_digest(digest_in_pieces(longer, 7), original)) << "a zero byte more";
    Bytes shorter(bytes.begin(), bytes.end() - 1);
    EXPECT_FALSE(mgx::same_digest(digest_in_pieces(shorter, 7), original)) << "a byte less";
    Bytes swapped = bytes;
    std::swap(swapped[0], swapped[40]);  // two words of two lanes
    EXPECT_FALSE(mgx::same_digest(digest_in_pieces(swapped, 7), original)) << "two bytes swapped";
    Bytes zeros(64, 0);
    Bytes more_zeros(96, 0);
    EXPECT_FALSE(mgx::same_digest(digest_in_pieces(zeros, 64), digest_in_pieces(more_zeros, 64))) << "zeros";
}

}  // namespace
