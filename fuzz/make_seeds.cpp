// Writes the seed corpora of the fuzz targets, built by the fixture writer:
// whole recorded games for fuzz_pipeline, inflated headers for fuzz_scan and
// raw deflate streams (and plain bytes to deflate) for fuzz_inflate; valid,
// cut and damaged ones; and described games for fuzz_reading.
//   make_seeds <folder>   writes <folder>/pipeline, <folder>/scan, <folder>/inflate, <folder>/reading
#include "reading_input.h"
#include "recording_writer.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using fixture::Bytes;
using fixture::HeaderLayout;
using fixture::Player;

// The folder has to exist before the first add, which main sees to. The count both numbers the
// next file and gives main its total at the end.
struct Corpus {
    std::filesystem::path folder;
    int count = 0;

    void add(const Bytes& bytes) {
        char name[32];
        // The number is taken before it is raised, so the first seed is seed-0000; past 9999 the
        // name just grows wider, still well within the buffer.
        std::snprintf(name, sizeof name, "seed-%04d", count++);
        fixture::write_file((folder / name).string(), bytes);
    }
};

Player player(std::int32_t kind, std::string name, std::uint8_t team) {
    Player made;
    made.kind = kind;
    made.name = std::move(name);
    made.team = team;
    return made;
}

// A size past the end gives back all the bytes. That also covers a caller's subtraction that wraps
// below zero, as size() - 3 would for an input of fewer than three bytes.
Bytes cut(const Bytes& bytes, std::size_t size) {
    return Bytes(bytes.begin(), bytes.begin() + static_cast<long>(std::min(size, bytes.size())));
}

