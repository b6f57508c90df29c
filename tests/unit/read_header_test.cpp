// Reading a recorded game's prefix and compressed header from disk: which
// files are corrupt, and how much of a short or odd file is inflated.
#include "header/read_header.h"

#include "cases.h"
#include "recording_writer.h"
#include "temp_dir.h"

#include "test_host.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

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

}  // namespace
