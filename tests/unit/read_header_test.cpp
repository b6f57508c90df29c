// Reading a recorded game's prefix and compressed header from disk: which
// files are corrupt, and how much of a short or odd file is inflated.
#include "header/read_header.h"

#include "bytes.h"
#include "cases.h"
#include "recording_writer.h"
#include "temp_dir.h"

#include "test_host.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

using fixture::Bytes;
using test_support::PrintTo;

Bytes sample_header() {
    Bytes bytes(300);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(i % 13);
    }
    return bytes;
}

struct ReadOutcome {
    std::string printed;
    std::optional<Bytes> inflated;  // no result: the corrupt outcome
};

ReadOutcome read_path(const std::filesystem::path& path) {
    mgx::HeaderBuffer header;
    ::testing::internal::CaptureStdout();
    std::optional<mgx::HeaderRead> read = test_support::read_header_at(path.string().c_str(), header);
    ReadOutcome outcome;
    outcome.printed = ::testing::internal::GetCapturedStdout();
    if (read && read->end == mgx::ReadEnd::inflated) {
        auto bytes = mgx::filled_bytes(header);
        outcome.inflated = Bytes(bytes.begin(), bytes.end());
    } else {
        EXPECT_EQ(header.filled, 0) << "the corrupt outcome leaves nothing filled";
    }
    return outcome;
}

ReadOutcome read_file_bytes(const Bytes& file) {
    fixture::TempDir dir;
    std::filesystem::path path = dir.path / "r.mgx";
    fixture::write_file(path.string(), file);
    return read_path(path);
}

Bytes recording(std::optional<std::uint32_t> header_length, std::uint32_t field4 = 0, Bytes tail = Bytes(16, 0x5A),
                Bytes compressed = fixture::deflate_raw(sample_header())) {
    fixture::RecordingFile file;
    file.compressed = std::move(compressed);
    file.header_length = header_length;
    file.field4 = field4;
    file.tail = std::move(tail);
    return fixture::build_recording(file);
}

struct FileCase {
    const char* name;
    Bytes file;
    bool corrupt;
    std::size_t inflated_size;  // when not corrupt: the first bytes of sample_header()
};

class HeaderFiles : public ::testing::TestWithParam<FileCase> {};

// Show that each file either takes the corrupt outcome, or yields exactly
// the leading bytes of its header; the reading prints nothing either way
// (the game's line prints the message once the file is closed). What the
// header length and the file's size give is the table of
// compressed_header_size (file_prefix_test.cpp); here stand the cases
// that a file on disk brings: one too short for its prefix, one length on
// either side of 8, a file shorter than its header length, and what is
// read of the stream and of the bytes after it.
TEST_P(HeaderFiles, CorruptOrInflatedAsExpected) {
    const FileCase& c = GetParam();
    ReadOutcome outcome = read_file_bytes(c.file);
    EXPECT_EQ(outcome.printed, "");
    if (c.corrupt) {
        EXPECT_FALSE(outcome.inflated.has_value());
        return;
    }
    ASSERT_TRUE(outcome.inflated.has_value());
    Bytes header = sample_header();
    EXPECT_EQ(*outcome.inflated, Bytes(header.begin(), header.begin() + static_cast<std::ptrdiff_t>(c.inflated_size)));
}

Bytes cut(Bytes bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
}

const std::size_t WHOLE = 300;
const std::size_t COMPRESSED = fixture::deflate_raw(sample_header()).size();

INSTANTIATE_TEST_SUITE_P(
    ReadHeader, HeaderFiles,
    ::testing::Values(
        FileCase{"empty_file", {}, true, 0},
        FileCase{"ends_inside_the_field_at_offset_4", cut(recording(std::nullopt), 6), true, 0},
        FileCase{"header_length_seven", recording(7u), true, 0},
        FileCase{"header_length_eight_is_an_empty_header", recording(8u), false, 0},
        FileCase{"intact", recording(std::nullopt), false, WHOLE},
        FileCase{"tail_is_never_read", recording(std::nullopt, 0, Bytes(5000, 0x9D)), false, WHOLE},
        FileCase{"header_length_past_a_cut_file", cut(recording(std::nullopt), 8 + COMPRESSED), false, WHOLE},
        FileCase{"header_length_of_4_gib_on_a_small_file", recording(0xFFFFFFFFu, 0, {}), false, WHOLE},
        // A stored block cut after 100 of its bytes: the header length still
        // counts them all.
        FileCase{"file_cut_inside_the_stream",
                 cut(recording(std::nullopt, 0, {}, fixture::stored_block(sample_header())), 8 + 5 + 100), false, 100}),
    test_support::CaseName{});

