// Hostile recorded games, run through the real executable in directory mode.
// Each case puts the hostile entry (a.mgx, or a batch of them) before an
// intact recorded game (z.mgx), then checks the exact console text, that the
// intact game after it is still renamed, and that the directory afterwards
// is the one before it with exactly the expected renames.
#include "games.h"
#include "harness.h"
#include "recording_writer.h"
#include "spawn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using fixture::Bytes;
namespace fs = std::filesystem;

using e2e::BANNER;
constexpr char CORRUPT[] = "corrupt file(";
constexpr char TOO_LONG[] = "name too long\n";
constexpr std::size_t CAPACITY = 10'000'000;

fixture::Player player(std::int32_t kind, std::string name, std::uint8_t team) {
    fixture::Player made;
    made.kind = kind;
    made.name = std::move(name);
    made.team = team;
    return made;
}

constexpr auto* two_players = &e2e::two_player_layout;

Bytes recording_of(const Bytes& header) {
    fixture::RecordingFile file;
    file.compressed = fixture::deflate_raw(header);
    return fixture::build_recording(file);
}

Bytes recording_of(const fixture::HeaderLayout& layout) { return recording_of(fixture::build_header(layout)); }

// An intact recorded game that every case puts last: Zed_vs_Yan.mgx.
const char* const NEXT_NAME = "z.mgx";
const char* const NEXT_RENAMED = "Zed_vs_Yan.mgx";
Bytes next_recording() { return recording_of(two_players("Zed", "Yan")); }

enum class Outcome { corrupt, silent, too_long, renamed };

struct Expected {
    std::string name;  // the entry as listed
    Outcome outcome;
    std::string new_name;  // Outcome::renamed only
};

// What an entry is on disk: its kind and content, a link's target, without
// following links.
std::string describe(const fs::path& entry) {
    struct stat info {};
    if (lstat(entry.c_str(), &info) != 0) {
        return "missing";
    }
    if (S_ISLNK(info.st_mode)) {
        return "link to " + fs::read_symlink(entry).string();
    }
    if (S_ISDIR(info.st_mode)) {
        return "directory";
    }
    if (S_ISFIFO(info.st_mode)) {
        return "fifo";
    }
    return "file " + e2e::file_content(entry);
}

std::map<std::string, std::string> snapshot(const fs::path& dir) {
    std::map<std::string, std::string> entries;
    for (const std::string& name : e2e::entry_names(dir)) {
        entries[name] = describe(dir / name);
    }
    return entries;
}

// Runs the tool on dir/* with the entries listed in `expected` (with
// NEXT_NAME added) and checks the console text and the directory afterwards.
void run_and_check(const fs::path& dir, std::vector<Expected> expected) {
    expected.push_back({NEXT_NAME, Outcome::renamed, NEXT_RENAMED});
    std::sort(expected.begin(), expected.end(), [](const Expected& a, const Expected& b) { return a.name < b.name; });
    std::map<std::string, std::string> before = snapshot(dir);
    std::map<std::string, std::string> after = before;
    std::string prefix = dir.string() + "/";
    std::string console = BANNER;
    for (const Expected& entry : expected) {
        console += prefix + entry.name + "->";
        switch (entry.outcome) {
            case Outcome::corrupt:
                console += CORRUPT;
                break;
            case Outcome::silent:
                break;
            case Outcome::too_long:
                console += TOO_LONG;
                break;
            case Outcome::renamed:
                console += prefix + entry.new_name + "\n";
                ASSERT_EQ(after.count(entry.new_name), 0u) << entry.new_name << " would be taken";
                after[entry.new_name] = after[entry.name];
                after.erase(entry.name);
                break;
        }
    }
    e2e::SpawnOptions options;
    options.args = {prefix + "*"};
    options.cwd = dir;
    e2e::SpawnResult result = e2e::spawn_tool(options);
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, console);
    EXPECT_EQ(snapshot(dir), after);
}

void write(const fs::path& file, const Bytes& bytes) { fixture::write_file(file.string(), bytes); }

struct FileCase {
    std::string label;
    Bytes bytes;
    Outcome outcome;
    std::string new_name;
};

// One directory per case: a.mgx holding the case's bytes, then z.mgx.
void run_file_cases(const std::vector<FileCase>& cases) {
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.label);
        e2e::TempDir dir;
        write(dir.path / "a.mgx", c.bytes);
        write(dir.path / NEXT_NAME, next_recording());
        run_and_check(dir.path, {{"a.mgx", c.outcome, c.new_name}});
    }
}

Bytes with_header_length(std::uint32_t length) {
    fixture::RecordingFile file;
    file.compressed = fixture::deflate_raw(fixture::build_header(two_players("Ann", "Bob")));
    file.header_length = length;
    return fixture::build_recording(file);
}