Bytes joined(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<HeaderLayout> layouts() {
    std::vector<HeaderLayout> all;
    HeaderLayout plain;
    plain.players = {player(1, "Ann", 2), player(1, "Bob", 3)};
    all.push_back(plain);
    all.push_back(fixture::realistic_layout(
        {player(1, "Ann", 2), player(1, "Bob", 2), player(1, "Cid", 3), player(1, "Dee", 3)}, 1500, 7));
    all.push_back(fixture::realistic_layout({player(1, "Ann", 1), player(1, "Bob", 1), player(1, "Cid", 1)}, 900, 11));
    HeaderLayout odd;
    // The explicit length 3 keeps the zero byte inside the name; built from the literal alone, the
    // string would stop at "d".
    odd.players = {player(1, "a/b:c", 2), player(1, std::string("d\0e", 3), 3), player(0, "off", 4),
                   player(1, "late", 5)};
    odd.slot0 = player(-1, "GAIA", 0);
    all.push_back(odd);
    HeaderLayout full;
    for (int i = 0; i < 8; ++i) {
        // Eight names of 30 bytes, from a run of A to a run of H, with team codes 2, 3, 4, 5, 2,
        // 3, 4, 5, so each code is shared by two players.
        full.players.push_back(
            player(1, std::string(30, static_cast<char>('A' + i)), static_cast<std::uint8_t>(2 + i % 4)));
    }
    all.push_back(full);
    HeaderLayout lying = plain;
    // The name is still the three bytes of "Bob", while the stored length says 1000.
    lying.players[1].stored_length = 1000;
    all.push_back(lying);
    HeaderLayout doubled = plain;
    doubled.gap12 = {0x9D, 0xFF, 0xFF, 0xFF};  // a marker that stage 3 passes over
    doubled.before_start = {0x9D, 0xFF, 0xFF, 0xFF, 0x98, 0x9E};
    all.push_back(doubled);
    return all;
}

void write_scan_and_inflate(Corpus& scan, Corpus& inflate, const std::vector<Bytes>& headers) {
    for (const Bytes& header : headers) {
        scan.add(header);
        scan.add(cut(header, header.size() - 3));
        scan.add(cut(header, header.size() / 2));
        inflate.add(fixture::deflate_raw(header));
        inflate.add(fixture::deflate_raw(header, 0));
        inflate.add(fixture::deflate_raw(header, 9));
        // A sync flush ends on a byte boundary without closing the stream, so a block joined after
        // it is read as the next one and the fault is met only after the header's own data.
        Bytes flushed = fixture::deflate_sync_flushed(header);
        inflate.add(flushed);
        inflate.add(joined(flushed, fixture::invalid_block_type()));
        Bytes whole = fixture::deflate_raw(header);
        inflate.add(cut(whole, whole.size() / 2));
        // Plain bytes for the round trip: odd first byte, level, strategy, flush.
        inflate.add(joined({1, 6, 0, 0}, header));
        inflate.add(joined({3, 1, 4, 1}, header));
    }
    const Bytes literals = {'A', 'n', 'n'};
    inflate.add(fixture::fixed_block_with_match(literals, 1));
    inflate.add(fixture::fixed_block_with_match(literals, 4));
    inflate.add(fixture::stored_block(literals));
    inflate.add(joined(fixture::deflate_sync_flushed(literals), fixture::fixed_block_with_match(literals, 200)));
}

void write_pipeline(Corpus& pipeline, const std::vector<Bytes>& headers) {
    for (const Bytes& header : headers) {
        fixture::RecordingFile file;
        file.compressed = fixture::deflate_raw(header);
        file.tail = Bytes(16, 0x5A);
        Bytes whole = fixture::build_recording(file);
        pipeline.add(whole);
        pipeline.add(cut(whole, whole.size() / 2));
        pipeline.add(cut(whole, 7));
        // The pipeline target lets a length below 8 be refused, so 0 and 7 fall on one side of
        // that limit and 8 on the other. The last value claims far more than the file holds, where
        // the target still requires a size within the file.
        for (std::uint32_t length : {0u, 7u, 8u, 0xFFFFFFFFu}) {
            fixture::RecordingFile lying = file;
            lying.header_length = length;
            pipeline.add(fixture::build_recording(lying));
        }
        fixture::RecordingFile damaged = file;
        damaged.compressed = joined(fixture::deflate_sync_flushed(header), fixture::invalid_block_type());
        pipeline.add(fixture::build_recording(damaged));
    }
    pipeline.add(fixture::realistic_recording({player(1, "Ann", 2), player(1, "Bob", 3)}, 3000, 5));
    pipeline.add({});
}

// Games of the reading's input (reading_input.h): plain ones, a slot that
// stores megabytes after its name, and header lengths that claim far past
// the header, over a hole.
void write_reading(Corpus& reading) {
    const std::vector<Player> two = {player(1, "Ann", 2), player(1, "Bob", 3)};
    constexpr std::uint8_t HOLDS_CLAIM = 1;
    constexpr std::uint8_t NO_ZERO = 2;
    reading.add(fuzz::encode_reading_input(6, 0, 1, 0, 0, 0, two));
    // The count survives the encoding because it is below LONGEST_FOLLOWING: decoding takes
    // 9,000,000 modulo 12,000,000, which leaves it as it is.
    reading.add(fuzz::encode_reading_input(6, 0, 1, 0, 9'000'000, 0, two));
    reading.add(fuzz::encode_reading_input(6, HOLDS_CLAIM, 1, 0, 0, 64u << 20, two));
    reading.add(fuzz::encode_reading_input(1, HOLDS_CLAIM, 2, 'y', 3'000'000, 0xFFFFFFFFu, two));
    reading.add(fuzz::encode_reading_input(9, NO_ZERO, 0, 'x', 5'000'000, 0, two));
    // Slot 2 is Bob, and with no zero between them the 300 bytes run on from his name, making 303
    // in all. Without HOLDS_CLAIM the 100 claimed bytes are not in the file.
    reading.add(fuzz::encode_reading_input(0, NO_ZERO, 2, 'B', 300, 100, two));
    // Slot 5 is Eve. No separating zero is added, but the following bytes are zeros themselves, so
    // her name still ends after three bytes.
    reading.add(fuzz::encode_reading_input(
        6, NO_ZERO, 5, 0, 11'000'000, 0,
        {player(1, "Ann", 2), player(1, "Bob", 2), player(1, "Cid", 3), player(1, "Dee", 3), player(1, "Eve", 1)}));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds <folder>\n");
        return 2;
    }
    std::filesystem::path root = argv[1];
    Corpus pipeline{root / "pipeline"};
    Corpus scan{root / "scan"};
    Corpus inflate{root / "inflate"};
    Corpus reading{root / "reading"};
    for (const Corpus* corpus : {&pipeline, &scan, &inflate, &reading}) {
        // Everything already in these four folders is deleted, so seeds of an earlier run cannot
        // linger beside a smaller new set. A folder that does not exist yet is no error here.
        std::filesystem::remove_all(corpus->folder);
        std::filesystem::create_directories(corpus->folder);
    }
    std::vector<Bytes> headers;
    for (const HeaderLayout& layout : layouts()) {
        headers.push_back(fixture::build_header(layout));
    }
    write_scan_and_inflate(scan, inflate, headers);
    write_pipeline(pipeline, headers);
    write_reading(reading);
    // The seven layouts give 8 pipeline seeds each plus 2, 3 scan seeds each, and 8 inflate seeds
    // each plus 4: 58, 21 and 60, beside 7 for reading.
    std::printf("seeds: %d pipeline, %d scan, %d inflate, %d reading\n", pipeline.count, scan.count, inflate.count,
                reading.count);
    return 0;
}
