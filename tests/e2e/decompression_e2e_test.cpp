// Recorded games whose compressed header is far larger than any real one,
// run through the real executable: a small file that inflates to a GiB,
// a header length of a GiB, a stream that runs on past its header length,
// and a table that ends at the capacity of the inflated header or one byte
// past it.
#include "games.h"
#include "harness.h"
#include "hostile_folder.h"
#include "recording_writer.h"
#include "sanitizers.h"
#include "spawn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>

namespace {

using fixture::Bytes;
namespace fs = std::filesystem;

using e2e::BANNER;
using e2e::Outcome;
using e2e::write;

constexpr std::size_t CAPACITY = 10'000'000;

// Ann against Bob, declined: the line and the question of single-file mode.
const std::string ANN_AND_BOB_ASKED = test_support::renamed_line("a.mgx", "Ann_vs_Bob.mgx") + test_support::PROMPT;

fixture::HeaderLayout ann_and_bob() { return test_support::layout_of({{"Ann", 2}, {"Bob", 3}}); }

// A raw deflate stream of `lead` followed by `zeros` zero bytes (a whole
// number of MiB when large), built from one compressed MiB repeated: a
// small file that inflates far past the header capacity.
Bytes bomb(const Bytes& lead, std::size_t zero_mib) {
    Bytes stream = fixture::deflate_sync_flushed(lead);
    // From a fresh stream the first zero is a literal and the rest copies of
    // it, so the compressed MiB inflates to zeros wherever it stands.
    Bytes mib = fixture::deflate_sync_flushed(Bytes(1 << 20, 0));
    for (std::size_t i = 0; i < zero_mib; ++i) {
        stream.insert(stream.end(), mib.begin(), mib.end());
    }
    Bytes end = fixture::stored_block({});
    stream.insert(stream.end(), end.begin(), end.end());
    return stream;
}

Bytes recording_with_stream(Bytes stream) {
    fixture::RecordingFile file;
    file.compressed = std::move(stream);
    return fixture::build_recording(file);
}

constexpr std::size_t BOMB_MIB = 1024;
constexpr long RSS_LIMIT_KIB = 96L * 1024;
constexpr double TIME_LIMIT_SECONDS = 15;

// Runs the tool on one game of `dir`, answering no, and measures the run.
e2e::SpawnResult run_declined(const fs::path& dir, const std::string& name) {
    e2e::SpawnOptions options;
    options.args = {name};
    options.cwd = dir;
    options.input = "2\n";
    return e2e::spawn_tool(options);
}

// Show that a file of about a MiB that inflates to a GiB stops at the
// capacity quickly and in bounded memory, the table in its first bytes
// still naming it.
TEST(DecompressionBomb, StopsAtTheCapacityFastInBoundedMemory) {
    e2e::TempDir dir;
    Bytes file = recording_with_stream(bomb(fixture::build_header(ann_and_bob()), BOMB_MIB));
    ASSERT_LT(file.size(), 2u << 20);
    write(dir.path / "a.mgx", file);
    e2e::SpawnResult result = run_declined(dir.path, "a.mgx");
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, BANNER + ANN_AND_BOB_ASKED);
    EXPECT_LT(result.seconds, TIME_LIMIT_SECONDS);
    EXPECT_LT(result.peak_rss_kib, RSS_LIMIT_KIB);
    std::printf("bomb of %zu bytes inflating to %zu MiB: %.2f s, peak RSS %ld KiB\n", file.size(), BOMB_MIB,
                result.seconds, result.peak_rss_kib);
}

// Show that a compressed header claimed far larger than any real one (a
// sparse file of a GiB whose header length says so) is inflated from the
// file in pieces: the game is named, and memory does not grow with the file.
TEST(HugeCompressedHeader, InflatedInBoundedMemory) {
    e2e::TempDir dir;
    constexpr std::uint64_t claimed = std::uint64_t{1} << 30;
    fixture::RecordingFile file;
    file.compressed = fixture::deflate_raw(fixture::build_header(ann_and_bob()));
    file.header_length = static_cast<std::uint32_t>(claimed + 8);
    file.tail.clear();
    write(dir.path / "a.mgx", fixture::build_recording(file));
    std::filesystem::resize_file(dir.path / "a.mgx", claimed + 8);
    e2e::SpawnResult result = run_declined(dir.path, "a.mgx");
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.output, BANNER + ANN_AND_BOB_ASKED);
    EXPECT_LT(result.peak_rss_kib, RSS_LIMIT_KIB);
    std::printf("compressed header claimed at %llu bytes: %.2f s, peak RSS %ld KiB\n",
                static_cast<unsigned long long>(claimed), result.seconds, result.peak_rss_kib);
}