// Show that a missing file and a directory take the corrupt outcome.
TEST(ReadHeaderEntries, MissingFilesAndDirectoriesAreCorrupt) {
    fixture::TempDir dir;
    std::filesystem::create_directory(dir.path / "dir.mgx");
    for (const char* name : {"missing.mgx", "dir.mgx"}) {
        ReadOutcome outcome = read_path(dir.path / name);
        EXPECT_EQ(outcome.printed, "") << name;
        EXPECT_FALSE(outcome.inflated.has_value()) << name;
    }
}

// The calls that a reading makes of its file's reads, in order: "rewind",
// "read <bytes asked>", and "advise <offset>+<bytes>" for each hint.
struct ReadsLog {
    std::vector<std::string> calls;
    platform::FileReads reads;

    ReadsLog() {
        const platform::FileReads& host = platform::host_file_reads();
        reads.rewind = [this, &host](std::FILE* file) {
            calls.emplace_back("rewind");
            return host.rewind(file);
        };
        reads.read = [this, &host](std::FILE* file, std::uint8_t* into, std::size_t size) {
            calls.push_back("read " + std::to_string(size));
            return host.read(file, into, size);
        };
        reads.will_read = [this, &host](std::FILE* file, std::uint64_t offset, std::uint64_t size) {
            calls.push_back("advise " + std::to_string(offset) + "+" + std::to_string(size));
            host.will_read(file, offset, size);
        };
    }
};

struct ReadsCase {
    const char* name;
    Bytes file;
    std::uint64_t sparse_size;  // the file is made this long with a hole at its end, where larger
    std::vector<std::string> expected;
};

std::string read_of(std::size_t bytes) { return "read " + std::to_string(bytes); }
std::string advice_of(std::size_t offset, std::size_t bytes) {
    return "advise " + std::to_string(offset) + "+" + std::to_string(bytes);
}

// Show that a reading asks for the compressed header in one read where it
// fits the room, telling the host first that exactly those bytes follow,
// and in reads of the room, each told first, where it is longer: whatever
// the prefix claims, no read asks for more than the room, and the reading
// stops where the inflation does.
TEST(ReadHeaderReads, OneReadOfTheCompressedHeaderToldFirst) {
    const std::size_t room = mgx::COMPRESSED_READ_ROOM;
    Bytes stored_past_room;  // stored blocks of more than the room, then a block of no valid type
    while (stored_past_room.size() <= room) {
        stored_past_room = test_support::concat(stored_past_room, fixture::deflate_sync_flushed(Bytes(60'000, 7), 0));
    }
    stored_past_room = test_support::concat(stored_past_room, fixture::invalid_block_type());
    const std::size_t past = stored_past_room.size();
    const std::vector<ReadsCase> cases = {
        {"an ordinary header",
         recording(std::nullopt),
         0,
         {"rewind", read_of(8), advice_of(8, COMPRESSED), read_of(COMPRESSED)}},
        {"a header length past the file's end",
         recording(0x7FFFFFFFu, 0, Bytes(20, 0x5A)),
         0,
         {"rewind", read_of(8), advice_of(8, COMPRESSED + 20), read_of(COMPRESSED + 20)}},
        {"a header of exactly the room, its stream ending early",
         recording(static_cast<std::uint32_t>(8 + room), 0, {}),
         8 + room,
         {"rewind", read_of(8), advice_of(8, room), read_of(room)}},
        {"64 MiB claimed over a hole, the stream ending in the first room",
         recording(static_cast<std::uint32_t>(8 + (64u << 20)), 0, {}),
         8 + (64u << 20),
         {"rewind", read_of(8), advice_of(8, room), read_of(room)}},
        {"a stream longer than the room",
         recording(std::nullopt, 0, {}, stored_past_room),
         0,
         {"rewind", read_of(8), advice_of(8, room), read_of(room), advice_of(8 + room, past - room),
          read_of(past - room)}},
    };
    for (const ReadsCase& c : cases) {
        fixture::TempDir dir;
        const std::filesystem::path path = dir.path / "r.mgx";
        fixture::write_file(path.string(), c.file);
        if (c.sparse_size > c.file.size()) {
            std::filesystem::resize_file(path, c.sparse_size);
        }
        std::optional<platform::OpenedFile> opened =
            platform::host_operations().open_record(path.string().c_str(), platform::Access::read_write, nullptr);
        ASSERT_TRUE(opened) << c.name;
        ReadsLog log;
        opened->reads = &log.reads;
        mgx::HeaderBuffer header;
        const mgx::HeaderRead read = mgx::read_header_block(*opened, header);
        EXPECT_EQ(read.end, mgx::ReadEnd::inflated) << c.name;
        EXPECT_EQ(log.calls, c.expected) << c.name;
    }
}

}  // namespace
