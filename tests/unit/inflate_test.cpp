// The stepwise inflation: what each kind of step result keeps, and where a
// damaged stream ends the run.
#include "header/inflate.h"

#include "bytes.h"
#include "cases.h"
#include "recording_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <numeric>

namespace {

using fixture::Bytes;
using test_support::concat;
using test_support::PrintTo;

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
                         test_support::CaseName{});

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

// zlib's memory functions, made to fail from the allocation numbered
// `fail_from` on (counted from 1 in each inflation).
struct FailingAllocator {
    int fail_from = 1;
    int allocations = 0;
};

void* allocate_or_fail(void* opaque, unsigned items, unsigned size) {
    auto* failing = static_cast<FailingAllocator*>(opaque);
    if (++failing->allocations >= failing->fail_from) {
        return nullptr;
    }
    return std::calloc(items, size);
}

void release(void*, void* address) { std::free(address); }

struct MemoryCase {
    const char* name;
    int fail_from;             // the first allocation that fails
    Bytes compressed;          // what is inflated, into LONG's size at most
    bool out_of_memory;        // what the stepwise inflations are expected to say
    bool whole_out_of_memory;  // and the inflation in one call
};

class ShortOfMemory : public ::testing::TestWithParam<MemoryCase> {};

// Show that zlib's failure to get memory, whether for the stream's state or
// for its window, is out of memory and keeps nothing, in each inflation;
// and that an inflation that needs no more memory than it got is unharmed.
TEST_P(ShortOfMemory, IsOutOfMemoryInEveryInflation) {
    const MemoryCase& c = GetParam();
    auto inflate_with = [&c](auto inflation) {
        FailingAllocator failing{c.fail_from, 0};
        const mgx::InflateMemory memory{allocate_or_fail, release, &failing};
        Bytes out(LONG.size());
        return inflation(memory, out);
    };
    const mgx::Inflated stepwise = inflate_with([&c](const mgx::InflateMemory& memory, Bytes& out) {
        return mgx::inflate_stepwise(c.compressed, out, memory);
    });
    const mgx::Inflated whole = inflate_with(
        [&c](const mgx::InflateMemory& memory, Bytes& out) { return mgx::inflate_header(c.compressed, out, memory); });
    const mgx::Inflated streamed = inflate_with([&c](const mgx::InflateMemory& memory, Bytes& out) {
        std::size_t at = 0;
        mgx::CompressedSource source = [&c, &at](std::uint8_t* into, std::size_t size) {
            const std::size_t n = std::min(size, c.compressed.size() - at);
            std::copy_n(c.compressed.data() + at, n, into);
            at += n;
            return n;
        };
        Bytes piece(7);
        return mgx::inflate_stepwise_streamed(source, piece, out, memory);
    });
    auto expect_end = [](const mgx::Inflated& inflated, bool out_of_memory, const char* which) {
        if (out_of_memory) {
            EXPECT_EQ(inflated, (mgx::Inflated{0, mgx::ReadEnd::out_of_memory})) << which;
        } else {
            EXPECT_EQ(inflated.end, mgx::ReadEnd::inflated) << which;
        }
    };
    expect_end(stepwise, c.out_of_memory, "stepwise");
    expect_end(streamed, c.out_of_memory, "stepwise in pieces");
    expect_end(whole, c.whole_out_of_memory, "in one call");
}

INSTANTIATE_TEST_SUITE_P(Inflation, ShortOfMemory,
                         ::testing::Values(
                             // The stream's state is the first allocation, its window the second.
                             MemoryCase{"no_memory_for_the_state", 1, fixture::deflate_raw(LONG), true, true},
                             // A stream that ends within the one call needs no window there.
                             MemoryCase{"no_memory_for_the_window", 2, fixture::deflate_raw(LONG, 9), true, false},
                             // A stream cut short ends no call: the window is asked for even by the
                             // inflation in one call.
                             MemoryCase{"no_memory_for_the_window_of_a_cut_stream", 2,
                                        first(fixture::deflate_raw(LONG, 9), 40), true, true},
                             MemoryCase{"memory_enough", 3, fixture::deflate_raw(LONG, 9), false, false}),
                         test_support::CaseName{});

}  // namespace
