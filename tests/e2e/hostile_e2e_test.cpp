// Hostile recorded games, run through the real executable in directory mode
// (hostile_folder.h): files cut inside their prefix, header lengths that
// lie, lying name lengths, names of every byte value, player tables cut at
// every byte, and entries that are no regular file. What the pure stages
// make of a prefix and of a name length is held in their unit tests; the
// cases here are those that show a console line.
#include "games.h"
#include "harness.h"
#include "hostile_folder.h"
#include "platform/posix_names.h"
#include "recording_writer.h"
#include "spawn.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <sys/stat.h>

namespace {

using fixture::Bytes;
namespace fs = std::filesystem;

using e2e::BANNER;
using e2e::Expected;
using e2e::FileCase;
using e2e::NEXT_NAME;
using e2e::next_recording;
using e2e::Outcome;
using e2e::run_and_check;
using e2e::run_file_cases;
using e2e::write;
using test_support::recording_of;

fixture::HeaderLayout two_players(const std::string& first, const std::string& second) {
    return test_support::layout_of({{first, 2}, {second, 3}});
}

Bytes with_header_length(std::uint32_t length) {
    fixture::RecordingFile file;
    file.compressed = fixture::deflate_raw(fixture::build_header(two_players("Ann", "Bob")));
    file.header_length = length;
    return fixture::build_recording(file);
}

// Show that a file ending inside its 8-byte prefix is corrupt, and that 8
// bytes whose header length asks for more than the file holds inflate
// nothing and end silently. Every size and byte of a prefix is held by
// CompressedHeaderSize (file_prefix_test.cpp).
TEST(HostileRecording, FilesOfSevenAndEightBytes) {
    Bytes intact = recording_of(two_players("Ann", "Bob"));
    run_file_cases({
        {"7 bytes of a recording", Bytes(intact.begin(), intact.begin() + 7), Outcome::corrupt, ""},
        {"8 bytes of 0xFF", Bytes(8, 0xFF), Outcome::silent, ""},
    });
}

// Show that a header length below 8 is corrupt, that 8 is an empty header,
// and that a length beyond the file inflates just the bytes the file holds.
// Every header length from 0 to 7 is held by CompressedHeaderSize.
TEST(HostileRecording, HeaderLengths) {
    Bytes intact = with_header_length(0);
    std::size_t compressed_size = intact.size() - 8 - 64;
    run_file_cases({
        {"header length 7", with_header_length(7), Outcome::corrupt, ""},
        {"header length 8", with_header_length(8), Outcome::silent, ""},
        {"header length inside the stream", with_header_length(static_cast<std::uint32_t>(8 + compressed_size / 2)),
         Outcome::silent, ""},
        {"header length one past the file", with_header_length(static_cast<std::uint32_t>(intact.size() + 1)),
         Outcome::renamed, "Ann_vs_Bob.mgx"},
        {"header length 0xFFFFFFFF", with_header_length(0xFFFFFFFFu), Outcome::renamed, "Ann_vs_Bob.mgx"},
    });
}

// Show that a lying name length ends the processing silently, the file
// keeping its name. Every slot and every kind of lie is held by
// LyingNameLength (scan_test.cpp).
TEST(HostileRecording, NameLength) {
    fixture::HeaderLayout lying = two_players("Ann", "Bob");
    lying.players[0].stored_length = -1;
    run_file_cases({{"slot 1 name length -1", recording_of(lying), Outcome::silent, ""}});
}

// Show that a zero byte ends a name, and that a name too long for the
// file system's limit is refused with a message.
TEST(HostileRecording, NamesWithZeroBytesAndLongNames) {
    fixture::HeaderLayout crowded;
    for (int i = 0; i < 8; ++i) {
        crowded.players.push_back({1, std::string(40, static_cast<char>('A' + i)), 1, 0, std::nullopt});
    }
    run_file_cases({
        {"zero inside a name", recording_of(two_players(std::string("Ann\0Bob", 7), "Cid")), Outcome::renamed,
         "Ann_vs_Cid.mgx"},
        {"zero first in a name", recording_of(two_players(std::string("\0Ann", 4), "Cid")), Outcome::renamed,
         "_vs_Cid.mgx"},
        {"names of zero bytes", recording_of(two_players(std::string(4, '\0'), std::string(1, '\0'))), Outcome::renamed,
         "_vs_.mgx"},
        {"eight names of 40 bytes", recording_of(crowded), Outcome::too_long, ""},
    });
}

std::string hex(unsigned value) {
    char text[3];
    std::snprintf(text, sizeof text, "%02x", value);
    return text;
}

// Show that every byte value in a name is taken as it stands except zero,
// which ends it, and the eight that no file name may hold, the double quote
// and the control bytes, which become "#". The tests run under C.UTF-8,
// whose code page is 1252: each byte from 0x80 on is the character that
// Windows reads in it there, in UTF-8.
TEST(HostileRecording, EveryByteValueInNames) {
    const std::string forbidden = "*/<>?|\\:\"";
    e2e::TempDir dir;
    std::vector<Expected> expected;
    for (unsigned value = 0; value < 256; ++value) {
        auto byte = static_cast<char>(value);
        std::string name = std::string("p") + byte + hex(value);
        std::string listed = "v" + hex(value) + ".mgx";
        write(dir.path / listed, recording_of(two_players(name, "Cid")));
        const bool control = value < 0x20 || value == 0x7F;
        const bool replaced = control || forbidden.find(byte) != std::string::npos;
        const std::string spelt =
            platform::posix::host_name_in(platform::posix::WESTERN_CODE_PAGE, "UTF-8", std::string(1, byte))
                .value_or("?");
        std::string shown = value == 0 ? "p" : replaced ? "p#" + hex(value) : "p" + spelt + hex(value);
        expected.push_back({listed, Outcome::renamed, shown + "_vs_Cid.mgx"});
    }
    write(dir.path / NEXT_NAME, next_recording());
    run_and_check(dir.path, expected);
}

// Show that a player table cut at any byte, so at every field boundary and
// inside every pattern, ends the processing silently.
TEST(HostileRecording, PlayerTableCutAtEveryByte) {
    Bytes header = fixture::build_header(two_players("Ann", "Bob"));
    e2e::TempDir dir;
    std::vector<Expected> expected;
    write(dir.path / "a.mgx", recording_of(header));
    expected.push_back({"a.mgx", Outcome::renamed, "Ann_vs_Bob.mgx"});
    for (std::size_t cut = 0; cut < header.size(); ++cut) {
        char listed[32];
        std::snprintf(listed, sizeof listed, "cut%04zu.mgx", cut);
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
    EXPECT_EQ(test_support::entry_at(dir.path / "Ann_vs_Bob.mgx"), "<link to " + (outside / "game.rec").string() + ">");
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
    EXPECT_EQ(result.output, BANNER + test_support::corrupt_line("x.mgx"));
    EXPECT_EQ(test_support::entry_at(dir.path / "x.mgx"), "<fifo>");
}

}  // namespace
