/*
 * Builds the bytes of recorded games for tests in steps: sides become a header layout, the layout
 * becomes header bytes, and these are deflated and wrapped, with a tail, into a recording. The
 * ordinary games take that whole path, while the damaged ones step in partway to shorten the
 * compressed header or set a header length that does not fit.
 */
#include "games.h"

#include <algorithm>

namespace test_support {

fixture::HeaderLayout layout_of(const std::vector<Side>& sides) {
    fixture::HeaderLayout layout;
    for (const Side& side : sides) {
        fixture::Player player;
        player.name = side.name;
        player.team = side.team;
        layout.players.push_back(player);
    }
    return layout;
}

fixture::Bytes recording_of(std::span<const std::uint8_t> header, std::string_view tail) {
    fixture::RecordingFile file;
    file.compressed = fixture::deflate_raw(header);
    // Assigned even when empty, so a game without a tail gets none rather than whatever a
    // RecordingFile starts with.
    file.tail.assign(tail.begin(), tail.end());
    return fixture::build_recording(file);
}

fixture::Bytes recording_of(const fixture::HeaderLayout& layout, std::string_view tail) {
    return recording_of(fixture::build_header(layout), tail);
}

fixture::Bytes recorded_game(const std::vector<Side>& sides, std::string_view tail) {
    return recording_of(layout_of(sides), tail);
}

fixture::Bytes recorded_game(const std::vector<Side>& sides, unsigned variant) {
    // The temporary string lives until the call returns, so the view of it stays valid; variant 7
    // gives the tail "variant 7".
    return recorded_game(sides, "variant " + std::to_string(variant));
}

fixture::Bytes cut_game(const std::vector<Side>& sides, std::size_t keep) {
    fixture::RecordingFile file;
    file.compressed = fixture::deflate_raw(fixture::build_header(layout_of(sides)));
    // Without the minimum, a `keep` past the compressed size would pad the header with zeros
    // instead of leaving it whole.
    file.compressed.resize(std::min(keep, file.compressed.size()));
    return fixture::build_recording(file);
}

fixture::Bytes header_length_only(std::uint32_t header_length, std::size_t file_size) {
    fixture::Bytes bytes(file_size, 0x11);
    for (std::size_t i = 0; i < 4 && i < file_size; ++i) {
        // Lowest byte first: 0x01020304 is stored as 04 03 02 01, and a file of two bytes gets
        // only 04 03.
        bytes[i] = static_cast<std::uint8_t>(header_length >> (8 * i));
    }
    return bytes;
}

fixture::Bytes corrupt_game() {
    fixture::RecordingFile file;
    file.header_length = 0;
    return fixture::build_recording(file);
}

fixture::Bytes long_stored_name_game() {
    constexpr std::size_t STORED = 9'000'004;
    fixture::HeaderLayout layout = layout_of({{"Ann", 2}, {"Bob", 3}});
    layout.players[0].name.resize(STORED, '\0');
    return recording_of(layout);
}

void write_claimed_game(const std::filesystem::path& path, std::uint32_t claimed) {
    fixture::RecordingFile file;
    file.compressed = fixture::deflate_raw(fixture::build_header(layout_of({{"Ann", 2}, {"Bob", 3}})));
    file.header_length = claimed;
    file.tail.clear();
    fixture::write_file(path.string(), fixture::build_recording(file));
    // Must follow the write, since it grows the file on disk to the claimed length; a claim below
    // the written size would cut the file instead.
    std::filesystem::resize_file(path, claimed);
}

}  // namespace test_support
