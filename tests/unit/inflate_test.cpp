// The stepwise inflation: what each kind of step result keeps, and where a
// damaged stream ends the run.
#include "header/inflate.h"

#include "recording_writer.h"

#include <gtest/gtest.h>

#include <numeric>

namespace {

using fixture::Bytes;

Bytes counting_bytes(std::size_t size) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
    }
    return bytes;
}

Bytes first(const Bytes& bytes, std::size_t count) {
    return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count));
}

Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Runs the stepwise inflation into a buffer of `capacity` bytes and returns
// the bytes it kept.
Bytes inflate_into(const Bytes& compressed, std::size_t capacity = 1 << 20) {
    Bytes out(capacity);
    std::int32_t filled = mgx::inflate_stepwise(compressed, out).filled;
    out.resize(static_cast<std::size_t>(filled));
    return out;
}

struct StepCase {
    const char* name;
    Bytes compressed;
    Bytes expected;
};

// A case prints as its name, so that test names and failure messages stay
// the same from one build to the next.
void PrintTo(const StepCase& c, std::ostream* os) { *os << c.name; }

class StepResults : public ::testing::TestWithParam<StepCase> {};

// Show that each way a run can end keeps exactly the bytes of the steps
// that succeeded.
TEST_P(StepResults, KeepsTheBytesOfSuccessfulSteps) {
    const StepCase& c = GetParam();
    EXPECT_EQ(inflate_into(c.compressed), c.expected);
}

const Bytes TEN = counting_bytes(10);
const Bytes EIGHT = counting_bytes(8);
const Bytes LONG = counting_bytes(5000);

INSTANTIATE_TEST_SUITE_P(Inflation, StepResults,
                         ::testing::Values(
                             // An empty compressed header: the first step makes no progress.
                             StepCase{"empty_input", {}, {}},
                             // 4, 4, then 2 bytes with the end of the stream.
                             StepCase{"ten_bytes", fixture::deflate_raw(TEN), TEN},
                             StepCase{"multiple_of_four", fixture::deflate_raw(EIGHT), EIGHT},
                             StepCase{"long_dynamic_stream", fixture::deflate_raw(LONG, 9), LONG},
                             StepCase{"stored_block", fixture::stored_block(TEN), TEN},
                             StepCase{"fixed_block_literals_then_match",
                                      fixture::fixed_block_with_match(Bytes{5, 6, 7}, 3), Bytes{5, 6, 7, 5, 6, 7}},
                             StepCase{"empty_stream_of_one_final_block", fixture::deflate_raw(Bytes{}), {}},
                             // Bytes after the end of the stream are not used.
                             StepCase{"trailing_bytes", concat(fixture::deflate_raw(TEN), Bytes(40, 0xEE)), TEN},
                             // The input runs out inside a stored block: the last step keeps the
                             // one byte it could write.
                             StepCase{"input_ends_inside_the_stream", first(fixture::stored_block(TEN), 5 + 5),
                                      first(TEN, 5)},
                             // The input runs out at a block boundary: no final block follows.
                             StepCase{"sync_flushed_without_final_block", fixture::deflate_sync_flushed(TEN), TEN}),
                         [](const ::testing::TestParamInfo<StepCase>& p) { return p.param.name; });

// Show that an invalid block type fails in the very step that wrote the last
// bytes before it, so those bytes (up to 4) are lost, even when they filled
// the window.
TEST(DamagedStream, InvalidBlockTypeDropsTheStepThatReachedIt) {
    for (std::size_t size = 1; size <= 24; ++size) {
        Bytes data = counting_bytes(size);
        Bytes compressed = concat(fixture::deflate_sync_flushed(data), fixture::invalid_block_type());
        std::size_t kept = (size - 1) / 4 * 4;
        EXPECT_EQ(inflate_into(compressed), first(data, kept)) << "inflated size " << size;
    }
}

// Show that a distance too far back fails only in a step with room to copy:
// when the bytes before the match fill whole windows they are all kept.
TEST(DamagedStream, DistanceTooFarBackKeepsWholeWindowsBeforeIt) {
    const Bytes literals = {0x41, 0x42, 0x43};
    for (std::size_t size = 0; size <= 24; ++size) {
        Bytes data = counting_bytes(size);
        Bytes compressed = concat(fixture::deflate_sync_flushed(data), fixture::fixed_block_with_match(literals, 4096));
        Bytes before = concat(data, literals);
        std::size_t kept = before.size() / 4 * 4;
        EXPECT_EQ(inflate_into(compressed), first(before, kept)) << "inflated size " << size;
    }
}

// Show that the run stops when the buffer is full, keeping its first bytes.
TEST(Capacity, StopsWhenTheBufferIsFull) {
    Bytes compressed = fixture::deflate_raw(LONG);
    for (std::size_t capacity : {0u, 1u, 3u, 4u, 12u, 13u, 4999u}) {
        EXPECT_EQ(inflate_into(compressed, capacity), first(LONG, capacity)) << "capacity " << capacity;
    }
}

}  // namespace
