// Inflating a recorded game's compressed header: a raw deflate stream (no
// wrapper, no check value, a window of 32,768 bytes) into a byte span.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace mgx {

// The bytes of output that one step of the stepwise inflation asks zlib for
// (not zlib's 32 KiB window of history).
inline constexpr std::uint32_t INFLATE_STEP = 4;

// The memory functions that the inflation hands to zlib, with zlib's own
// meaning (zalloc, zfree, opaque); all empty: zlib's own functions.
struct InflateMemory {
    void* (*allocate)(void* opaque, unsigned items, unsigned size) = nullptr;
    void (*release)(void* opaque, void* address) = nullptr;
    void* opaque = nullptr;
};

// How reading a recorded game's header ended, from zlib's answers up to
// the reading of the file (read_header.h): the one name of each end.
enum class ReadEnd {
    inflated,       // the bytes kept are what the header holds (perhaps none): the end
                    // of the stream, input that ran out, damaged data, a full output
    corrupt,        // the file ends inside its prefix, or its header length is 0 to 7
    out_of_memory,  // memory for the buffers or for zlib could not be had: nothing is kept,
                    // since what was inflated so far says nothing about the stream
};

// How an inflation ended: ReadEnd::inflated with the bytes it kept, or
// ReadEnd::out_of_memory, keeping none; never corrupt, which is the prefix's.
struct Inflated {
    std::int32_t filled = 0;  // bytes kept at the start of the output
    ReadEnd end = ReadEnd::inflated;
    friend bool operator==(const Inflated&, const Inflated&) = default;
};

// Inflates `compressed` into `out`, at most INFLATE_STEP bytes per call of
// inflate with Z_SYNC_FLUSH. A step that fails keeps none of what it wrote;
// the run ends at the end of the stream, when the input runs out, at the
// first failing step, or when `out` is full. This is the defining form of
// header inflation.
Inflated inflate_stepwise(std::span<const std::uint8_t> compressed, std::span<std::uint8_t> out,
                          const InflateMemory& memory = {});

// Where a compressed header comes from when it is not held whole: each call
// puts up to `size` of its next bytes at `into` and answers how many, 0 at
// its end.
using CompressedSource = std::function<std::size_t(std::uint8_t* into, std::size_t size)>;

// inflate_stepwise over a compressed header that comes in pieces, each read
// into `chunk`: the same bytes and count as inflate_stepwise over the whole
// of it, in memory bounded by the chunk.
Inflated inflate_stepwise_streamed(const CompressedSource& source, std::span<std::uint8_t> chunk,
                                   std::span<std::uint8_t> out, const InflateMemory& memory = {});

// Inflates like inflate_stepwise, with the same bytes in `out` and the same
// count for every input, at the speed of one call of inflate. An intact
// stream, one cut short and one that passes the size of `out` take that one
// call: the stepwise run keeps every byte inflated in those cases. When the
// call meets a fault (invalid data, a distance too far back), the stepwise
// run is repeated on the same input, since what it keeps then depends on
// the step in which the fault falls.
Inflated inflate_header(std::span<const std::uint8_t> compressed, std::span<std::uint8_t> out,
                        const InflateMemory& memory = {});

}  // namespace mgx
