// Shows that a HeaderBuffer lent to one file after another holds each
// file's own header: the array is allocated once, the count is the file's,
// and what an earlier file left past the count is never taken in.
#include "header/read_header.h"
#include "header/scan.h"
#include "recording_writer.h"
#include "temp_dir.h"

#include "test_host.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using fixture::Bytes;

class HeaderReuse : public ::testing::Test {
protected:
    std::string write(const std::string& name, const Bytes& compressed) {
        fixture::RecordingFile file;
        file.compressed = compressed;
        const std::string path = (dir_.path / name).string();
        fixture::write_file(path, fixture::build_recording(file));
        return path;
    }

    fixture::TempDir dir_;
};

Bytes header_of(const std::vector<fixture::Player>& players, std::size_t size, std::uint32_t seed) {
    return fixture::build_header(fixture::realistic_layout(players, size, seed));
}

// Show that each file read into the shared buffer yields exactly its own
// inflated bytes and count, and that the array stays the one allocated first.
TEST_F(HeaderReuse, EachFileGetsItsOwnBytesInTheSameArray) {
    const Bytes large = header_of({{1, "Ada", 2, 0, {}}, {1, "Brin", 3, 0, {}}}, 300'000, 1);
    const Bytes small = header_of({{1, "Cy", 1, 0, {}}}, 20'000, 2);
    mgx::HeaderBuffer header;
    const std::uint8_t* array = nullptr;
    for (const Bytes* bytes : {&large, &small, &large}) {
        ASSERT_TRUE(test_support::inflates(write("game.mgx", fixture::deflate_raw(*bytes)).c_str(), header));
        if (array == nullptr) {
            array = header.bytes.get();
        }
        EXPECT_EQ(header.bytes.get(), array);
        ASSERT_EQ(header.filled, static_cast<std::int32_t>(bytes->size()));
        EXPECT_EQ(std::memcmp(header.bytes.get(), bytes->data(), bytes->size()), 0);
    }
}

// Show that a file whose header is cut short of its table finds no table,
// though the previous file's table stands in the array right past its
// count: cut anywhere in TEAM_ANCHOR, before the team bytes, or before the
// last team byte, which is the header's last.
TEST_F(HeaderReuse, BytesLeftByAnEarlierFileAreNeverScanned) {
    const std::vector<fixture::Player> players = {{1, "Ada", 2, 0, {}}, {1, "Brin", 3, 0, {}}};
    fixture::HeaderLayout layout = fixture::realistic_layout(players, 100'000, 3);
    layout.after_teams.clear();
    const Bytes whole = fixture::build_header(layout);
    const std::string first = write("first.mgx", fixture::deflate_raw(whole));
    const std::size_t team_bytes = fixture::team_bytes_offset(layout);
    const std::size_t anchor_end = team_bytes - 5;  // the anchor byte and its value follow it
    std::vector<std::size_t> cuts;
    for (std::size_t short_of_its_end = 1; short_of_its_end <= sizeof mgx::TEAM_ANCHOR; ++short_of_its_end) {
        cuts.push_back(anchor_end - short_of_its_end);
    }
    cuts.push_back(team_bytes);
    cuts.push_back(whole.size() - 1);
    mgx::HeaderBuffer header;
    for (std::size_t size : cuts) {
        ASSERT_TRUE(test_support::inflates(first.c_str(), header));
        ASSERT_TRUE(mgx::scan_player_table(header).has_value());
        const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
        ASSERT_TRUE(test_support::inflates(write("second.mgx", fixture::deflate_raw(cut)).c_str(), header));
        EXPECT_EQ(header.filled, static_cast<std::int32_t>(size));
        EXPECT_FALSE(mgx::scan_player_table(header).has_value()) << "cut at " << size << " of " << whole.size();
    }
}

// Show that a corrupt file after a good one leaves a count of 0, and that
// the next good file is read as usual.
TEST_F(HeaderReuse, CorruptFileInBetween) {
    const Bytes bytes = header_of({{1, "Ada", 2, 0, {}}}, 30'000, 4);
    const std::string good = write("good.mgx", fixture::deflate_raw(bytes));
    fixture::RecordingFile corrupt;
    corrupt.header_length = 0;
    const std::string bad = (dir_.path / "bad.mgx").string();
    fixture::write_file(bad, fixture::build_recording(corrupt));
    mgx::HeaderBuffer header;
    ASSERT_TRUE(test_support::inflates(good.c_str(), header));
    EXPECT_FALSE(test_support::inflates(bad.c_str(), header));
    EXPECT_EQ(header.filled, 0);
    ASSERT_TRUE(test_support::inflates(good.c_str(), header));
    EXPECT_EQ(header.filled, static_cast<std::int32_t>(bytes.size()));
}

}  // namespace
