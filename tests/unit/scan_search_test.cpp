// Shows that the pattern search finds exactly what a byte-by-byte search
// finds, and that the player table scan built on it reads the planted table
// through near misses of every pattern.
#include "header/scan.h"

#include "bytes.h"
#include "recording_writer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using fixture::Bytes;
using test_support::concat;

// The search by its definition: every position from `start` upward whose
// pattern-length bytes lie within the bytes, one at a time.
std::optional<std::size_t> find_bytewise(std::span<const std::uint8_t> bytes, std::size_t start,
                                         std::span<const std::uint8_t> pattern) {
    for (std::size_t p = start; p < bytes.size() && pattern.size() <= bytes.size() - p; ++p) {
        if (mgx::bytes_equal(bytes.data() + p, pattern.data(), static_cast<std::int32_t>(pattern.size()))) {
            return p;
        }
    }
    return std::nullopt;
}

const std::vector<Bytes>& patterns() {
    static const std::vector<Bytes> all = {
        Bytes(std::begin(mgx::SCAN_START_MARKER), std::end(mgx::SCAN_START_MARKER)),
        Bytes(std::begin(mgx::STAGE_MARKER), std::end(mgx::STAGE_MARKER)),
        Bytes(std::begin(mgx::TEAM_ANCHOR), std::end(mgx::TEAM_ANCHOR)),
    };
    return all;
}

// Every way the pattern can nearly stand: each proper prefix, and the whole
// pattern with one byte changed.
std::vector<Bytes> near_misses(const Bytes& pattern) {
    std::vector<Bytes> misses;
    for (std::size_t n = 1; n < pattern.size(); ++n) {
        misses.emplace_back(pattern.begin(), pattern.begin() + static_cast<std::ptrdiff_t>(n));
    }
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        Bytes changed = pattern;
        changed[i] = static_cast<std::uint8_t>(changed[i] + 1);
        misses.push_back(changed);
    }
    return misses;
}

struct SearchCase {
    const char* name;
    Bytes bytes;
    std::size_t start;
    std::optional<std::size_t> expected;
};

// Show that the edges of the search behave as defined, for one pattern.
TEST(FindPattern, EdgeCases) {
    const Bytes stage = patterns()[1];
    const Bytes cases_bytes_tail = {0x9D, 0xFF, 0xFF};
    const std::vector<SearchCase> cases = {
        {"empty bytes", {}, 0, std::nullopt},
        {"shorter than the pattern", {0x9D, 0xFF, 0xFF}, 0, std::nullopt},
        {"exactly the pattern", stage, 0, 0},
        {"exactly the pattern, start 1", stage, 1, std::nullopt},
        {"start past the end", stage, 9, std::nullopt},
        {"at the very end", concat({1, 2, 3}, stage), 0, 3},
        {"at the very end, start there", concat({1, 2, 3}, stage), 3, 3},
        {"cut by the end", concat({1, 2, 3}, cases_bytes_tail), 0, std::nullopt},
        {"first byte repeated", concat({0x9D, 0x9D, 0x9D}, stage), 0, 3},
        {"overlapping candidate", {0x9D, 0xFF, 0x9D, 0xFF, 0xFF, 0xFF}, 0, 2},
        {"start inside a match", concat(stage, stage), 1, 4},
        {"near misses only", {0x9D, 0xFF, 0xFF, 0xFE, 0x9D, 0xFF, 0x9D, 0x00, 0xFF, 0xFF}, 0, std::nullopt},
        {"first of two", concat(concat({7}, stage), stage), 0, 1},
    };
    for (const SearchCase& c : cases) {
        EXPECT_EQ(mgx::find_pattern(c.bytes, c.start, stage), c.expected) << c.name;
        EXPECT_EQ(find_bytewise(c.bytes, c.start, stage), c.expected) << c.name << " (definition)";
    }
}

