// Stepwise inflation against a plain reference: zlib inflating the same raw
// deflate bytes in one call into a large buffer. The stepwise result must be
// the reference's bytes, cut at the capacity, less at most one window of
// bytes where the reference met invalid data. Inputs whose first byte is odd
// are plain bytes instead: deflated with the level, strategy and flush that
// the next bytes choose, they must come back whole. Either way the header
// inflation that the tool runs must keep exactly the stepwise bytes.
#include "fuzz_check.h"

#include "header/inflate.h"
#include "header/records.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

namespace {

constexpr std::size_t CAPACITY = static_cast<std::size_t>(mgx::HEADER_CAPACITY);
// Room for more than the capacity, to tell a stop at the capacity apart.
constexpr std::size_t REFERENCE_ROOM = CAPACITY + 2 * static_cast<std::size_t>(mgx::INFLATE_STEP);

struct Reference {
    std::size_t produced = 0;
    bool failed = false;  // the stream held invalid data, or zlib had no memory
};

Reference inflate_reference(std::span<const std::uint8_t> compressed, std::uint8_t* out) {
    z_stream stream{};
    stream.next_in = const_cast<Bytef*>(compressed.data());
    stream.avail_in = static_cast<uInt>(compressed.size());
    Reference reference;
    if (inflateInit2(&stream, -15) != Z_OK) {
        reference.failed = true;
        return reference;
    }
    stream.next_out = out;
    stream.avail_out = static_cast<uInt>(REFERENCE_ROOM);
    int result = inflate(&stream, Z_SYNC_FLUSH);
    reference.produced = REFERENCE_ROOM - stream.avail_out;
    reference.failed = result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR;
    inflateEnd(&stream);
    return reference;
}

// Compresses data[HEADER..] with the parameters in data[1..3]. Answers
// whether the stream was finished, so that it must inflate to the input.
constexpr std::size_t ROUND_TRIP_HEADER = 4;

bool deflate_input(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out) {
    z_stream stream{};
    int level = data[1] % 10;
    int strategy = data[2] % 5;  // Z_DEFAULT_STRATEGY to Z_FIXED
    bool finish = (data[3] & 1) == 0;
    if (deflateInit2(&stream, level, Z_DEFLATED, -15, 8, strategy) != Z_OK) {
        return false;
    }
    std::span<const std::uint8_t> plain(data + ROUND_TRIP_HEADER, size - ROUND_TRIP_HEADER);
    out.resize(deflateBound(&stream, static_cast<uLong>(plain.size())) + 16);
    stream.next_in = const_cast<Bytef*>(plain.data());
    stream.avail_in = static_cast<uInt>(plain.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    int result = deflate(&stream, finish ? Z_FINISH : Z_SYNC_FLUSH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    fuzz::require(result == (finish ? Z_STREAM_END : Z_OK), "the reference deflate succeeds");
    return true;
}

// The tool's own header inflation keeps the same count and bytes as the
// stepwise inflation of the same input, and so does the stepwise inflation
// of the input read in pieces.
void check_same_as_stepwise(std::span<const std::uint8_t> compressed, std::int32_t stepwise_filled,
                            const std::uint8_t* stepwise) {
    static const std::unique_ptr<std::uint8_t[]> fast(new std::uint8_t[CAPACITY]);
    std::int32_t filled = mgx::inflate_header(compressed, {fast.get(), CAPACITY}).filled;
    fuzz::require(filled == stepwise_filled, "the header inflation keeps as many bytes as the steps");
    fuzz::require(std::memcmp(fast.get(), stepwise, static_cast<std::size_t>(filled)) == 0,
                  "the header inflation keeps the bytes of the steps");
    // The same input read in pieces, of a size that the input chooses.
    std::size_t at = 0;
    mgx::CompressedSource source = [&compressed, &at](std::uint8_t* into, std::size_t size) {
        std::size_t n = std::min(size, compressed.size() - at);
        std::copy_n(compressed.data() + at, n, into);
        at += n;
        return n;
    };
    std::vector<std::uint8_t> piece(1 + compressed.size() % 9);
    filled = mgx::inflate_stepwise_streamed(source, piece, {fast.get(), CAPACITY}).filled;
    fuzz::require(filled == stepwise_filled, "the inflation in pieces keeps as many bytes as the steps");
    fuzz::require(std::memcmp(fast.get(), stepwise, static_cast<std::size_t>(filled)) == 0,
                  "the inflation in pieces keeps the bytes of the steps");
}

void check_round_trip(const std::uint8_t* data, std::size_t size, std::uint8_t* stepwise) {
    std::vector<std::uint8_t> compressed;
    if (!deflate_input(data, size, compressed)) {
        return;
    }
    std::int32_t filled = mgx::inflate_stepwise(compressed, {stepwise, CAPACITY}).filled;
    check_same_as_stepwise(compressed, filled, stepwise);
    std::size_t plain_size = size - ROUND_TRIP_HEADER;
    fuzz::require(static_cast<std::size_t>(filled) == std::min(plain_size, CAPACITY), "every byte comes back");
    fuzz::require(std::memcmp(stepwise, data + ROUND_TRIP_HEADER, static_cast<std::size_t>(filled)) == 0,
                  "the bytes come back unchanged");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::unique_ptr<std::uint8_t[]> stepwise(new std::uint8_t[CAPACITY]);
    static const std::unique_ptr<std::uint8_t[]> reference_bytes(new std::uint8_t[REFERENCE_ROOM]);
    if (size >= ROUND_TRIP_HEADER && (data[0] & 1) != 0) {
        check_round_trip(data, size, stepwise.get());
        return 0;
    }
    std::vector<std::uint8_t> compressed(data, data + size);
    std::int32_t filled = mgx::inflate_stepwise(compressed, {stepwise.get(), CAPACITY}).filled;
    check_same_as_stepwise(compressed, filled, stepwise.get());
    Reference reference = inflate_reference(compressed, reference_bytes.get());
    fuzz::require(filled >= 0, "filled count not negative");
    auto kept = static_cast<std::size_t>(filled);
    std::size_t expected = std::min(reference.produced, CAPACITY);
    if (reference.failed && reference.produced <= CAPACITY) {
        fuzz::require(kept <= expected && expected - kept <= mgx::INFLATE_STEP,
                      "at most one window dropped before invalid data");
    } else {
        fuzz::require(kept == expected, "every inflated byte kept up to the capacity");
    }
    fuzz::require(std::memcmp(stepwise.get(), reference_bytes.get(), kept) == 0, "the same bytes as the reference");
    return 0;
}