// Show that a file ending inside its 8-byte prefix is corrupt, and that 8
// bytes whose header length asks for more than the file holds inflate
// nothing and end silently.
TEST(HostileRecording, FilesOfZeroToEightBytes) {
    Bytes intact = recording_of(two_players("Ann", "Bob"));
    std::vector<FileCase> cases;
    for (std::size_t size = 0; size < 8; ++size) {
        cases.push_back({std::to_string(size) + " bytes of a recording",
                         Bytes(intact.begin(), intact.begin() + static_cast<long>(size)), Outcome::corrupt, ""});
        cases.push_back({std::to_string(size) + " bytes of 0xFF", Bytes(size, 0xFF), Outcome::corrupt, ""});
    }
    cases.push_back({"8 bytes of a recording", Bytes(intact.begin(), intact.begin() + 8), Outcome::silent, ""});
    cases.push_back({"8 bytes of 0xFF", Bytes(8, 0xFF), Outcome::silent, ""});
    cases.push_back({"8 zero bytes", Bytes(8, 0), Outcome::corrupt, ""});
    run_file_cases(cases);
}

// Show that header lengths 0 to 7 are corrupt, that 8 is an empty header,
// and that a length beyond the file inflates just the bytes the file holds.
TEST(HostileRecording, HeaderLengths) {
    Bytes intact = with_header_length(0);
    std::size_t compressed_size = intact.size() - 8 - 64;
    std::vector<FileCase> cases;
    for (std::uint32_t length = 0; length < 8; ++length) {
        cases.push_back({"header length " + std::to_string(length), with_header_length(length), Outcome::corrupt, ""});
    }
    cases.push_back({"header length 8", with_header_length(8), Outcome::silent, ""});
    cases.push_back({"header length inside the stream",
                     with_header_length(static_cast<std::uint32_t>(8 + compressed_size / 2)), Outcome::silent, ""});
    cases.push_back({"header length one past the file",
                     with_header_length(static_cast<std::uint32_t>(intact.size() + 1)), Outcome::renamed,
                     "Ann_vs_Bob.mgx"});
    cases.push_back({"header length 0x7FFFFFFF", with_header_length(0x7FFFFFFFu), Outcome::renamed, "Ann_vs_Bob.mgx"});
    cases.push_back({"header length 0xFFFFFFFF", with_header_length(0xFFFFFFFFu), Outcome::renamed, "Ann_vs_Bob.mgx"});
    run_file_cases(cases);
}

// The header of a recorded game with a marked name in slot `slot`, and the
// position of that name's first byte.
std::pair<fixture::HeaderLayout, std::size_t> marked_slot(int slot) {
    fixture::HeaderLayout layout = two_players("Ann", "Bob");
    const std::string mark = "MARKED-NAME";
    layout.players.resize(8, player(0, "", 0));
    if (slot == 0) {
        layout.slot0.name = mark;
    } else {
        layout.players[static_cast<std::size_t>(slot - 1)].name = mark;
    }
    Bytes header = fixture::build_header(layout);
    auto found = std::search(header.begin(), header.end(), mark.begin(), mark.end());
    return {layout, static_cast<std::size_t>(found - header.begin())};
}

// Show that a negative, huge or past-the-end name length in any slot ends
// the processing silently, the file keeping its name.
TEST(HostileRecording, NameLengths) {
    std::vector<FileCase> cases;
    for (int slot : {0, 1, 2, 3, 8}) {
        auto [layout, name_at] = marked_slot(slot);
        std::size_t left = fixture::build_header(layout).size() - name_at;
        auto remaining = static_cast<std::int32_t>(left);
        for (std::int32_t length : {-1, -12, INT_MIN, INT_MAX, 0x40000000, remaining + 1, remaining}) {
            fixture::HeaderLayout lying = layout;
            fixture::Player& target = slot == 0 ? lying.slot0 : lying.players[static_cast<std::size_t>(slot - 1)];
            target.stored_length = length;
            cases.push_back({"slot " + std::to_string(slot) + " name length " + std::to_string(length),
                             recording_of(lying), Outcome::silent, ""});
        }
    }
    run_file_cases(cases);
}

