// Shows that inflate_header, and inflate_stepwise_streamed over input in
// pieces, yield exactly what inflate_stepwise yields, the bytes and the
// count, over whole families of inputs: every cut, every bit flip, faults
// after every small output length, trailing bytes, the capacity, and a
// seeded batch of damaged streams.
#include "header/read_header.h"

#include "bytes.h"
#include "recording_writer.h"
#include "temp_dir.h"

#include "test_host.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

namespace {

using fixture::Bytes;
using test_support::concat;

constexpr auto FULL_CAPACITY = static_cast<std::size_t>(mgx::HEADER_CAPACITY);

// Output arrays of the full capacity, allocated once for the suite.
struct Outputs {
    std::unique_ptr<std::uint8_t[]> stepwise{new std::uint8_t[FULL_CAPACITY]};
    std::unique_ptr<std::uint8_t[]> fast{new std::uint8_t[FULL_CAPACITY]};
    std::unique_ptr<std::uint8_t[]> one_call{new std::uint8_t[FULL_CAPACITY]};
    std::unique_ptr<std::uint8_t[]> streamed{new std::uint8_t[FULL_CAPACITY]};
};

Outputs& outputs() {
    static Outputs shared;
    return shared;
}

// Sizes of the pieces the streamed inflation reads its input in: every
// boundary for the smallest, and some that fall across the 4-byte steps.
constexpr std::size_t PIECE_SIZES[] = {1, 2, 3, 4, 5, 7, 64, 4096};

// The streamed inflation of `compressed`, read in pieces of `piece_size`.
std::int32_t inflate_in_pieces(const Bytes& compressed, std::size_t capacity, std::size_t piece_size,
                               std::uint8_t* out) {
    std::size_t at = 0;
    mgx::CompressedSource source = [&compressed, &at](std::uint8_t* into, std::size_t size) {
        std::size_t n = std::min(size, compressed.size() - at);
        std::copy_n(compressed.data() + at, n, into);
        at += n;
        return n;
    };
    std::vector<std::uint8_t> piece(piece_size);
    return mgx::inflate_stepwise_streamed(source, piece, {out, capacity}).filled;
}

// Checks the streamed inflation against the steps' `stepwise` bytes.
void expect_streamed_same(const Bytes& compressed, std::size_t capacity, std::size_t piece_size, std::int32_t stepwise,
                          const std::string& what) {
    Outputs& out = outputs();
    for (std::int32_t i = 0; i < stepwise; ++i) {
        out.streamed[static_cast<std::size_t>(i)] =
            static_cast<std::uint8_t>(~out.stepwise[static_cast<std::size_t>(i)]);
    }
    std::int32_t streamed = inflate_in_pieces(compressed, capacity, piece_size, out.streamed.get());
    EXPECT_EQ(streamed, stepwise) << what << ", in pieces of " << piece_size;
    if (streamed == stepwise && stepwise > 0) {
        EXPECT_EQ(std::memcmp(out.streamed.get(), out.stepwise.get(), static_cast<std::size_t>(stepwise)), 0)
            << what << ", in pieces of " << piece_size;
    }
}

// Runs both inflations with the same capacity and answers the stepwise
// count. The fast run's array first holds the complement of the stepwise
// bytes, so a byte that it fails to write cannot match by chance.
std::int32_t expect_same(const Bytes& compressed, std::size_t capacity, const std::string& what) {
    Outputs& out = outputs();
    std::int32_t stepwise = mgx::inflate_stepwise(compressed, {out.stepwise.get(), capacity}).filled;
    for (std::int32_t i = 0; i < stepwise; ++i) {
        out.fast[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(~out.stepwise[static_cast<std::size_t>(i)]);
    }
    std::int32_t fast = mgx::inflate_header(compressed, {out.fast.get(), capacity}).filled;
    EXPECT_EQ(fast, stepwise) << what;
    if (fast == stepwise && stepwise > 0) {
        EXPECT_EQ(std::memcmp(out.fast.get(), out.stepwise.get(), static_cast<std::size_t>(stepwise)), 0) << what;
    }
    // Each case is also read in pieces, the piece size turning from case to case.
    static std::size_t turn = 0;
    expect_streamed_same(compressed, capacity, PIECE_SIZES[turn++ % std::size(PIECE_SIZES)], stepwise, what);
    return stepwise;
}

// One call of inflate, as a plain reader would make it: what the fast path
// would answer if it never fell back. Used to show that a case tells the
// two apart.
std::int32_t inflate_one_call(const Bytes& compressed, std::size_t capacity) {
    z_stream stream{};
    stream.next_in = const_cast<Bytef*>(compressed.data());
    stream.avail_in = static_cast<uInt>(compressed.size());
    stream.next_out = outputs().one_call.get();
    stream.avail_out = static_cast<uInt>(capacity);
    if (inflateInit2(&stream, -15) == Z_OK) {
        inflate(&stream, Z_SYNC_FLUSH);
    }
    inflateEnd(&stream);
    return static_cast<std::int32_t>(capacity - stream.avail_out);
}

Bytes text_bytes(std::size_t size) {
    static const char words[] = "the quick brown fox jumps over the lazy dog, again and again; ";
    Bytes out;
    for (std::size_t i = 0; out.size() < size; ++i) {
        out.push_back(static_cast<std::uint8_t>(words[(i * 7 + i / 13) % (sizeof words - 1)]));
    }
    return out;
}

// The block type (0 stored, 1 fixed, 2 dynamic) of a stream's first block.
int first_block_type(const Bytes& stream) { return (stream.at(0) >> 1) & 3; }

struct SmallStream {
    const char* name;
    Bytes compressed;
    int block_type;
};

std::vector<SmallStream> small_streams() {
    Bytes text = text_bytes(300);
    Bytes filler = fixture::realistic_filler(700, 41);
    return {
        {"stored", fixture::stored_block(text_bytes(37)), 0},
        {"stored by level 0", fixture::deflate_raw(text_bytes(23), 0), 0},
        {"fixed", fixture::deflate_raw(text_bytes(40), 6), 1},
        {"fixed with a match", fixture::fixed_block_with_match(text_bytes(9), 5), 1},
        {"dynamic", fixture::deflate_raw(text, 9), 2},
        {"dynamic filler", fixture::deflate_raw(filler, 6), 2},
        {"sync-flushed blocks",
         concat(fixture::deflate_sync_flushed(text_bytes(50), 6), fixture::deflate_raw(filler, 1)), -1},
    };
}

TEST(InflateDifferential, SmallStreamsCoverEveryBlockType) {
    for (const SmallStream& s : small_streams()) {
        if (s.block_type >= 0) {
            EXPECT_EQ(first_block_type(s.compressed), s.block_type) << s.name;
        }
    }
}

// Show that a cut at any byte offset, with the cut stream's output at any
// capacity around it, gives the same bytes and count.
TEST(InflateDifferential, EveryCutAtEveryOffset) {
    for (const SmallStream& s : small_streams()) {
        const std::int32_t whole = expect_same(s.compressed, FULL_CAPACITY, s.name);
        ASSERT_GT(whole, 0) << s.name;
        for (std::size_t cut = 0; cut <= s.compressed.size(); ++cut) {
            Bytes part(s.compressed.begin(), s.compressed.begin() + static_cast<std::ptrdiff_t>(cut));
            std::string what = std::string(s.name) + " cut at " + std::to_string(cut);
            expect_same(part, FULL_CAPACITY, what);
        }
    }
}

// Show that capacities that end anywhere, inside a step or at its end, agree.
TEST(InflateDifferential, EveryCapacityUpToTheWholeOutput) {
    for (const SmallStream& s : small_streams()) {
        const auto whole = static_cast<std::size_t>(expect_same(s.compressed, FULL_CAPACITY, s.name));
        for (std::size_t capacity = 0; capacity <= whole + 5; ++capacity) {
            std::int32_t got =
                expect_same(s.compressed, capacity, std::string(s.name) + " capacity " + std::to_string(capacity));
            EXPECT_EQ(static_cast<std::size_t>(got), std::min(capacity, whole)) << s.name;
        }
    }
}

// Show that a single flipped bit anywhere in a stream, wherever the fault
// it makes is found, gives the same bytes and count.
TEST(InflateDifferential, EveryBitFlip) {
    int differing_from_one_call = 0;
    for (const SmallStream& s : small_streams()) {
        for (std::size_t bit = 0; bit < s.compressed.size() * 8; ++bit) {
            Bytes damaged = s.compressed;
            damaged[bit / 8] = static_cast<std::uint8_t>(damaged[bit / 8] ^ (1u << (bit % 8)));
            std::string what = std::string(s.name) + " bit " + std::to_string(bit);
            std::int32_t got = expect_same(damaged, FULL_CAPACITY, what);
            if (got != inflate_one_call(damaged, FULL_CAPACITY)) {
                ++differing_from_one_call;
            }
        }
    }
    // The flips reach faults where one plain call keeps more than the steps.
    EXPECT_GT(differing_from_one_call, 0);
}

struct Prefix {
    std::string name;
    Bytes compressed;
    std::size_t inflated;
};

// Byte-aligned, non-final prefixes in each block type, of every length 0 to
// 8 and, for a dynamic block (which needs more data to be chosen), 1000 to
// 1008: more blocks, or damage, can follow each.
std::vector<Prefix> aligned_prefixes() {
    std::vector<Prefix> prefixes;
    for (std::size_t n = 0; n <= 8; ++n) {
        if (n == 0) {
            prefixes.push_back({"no prefix", {}, 0});
            continue;
        }
        Bytes stored = fixture::deflate_sync_flushed(text_bytes(n), 0);
        Bytes fixed = fixture::deflate_sync_flushed(text_bytes(n), 6);
        Bytes dynamic = fixture::deflate_sync_flushed(fixture::realistic_filler(1000 + n, 5), 9);
        EXPECT_EQ(first_block_type(stored), 0);
        EXPECT_EQ(first_block_type(fixed), 1);
        EXPECT_EQ(first_block_type(dynamic), 2);
        prefixes.push_back({"stored " + std::to_string(n), stored, n});
        prefixes.push_back({"fixed " + std::to_string(n), fixed, n});
        prefixes.push_back({"dynamic " + std::to_string(1000 + n), dynamic, 1000 + n});
    }
    return prefixes;
}

// Show that a fault after each of those prefixes, so after every class of
// length modulo the step size, gives the same count as the steps: an
// invalid block type, a stored block whose length check fails, and a match
// too far back after 0 to 8 literals of its own block.
TEST(InflateDifferential, FaultsAfterEachLengthClass) {
    int differing_from_one_call = 0;
    const Bytes bad_stored = {0x01, 0x05, 0x00, 0x00, 0x00, 'a', 'b', 'c', 'd', 'e'};
    for (const Prefix& prefix : aligned_prefixes()) {
        const std::string after = " after " + prefix.name;
        Bytes invalid_type = concat(prefix.compressed, fixture::invalid_block_type());
        std::int32_t got = expect_same(invalid_type, FULL_CAPACITY, "invalid block type" + after);
        if (got != inflate_one_call(invalid_type, FULL_CAPACITY)) {
            ++differing_from_one_call;
        }
        expect_same(concat(prefix.compressed, bad_stored), FULL_CAPACITY, "stored length check" + after);
        for (std::size_t literals = 0; literals <= 8; ++literals) {
            const Bytes lit = text_bytes(literals);
            const std::string what = after + ", " + std::to_string(literals) + " literals";
            // One past what has been inflated before the match: too far back.
            auto too_far = static_cast<std::uint32_t>(prefix.inflated + literals + 1);
            Bytes far = concat(prefix.compressed, fixture::fixed_block_with_match(lit, too_far));
            got = expect_same(far, FULL_CAPACITY, "too far back" + what);
            if (got != inflate_one_call(far, FULL_CAPACITY)) {
                ++differing_from_one_call;
            }
            if (too_far > 1) {
                Bytes reach = concat(prefix.compressed, fixture::fixed_block_with_match(lit, too_far - 1));
                EXPECT_EQ(expect_same(reach, FULL_CAPACITY, "farthest match" + what),
                          static_cast<std::int32_t>(prefix.inflated + literals + 3));
            }
        }
    }
    EXPECT_GT(differing_from_one_call, 0);
}

// Show that input read in pieces of every size gives the steps' bytes where
// it matters most: a fault right after a piece boundary, when the window has
// just been filled and the block's end or the next header is still unread.
TEST(InflateDifferential, PiecesOfEverySizeAroundFaults) {
    const Bytes bad_stored = {0x01, 0x05, 0x00, 0x00, 0x00, 'a', 'b', 'c', 'd', 'e'};
    for (const Prefix& prefix : aligned_prefixes()) {
        const std::vector<Bytes> streams = {
            prefix.compressed,
            concat(prefix.compressed, fixture::invalid_block_type()),
            concat(prefix.compressed, bad_stored),
            concat(prefix.compressed, fixture::fixed_block_with_match(text_bytes(3), 4096)),
            concat(prefix.compressed, fixture::deflate_raw(text_bytes(9), 6)),
        };
        for (std::size_t i = 0; i < streams.size(); ++i) {
            std::int32_t stepwise = mgx::inflate_stepwise(streams[i], {outputs().stepwise.get(), FULL_CAPACITY}).filled;
            for (std::size_t piece_size = 1; piece_size <= 9; ++piece_size) {
                expect_streamed_same(streams[i], FULL_CAPACITY, piece_size, stepwise,
                                     prefix.name + ", stream " + std::to_string(i));
            }
        }
    }
}

// Show that dynamic block headers at and past the format's limits of 286
// literal/length and 30 distance codes agree, after prefixes of every kind:
// the limits are where a lenient inflater would keep bytes that the steps
// do not.
TEST(InflateDifferential, DynamicHeadersAtAndPastTheCodeLimits) {
    struct Counts {
        unsigned literal;
        unsigned distance;
        bool valid;
    };
    const Counts counts[] = {{257, 1, true},   {286, 30, true},  {257, 30, true},  {287, 30, false},
                             {288, 30, false}, {286, 31, false}, {286, 32, false}, {288, 32, false}};
    const Bytes literals = text_bytes(11);
    for (const Prefix& prefix : aligned_prefixes()) {
        for (const Counts& c : counts) {
            const std::string what =
                std::to_string(c.literal) + "/" + std::to_string(c.distance) + " codes after " + prefix.name;
            Bytes block = fixture::dynamic_block(literals, c.literal, c.distance);
            ASSERT_EQ(first_block_type(block), 2);
            std::int32_t got = expect_same(concat(prefix.compressed, block), FULL_CAPACITY, what);
            const auto whole = static_cast<std::int32_t>(prefix.inflated + literals.size());
            if (c.valid) {
                EXPECT_EQ(got, whole) << what;
            } else {
                EXPECT_LE(got, static_cast<std::int32_t>(prefix.inflated)) << what;
            }
        }
    }
}

// Show that bytes after the end of the stream, whatever they hold, are left
// alone by both: the count is the stream's inflated length.
TEST(InflateDifferential, TrailingBytesAfterTheEnd) {
    const Bytes data = text_bytes(201);
    const Bytes tails[] = {
        {},
        {0x00},
        Bytes(9, 0xFF),
        fixture::invalid_block_type(),
        fixture::deflate_raw(text_bytes(64)),
        fixture::realistic_filler(100, 3),
    };
    for (const SmallStream& s : small_streams()) {
        const std::int32_t whole = expect_same(s.compressed, FULL_CAPACITY, s.name);
        for (const Bytes& tail : tails) {
            EXPECT_EQ(expect_same(concat(s.compressed, tail), FULL_CAPACITY, std::string(s.name) + " with tail"),
                      whole);
        }
    }
    EXPECT_EQ(expect_same(concat(fixture::deflate_raw(data), Bytes(3, 0)), FULL_CAPACITY, "text"), 201);
}

// Show that a header inflating past the capacity keeps the first 10,000,000
// bytes in both, and that a fault found right at the capacity is handled
// like the steps handle it.
TEST(InflateDifferential, PastTheCapacity) {
    const Bytes big = fixture::realistic_filler(FULL_CAPACITY + 1'000'000, 77);
    EXPECT_EQ(expect_same(fixture::deflate_raw(big, 6), FULL_CAPACITY, "past the capacity"), mgx::HEADER_CAPACITY);
    const Bytes exact(big.begin(), big.begin() + static_cast<std::ptrdiff_t>(FULL_CAPACITY));
    EXPECT_EQ(expect_same(fixture::deflate_raw(exact, 1), FULL_CAPACITY, "exactly the capacity"), mgx::HEADER_CAPACITY);
    const Bytes faulted = concat(fixture::deflate_sync_flushed(exact, 1), fixture::invalid_block_type());
    std::int32_t got = expect_same(faulted, FULL_CAPACITY, "fault right after the capacity");
    EXPECT_NE(got, inflate_one_call(faulted, FULL_CAPACITY));
    const Bytes short_by_two(big.begin(), big.begin() + static_cast<std::ptrdiff_t>(FULL_CAPACITY - 2));
    expect_same(concat(fixture::deflate_sync_flushed(short_by_two, 1), fixture::invalid_block_type()), FULL_CAPACITY,
                "fault two bytes before the capacity");
}

// Show, over a seeded batch, that streams damaged in the ways files get
// damaged (flipped bits, overwritten runs, cuts, spliced bytes, a smaller
// capacity) give the same bytes and count.
TEST(InflateDifferential, SeededBatchOfDamagedStreams) {
    std::mt19937 rng(20240611u);
    auto below = [&rng](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    int differing_from_one_call = 0;
    for (int round = 0; round < 3000; ++round) {
        std::size_t size = 1 + below(6000);
        Bytes data =
            round % 3 == 0 ? text_bytes(size) : fixture::realistic_filler(size, static_cast<std::uint32_t>(rng()));
        Bytes stream = fixture::deflate_raw(data, static_cast<int>(below(10)));
        switch (below(5)) {
            case 0:  // flipped bits
                for (std::size_t n = 1 + below(3); n > 0; --n) {
                    std::size_t bit = below(stream.size() * 8);
                    stream[bit / 8] = static_cast<std::uint8_t>(stream[bit / 8] ^ (1u << (bit % 8)));
                }
                break;
            case 1: {  // an overwritten run
                std::size_t at = below(stream.size());
                for (std::size_t n = 1 + below(8); n > 0 && at < stream.size(); --n, ++at) {
                    stream[at] = static_cast<std::uint8_t>(rng());
                }
                break;
            }
            case 2:  // cut
                stream.resize(below(stream.size() + 1));
                break;
            case 3: {  // spliced random bytes
                Bytes splice(1 + below(6));
                for (std::uint8_t& b : splice) {
                    b = static_cast<std::uint8_t>(rng());
                }
                stream.insert(stream.begin() + static_cast<std::ptrdiff_t>(below(stream.size() + 1)), splice.begin(),
                              splice.end());
                break;
            }
            default:  // a flip and a capacity inside the output
                stream[below(stream.size())] ^= static_cast<std::uint8_t>(1u << below(8));
                break;
        }
        std::size_t capacity = round % 4 == 0 ? below(size + 8) : FULL_CAPACITY;
        std::int32_t got = expect_same(stream, capacity, "round " + std::to_string(round));
        if (got != inflate_one_call(stream, capacity)) {
            ++differing_from_one_call;
        }
        if (testing::Test::HasFailure()) {
            break;
        }
    }
    EXPECT_GT(differing_from_one_call, 0);
}

// The compressed bytes that a reading of `file` takes: those that its
// header length gives, as far as the file holds them.
Bytes compressed_range(const Bytes& file) {
    const std::optional<std::uint64_t> size = mgx::compressed_header_size(
        {file.data(), std::min<std::size_t>(file.size(), mgx::FILE_PREFIX_SIZE)}, file.size());
    EXPECT_TRUE(size.has_value());
    const auto begin = file.begin() + static_cast<std::ptrdiff_t>(mgx::FILE_PREFIX_SIZE);
    return Bytes(begin, begin + static_cast<std::ptrdiff_t>(size.value_or(0)));
}

// Show that reading a recorded game takes the same bytes and count as the
// steps over its compressed header, for intact and damaged files whose
// compressed header fits the room that a reading holds, ends right at it,
// or passes it: read whole there, stepwise in pieces of the room past it.
TEST(InflateDifferential, ReadHeaderBlockMatchesTheSteps) {
    fixture::TempDir dir;
    const std::string path = (dir.path / "game.mgx").string();
    const std::size_t room = mgx::COMPRESSED_READ_ROOM;
    Bytes header = fixture::build_header(fixture::realistic_layout({{1, "Ada", 2, 0, {}}}, 50'000, 9));
    Bytes intact = fixture::deflate_sync_flushed(header, 6);
    // Stored blocks hold their bytes as they stand: a header larger than the
    // room is as long compressed, and damage in it falls past the room.
    Bytes large = fixture::build_header(fixture::realistic_layout({{1, "Ada", 2, 0, {}}}, room + 300'000, 4));
    Bytes stored = fixture::deflate_sync_flushed(large, 0);
    Bytes flipped = stored;
    flipped[room + 1000] ^= 0x10;
    auto padded_to = [](Bytes stream, std::size_t size) {
        stream.resize(size, 0x9D);
        return stream;
    };
    const Bytes streams[] = {intact,
                             concat(intact, fixture::invalid_block_type()),
                             fixture::deflate_raw(header),
                             padded_to(fixture::deflate_raw(header), room),
                             padded_to(fixture::deflate_raw(header), room + 1),
                             padded_to(concat(intact, fixture::invalid_block_type()), room + 1),
                             stored,
                             concat(stored, fixture::invalid_block_type()),
                             fixture::deflate_raw(large, 0),
                             flipped};
    for (const Bytes& compressed : streams) {
        fixture::RecordingFile file;
        file.compressed = compressed;
        std::vector<fixture::Bytes> files = {fixture::build_recording(file)};
        // The same stream cut by the file's end, its header length claiming more.
        file.header_length = static_cast<std::uint32_t>(8 + 3 * room);
        file.tail.clear();
        Bytes cut = fixture::build_recording(file);
        cut.resize(std::min(cut.size(), 8 + compressed.size() - compressed.size() / 8));
        files.push_back(cut);
        for (const Bytes& bytes : files) {
            fixture::write_file(path, bytes);
            const Bytes taken = compressed_range(bytes);
            SCOPED_TRACE(std::to_string(taken.size()) + " compressed bytes");
            mgx::HeaderBuffer read;
            ASSERT_TRUE(test_support::inflates(path.c_str(), read));
            std::int32_t expected = mgx::inflate_stepwise(taken, {outputs().stepwise.get(), FULL_CAPACITY}).filled;
            ASSERT_EQ(read.filled, expected);
            EXPECT_EQ(std::memcmp(read.bytes.get(), outputs().stepwise.get(), static_cast<std::size_t>(expected)), 0);
        }
    }
}

}  // namespace