// Show that the bytes just past the searched span are never taken in, even
// when they would complete the pattern.
TEST(FindPattern, NeverLooksPastTheSpan) {
    for (const Bytes& pattern : patterns()) {
        const Bytes memory = concat(Bytes(10, 0x11), pattern);
        for (std::size_t cut = 1; cut < pattern.size(); ++cut) {
            std::span<const std::uint8_t> span(memory.data(), memory.size() - cut);
            EXPECT_EQ(mgx::find_pattern(span, 0, pattern), std::nullopt) << cut;
        }
        EXPECT_EQ(mgx::find_pattern(memory, 0, pattern), std::size_t{10});
    }
}

// Show, over seeded random buffers dense in the patterns' own bytes, with
// planted patterns and near misses, that every start position gives the
// byte-by-byte search's answer.
TEST(FindPattern, RandomBuffersMatchTheBytewiseSearch) {
    std::mt19937 rng(4242u);
    auto below = [&rng](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    int found = 0;
    for (int round = 0; round < 600; ++round) {
        const Bytes& pattern = patterns()[static_cast<std::size_t>(round) % patterns().size()];
        const std::vector<Bytes> misses = near_misses(pattern);
        Bytes bytes;
        const std::size_t size = below(160);
        while (bytes.size() < size) {
            switch (below(4)) {
                case 0:
                    bytes.push_back(pattern[below(pattern.size())]);
                    break;
                case 1:
                    bytes = concat(bytes, misses[below(misses.size())]);
                    break;
                case 2:
                    if (below(4) == 0) {
                        bytes = concat(bytes, pattern);
                    }
                    break;
                default:
                    bytes.push_back(static_cast<std::uint8_t>(rng()));
                    break;
            }
        }
        for (std::size_t start = 0; start <= bytes.size() + 1; ++start) {
            std::optional<std::size_t> expected = find_bytewise(bytes, start, pattern);
            ASSERT_EQ(mgx::find_pattern(bytes, start, pattern), expected) << "round " << round << " start " << start;
            if (expected.has_value()) {
                ++found;
            }
        }
    }
    EXPECT_GT(found, 1000);  // the planted patterns were there to be found
}

// A run of near misses of every pattern, free of whole patterns.
Bytes near_miss_run(std::mt19937& rng, std::size_t count) {
    Bytes run;
    for (std::size_t i = 0; i < count; ++i) {
        const Bytes& pattern = patterns()[rng() % patterns().size()];
        std::vector<Bytes> misses = near_misses(pattern);
        run = concat(run, misses[rng() % misses.size()]);
        run.push_back(0x00);
    }
    for (const Bytes& pattern : patterns()) {
        EXPECT_EQ(find_bytewise(run, 0, pattern), std::nullopt);
    }
    return run;
}

// Show that near misses of every pattern in every gap of a header leave the
// scan's result as it is without them: the planted table and teams.
TEST(ScanPlayerTableSearch, NearMissesInEveryGap) {
    std::mt19937 rng(99u);
    const std::vector<fixture::Player> players = {{1, "Ada", 2, 0, {}}, {1, "Brin", 3, 0, {}}, {1, "Cy", 2, 0, {}}};
    for (int round = 0; round < 40; ++round) {
        fixture::HeaderLayout layout = fixture::realistic_layout(players, 20'000, static_cast<std::uint32_t>(round));
        layout.before_start = concat(layout.before_start, near_miss_run(rng, 1 + rng() % 30));
        layout.after_start = concat(near_miss_run(rng, rng() % 10), layout.after_start);
        layout.gap12 = concat(layout.gap12, near_miss_run(rng, rng() % 4));
        layout.gap23 = concat(layout.gap23, near_miss_run(rng, rng() % 4));
        layout.before_anchor = concat(near_miss_run(rng, 1 + rng() % 30), layout.before_anchor);
        const Bytes header = fixture::build_header(layout);
        std::optional<mgx::PlayerSlots> slots = mgx::scan_player_table(header);
        ASSERT_TRUE(slots.has_value()) << round;
        for (std::size_t i = 0; i < players.size(); ++i) {
            EXPECT_EQ((*slots)[i + 1].stored_name, players[i].name) << round;
            EXPECT_EQ((*slots)[i + 1].team, players[i].team) << round;
        }
    }
}

}  // namespace