// Show that a zero byte ends a name, and that a name too long for the
// file system's limit is refused with a message.
TEST(HostileRecording, NamesWithZeroBytesAndLongNames) {
    std::vector<FileCase> cases;
    cases.push_back({"zero inside a name", recording_of(two_players(std::string("Ann\0Bob", 7), "Cid")),
                     Outcome::renamed, "Ann_vs_Cid.mgx"});
    cases.push_back({"zero first in a name", recording_of(two_players(std::string("\0Ann", 4), "Cid")),
                     Outcome::renamed, "_vs_Cid.mgx"});
    cases.push_back({"names of zero bytes", recording_of(two_players(std::string(4, '\0'), std::string(1, '\0'))),
                     Outcome::renamed, "_vs_.mgx"});
    fixture::HeaderLayout crowded;
    for (int i = 0; i < 8; ++i) {
        crowded.players.push_back(player(1, std::string(40, static_cast<char>('A' + i)), 1));
    }
    cases.push_back({"eight names of 40 bytes", recording_of(crowded), Outcome::too_long, ""});
    run_file_cases(cases);
}

std::string hex(unsigned value) {
    char text[3];
    std::snprintf(text, sizeof text, "%02x", value);
    return text;
}

// Show that every byte value in a name is taken as it stands except zero,
// which ends it, and the eight that no file name may hold and the control
// bytes, which become "#".
TEST(HostileRecording, EveryByteValueInNames) {
    const std::string forbidden = "*/<>?|\\:";
    e2e::TempDir dir;
    std::vector<Expected> expected;
    for (unsigned value = 0; value < 256; ++value) {
        auto byte = static_cast<char>(value);
        std::string name = std::string("p") + byte + hex(value);
        std::string listed = "v" + hex(value) + ".mgx";
        write(dir.path / listed, recording_of(two_players(name, "Cid")));
        const bool control = value < 0x20 || value == 0x7F;
        const bool replaced = control || forbidden.find(byte) != std::string::npos;
        std::string shown = value == 0 ? "p" : replaced ? "p#" + hex(value) : name;
        expected.push_back({listed, Outcome::renamed, shown + "_vs_Cid.mgx"});
    }
    write(dir.path / NEXT_NAME, next_recording());
    run_and_check(dir.path, expected);
}

// Show that a player table cut at any byte, so at every field boundary and
// inside every pattern, ends the processing silently. The cuts run from the
// longest down, after the intact header, so that the bytes just past each
// file's filled count are those of the file before it: a scan that read past
// the filled bytes would find the rest of the table there.
TEST(HostileRecording, PlayerTableCutAtEveryByte) {
    Bytes header = fixture::build_header(two_players("Ann", "Bob"));
    e2e::TempDir dir;
    std::vector<Expected> expected;
    write(dir.path / "a.mgx", recording_of(header));
    expected.push_back({"a.mgx", Outcome::renamed, "Ann_vs_Bob.mgx"});
    for (std::size_t cut = header.size() - 1; cut + 1 > 0; --cut) {
        char listed[32];
        std::snprintf(listed, sizeof listed, "cut%04zu.mgx", header.size() - cut);
        Bytes part(header.begin(), header.begin() + static_cast<long>(cut));
        write(dir.path / listed, recording_of(part));
        expected.push_back({listed, Outcome::silent, ""});
    }
    write(dir.path / NEXT_NAME, next_recording());
    run_and_check(dir.path, expected);
}

// Show that entries named x.mgx that are no regular file are refused
// without blocking, and that a link to a recorded game is read through
// while the link itself is renamed.
TEST(HostileRecording, EntriesThatAreNoRegularFile) {
    e2e::TempDir dir;
    fs::path outside = dir.path / "elsewhere";
    fs::create_directory(outside);
    write(outside / "game.rec", recording_of(two_players("Ann", "Bob")));
    ASSERT_EQ(mkfifo((outside / "pipe").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((dir.path / "fifo.mgx").c_str(), 0600), 0);
    fs::create_directory(dir.path / "directory.mgx");
    fs::create_symlink(outside / "game.rec", dir.path / "link.mgx");
    fs::create_symlink(outside / "missing.rec", dir.path / "dangling.mgx");
    fs::create_symlink(outside, dir.path / "linked-directory.mgx");
    fs::create_symlink(outside / "pipe", dir.path / "linked-fifo.mgx");
    fs::create_symlink("/dev/zero", dir.path / "linked-device.mgx");
    fs::create_symlink("loop.mgx", dir.path / "loop.mgx");
    write(dir.path / NEXT_NAME, next_recording());
    std::string game_before = e2e::file_content(outside / "game.rec");
    run_and_check(dir.path, {
                                {"fifo.mgx", Outcome::corrupt, ""},
                                {"directory.mgx", Outcome::corrupt, ""},
                                {"link.mgx", Outcome::renamed, "Ann_vs_Bob.mgx"},
                                {"dangling.mgx", Outcome::corrupt, ""},
                                {"linked-directory.mgx", Outcome::corrupt, ""},
                                {"linked-fifo.mgx", Outcome::corrupt, ""},
                                {"linked-device.mgx", Outcome::corrupt, ""},
                                {"loop.mgx", Outcome::corrupt, ""},
                            });
    EXPECT_EQ(describe(dir.path / "Ann_vs_Bob.mgx"), "link to " + (outside / "game.rec").string());
    EXPECT_EQ(e2e::file_content(outside / "game.rec"), game_before);
    EXPECT_EQ(e2e::entry_names(outside), (std::set<std::string>{"game.rec", "pipe"}));
}

// Show that a FIFO named as the single argument is refused at once.
TEST(HostileRecording, FifoAsTheSingleArgument) {
    e2e::TempDir dir;
    ASSERT_EQ(mkfifo((dir.path / "x.mgx").c_str(), 0600), 0);
    e2e::SpawnOptions options;
    options.args = {"x.mgx"};
    options.cwd = dir.path;
    options.time_limit_seconds = 10;
    e2e::SpawnResult result = e2e::spawn_tool(options);
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, std::string(BANNER) + "x.mgx->" + CORRUPT);
    EXPECT_EQ(describe(dir.path / "x.mgx"), "fifo");
}

}  // namespace