// A compressed header past the room that a reading holds (1 MiB), whose
// stored blocks go on beyond its header length: empty blocks, then the five
// bytes that open a block holding the header of Ann and Bob, where the
// length ends; that header just after the length, then the stream's final
// block. Zero bytes form no block that inflates to nothing, so the bytes up
// to the length are written out: no hole can stand in for them. Answers the
// header length that takes in the whole stream.
std::uint32_t write_stream_past_its_header_length(const fs::path& file) {
    const Bytes header = fixture::build_header(ann_and_bob());
    const Bytes table_block = fixture::stored_block(header);
    constexpr std::size_t BLOCK_START = 5;  // a stored block's type and its two lengths
    constexpr std::size_t EMPTY_BLOCKS = ((64u << 20) / BLOCK_START) + 1;
    const std::uint32_t header_length = 8 + (EMPTY_BLOCKS + 1) * BLOCK_START;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    const std::uint8_t prefix[8] = {
        static_cast<std::uint8_t>(header_length), static_cast<std::uint8_t>(header_length >> 8),
        static_cast<std::uint8_t>(header_length >> 16), static_cast<std::uint8_t>(header_length >> 24)};
    out.write(reinterpret_cast<const char*>(prefix), sizeof prefix);
    const std::uint8_t empty_block[BLOCK_START] = {0x00, 0x00, 0x00, 0xFF, 0xFF};  // not the final block
    Bytes empty_blocks;
    for (std::size_t i = 0; i < 4096; ++i) {
        empty_blocks.insert(empty_blocks.end(), empty_block, empty_block + BLOCK_START);
    }
    for (std::size_t written = 0; written < EMPTY_BLOCKS;) {
        std::size_t blocks = std::min<std::size_t>(4096, EMPTY_BLOCKS - written);
        out.write(reinterpret_cast<const char*>(empty_blocks.data()),
                  static_cast<std::streamsize>(blocks * BLOCK_START));
        written += blocks;
    }
    Bytes rest = table_block;
    rest[0] = 0x00;  // not the final block
    const Bytes end = fixture::stored_block({});
    rest.insert(rest.end(), end.begin(), end.end());
    out.write(reinterpret_cast<const char*>(rest.data()), static_cast<std::streamsize>(rest.size()));
    return header_length + static_cast<std::uint32_t>(rest.size() - BLOCK_START);
}

// Show that a compressed header inflated from the file in pieces stops at
// its header length, as one read whole does: stored blocks that run on past
// the length into the bytes of a player table give no name. With the length
// taking in the whole stream, the same file is named.
TEST(HugeCompressedHeader, StopsAtTheHeaderLength) {
    e2e::TempDir dir;
    const fs::path game = dir.path / "a.mgx";
    const std::uint32_t whole_stream = write_stream_past_its_header_length(game);
    e2e::SpawnResult cut = run_declined(dir.path, "a.mgx");
    ASSERT_FALSE(cut.timed_out);
    EXPECT_EQ(cut.status, 0);
    EXPECT_EQ(cut.output, BANNER + test_support::silent_line("a.mgx"));

    std::fstream length(game, std::ios::binary | std::ios::in | std::ios::out);
    const std::uint8_t whole[4] = {
        static_cast<std::uint8_t>(whole_stream), static_cast<std::uint8_t>(whole_stream >> 8),
        static_cast<std::uint8_t>(whole_stream >> 16), static_cast<std::uint8_t>(whole_stream >> 24)};
    length.write(reinterpret_cast<const char*>(whole), sizeof whole);
    length.close();
    e2e::SpawnResult named = run_declined(dir.path, "a.mgx");
    ASSERT_FALSE(named.timed_out);
    EXPECT_EQ(named.output, BANNER + ANN_AND_BOB_ASKED);
}

// Show that the first CAPACITY inflated bytes are kept and no more: team
// bytes that end exactly at the capacity name the game, one byte later they
// are cut off and the processing ends silently.
TEST(DecompressionBomb, TableEndingAtTheCapacityAndOneBytePast) {
    Bytes header = fixture::build_header(ann_and_bob());
    e2e::TempDir dir;
    for (std::size_t shift : {0u, 1u}) {
        Bytes lead(CAPACITY - header.size() + shift, 0);
        lead.insert(lead.end(), header.begin(), header.end());
        write(dir.path / ("shift" + std::to_string(shift) + ".mgx"), recording_with_stream(bomb(lead, 16)));
    }
    write(dir.path / e2e::NEXT_NAME, e2e::next_recording());
    e2e::run_and_check(dir.path,
                       {{"shift0.mgx", Outcome::renamed, "Ann_vs_Bob.mgx"}, {"shift1.mgx", Outcome::silent, ""}});
}