namespace {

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
    Bytes file = recording_with_stream(bomb(fixture::build_header(two_players("Ann", "Bob")), BOMB_MIB));
    ASSERT_LT(file.size(), 2u << 20);
    write(dir.path / "a.mgx", file);
    e2e::SpawnResult result = run_declined(dir.path, "a.mgx");
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, std::string(BANNER) + "a.mgx->Ann_vs_Bob.mgx\nRename?");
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
    file.compressed = fixture::deflate_raw(fixture::build_header(two_players("Ann", "Bob")));
    file.header_length = static_cast<std::uint32_t>(claimed + 8);
    file.tail.clear();
    write(dir.path / "a.mgx", fixture::build_recording(file));
    std::filesystem::resize_file(dir.path / "a.mgx", claimed + 8);
    e2e::SpawnResult result = run_declined(dir.path, "a.mgx");
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.output, std::string(BANNER) + "a.mgx->Ann_vs_Bob.mgx\nRename?");
    EXPECT_LT(result.peak_rss_kib, RSS_LIMIT_KIB);
    std::printf("compressed header claimed at %llu bytes: %.2f s, peak RSS %ld KiB\n",
                static_cast<unsigned long long>(claimed), result.seconds, result.peak_rss_kib);
}

// A compressed header past the size that is read whole (64 MiB), whose
// stored blocks go on beyond its header length: empty blocks, then the five
// bytes that open a block holding the header of Ann and Bob, where the
// length ends; that header just after the length, then the stream's final
// block. Zero bytes form no block that inflates to nothing, so the bytes up
// to the length are written out: no hole can stand in for them. Answers the
// header length that takes in the whole stream.
std::uint32_t write_stream_past_its_header_length(const fs::path& file) {
    const Bytes header = fixture::build_header(two_players("Ann", "Bob"));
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
    EXPECT_EQ(cut.output, std::string(BANNER) + "a.mgx->");

    std::fstream length(game, std::ios::binary | std::ios::in | std::ios::out);
    const std::uint8_t whole[4] = {
        static_cast<std::uint8_t>(whole_stream), static_cast<std::uint8_t>(whole_stream >> 8),
        static_cast<std::uint8_t>(whole_stream >> 16), static_cast<std::uint8_t>(whole_stream >> 24)};
    length.write(reinterpret_cast<const char*>(whole), sizeof whole);
    length.close();
    e2e::SpawnResult named = run_declined(dir.path, "a.mgx");
    ASSERT_FALSE(named.timed_out);
    EXPECT_EQ(named.output, std::string(BANNER) + "a.mgx->Ann_vs_Bob.mgx\nRename?");
}

// Show that the first CAPACITY inflated bytes are kept and no more: team
// bytes that end exactly at the capacity name the game, one byte later they
// are cut off and the processing ends silently.
TEST(DecompressionBomb, TableEndingAtTheCapacityAndOneBytePast) {
    Bytes header = fixture::build_header(two_players("Ann", "Bob"));
    e2e::TempDir dir;
    for (std::size_t shift : {0u, 1u}) {
        Bytes lead(CAPACITY - header.size() + shift, 0);
        lead.insert(lead.end(), header.begin(), header.end());
        write(dir.path / ("shift" + std::to_string(shift) + ".mgx"), recording_with_stream(bomb(lead, 16)));
    }
    write(dir.path / NEXT_NAME, next_recording());
    run_and_check(dir.path, {{"shift0.mgx", Outcome::renamed, "Ann_vs_Bob.mgx"}, {"shift1.mgx", Outcome::silent, ""}});
}

}  // namespace