// Whether the tool is built with a sanitizer, as the tests are, by the same
// preset: its runtime keeps memory of its own (shadow, freed blocks held
// back), so the tool's peak says nothing of the tool's own needs.
constexpr bool UNDER_SANITIZERS = test_support::UNDER_ADDRESS_SANITIZER || test_support::UNDER_THREAD_SANITIZER;

// The most memory that one game of the kinds below costs single-file mode,
// and that sixteen of them cost a directory run: a header's array of 10 MB,
// what one reading holds beside it, and the program's own.
constexpr long ONE_GAME_PEAK_KIB = 24'000'000 / 1024;
constexpr long SIXTEEN_GAMES_PEAK_KIB = 256'000'000 / 1024;
constexpr int SIXTEEN = 16;
constexpr std::uint32_t CLAIMED = 64u << 20;
constexpr char GNU_TIME[] = "/usr/bin/time";

// Writes game `name` of a kind into `dir`.
using WriteGame = void (*)(const fs::path& dir, const std::string& name);

void write_long_stored_name(const fs::path& dir, const std::string& name) {
    write(dir / name, test_support::long_stored_name_game());
}
void write_claimed(const fs::path& dir, const std::string& name) {
    test_support::write_claimed_game(dir / name, CLAIMED);
}

struct Measured {
    e2e::SpawnResult run;
    long peak_kib = 0;
};

// Runs the tool with `args` in `dir` under GNU time, which starts it from a
// process of its own and reports its peak resident set: a child of the test
// itself would start with the test's pages as its own, and the peak that
// wait4 reports counts them.
Measured run_measured(const fs::path& dir, const std::vector<std::string>& args, const std::string& input) {
    const fs::path report = dir / "peak.txt";
    e2e::SpawnOptions options;
    options.program = GNU_TIME;
    options.args = {"-f", "%M", "-o", report.string(), e2e::tool_path()};
    options.args.insert(options.args.end(), args.begin(), args.end());
    options.cwd = dir;
    options.input = input;
    Measured measured{e2e::spawn_tool(options), 0};
    measured.peak_kib = std::stol("0" + e2e::file_content(report));
    fs::remove(report);
    return measured;
}

// Show that a game whose first slot stores 9,000,004 bytes of a name that
// reads "Ann", and one whose header length claims 64 MiB over a hole, each
// cost single-file mode at most 24 MB at its peak, and sixteen of them a
// directory run at most 256 MB, every game named: a slot keeps only what a
// name can use, and a compressed header is read through a bounded room. The
// sanitizers' runtime and a Windows runner have peaks of their own, so the
// peak is held on this host's plain builds alone.
TEST(HostileSizes, PeakMemoryOfOneGameAndOfSixteen) {
    if (UNDER_SANITIZERS || e2e::tool_host() != e2e::Host::posix) {
        GTEST_SKIP() << "the peak of a sanitized build, or of one run through wine, is the runtime's";
    }
    if (!fs::exists(GNU_TIME)) {
        GTEST_SKIP() << "no GNU time to measure the tool's peak by (Debian package time)";
    }
    const std::pair<const char*, WriteGame> kinds[] = {{"a name stored with 9,000,004 bytes", write_long_stored_name},
                                                       {"a header length of 64 MiB over a hole", write_claimed}};
    for (const auto& [what, write_game] : kinds) {
        SCOPED_TRACE(what);
        e2e::TempDir one;
        write_game(one.path, "a.mgx");
        const Measured single = run_measured(one.path, {"a.mgx"}, "2\n");
        ASSERT_FALSE(single.run.timed_out);
        EXPECT_EQ(single.run.output, BANNER + ANN_AND_BOB_ASKED);
        EXPECT_GT(single.peak_kib, 0);
        EXPECT_LE(single.peak_kib, ONE_GAME_PEAK_KIB);

        e2e::TempDir folder;
        std::string expected = BANNER;
        for (int i = 0; i < SIXTEEN; ++i) {
            const std::string name = "g" + std::to_string(10 + i) + ".mgx";
            write_game(folder.path, name);
            const std::string numbered = i == 0 ? "" : "(" + std::to_string(i) + ")";
            expected += test_support::renamed_line("./" + name, "./Ann_vs_Bob" + numbered + ".mgx");
        }
        const Measured sixteen = run_measured(folder.path, {"./*"}, "");
        ASSERT_FALSE(sixteen.run.timed_out);
        EXPECT_EQ(sixteen.run.output, expected);
        EXPECT_GT(sixteen.peak_kib, 0);
        EXPECT_LE(sixteen.peak_kib, SIXTEEN_GAMES_PEAK_KIB);
        std::printf("%s: one game %ld KiB at its peak, sixteen %ld KiB\n", what, single.peak_kib, sixteen.peak_kib);
    }
}

}  // namespace
