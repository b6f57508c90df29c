#include "header/inflate.h"

#include <zlib.h>

#include <algorithm>

namespace mgx {

namespace {

constexpr int RAW_DEFLATE_WINDOW_BITS = -15;

// What one call of zlib answered, named.
enum class ZlibResult {
    progress,       // Z_OK: some input used or some output made
    stream_end,     // Z_STREAM_END: the end of the deflate stream
    no_progress,    // Z_BUF_ERROR: no input left, or no room for output
    invalid_data,   // Z_DATA_ERROR: the deflate data is damaged
    out_of_memory,  // Z_MEM_ERROR: zlib could not have the memory it asked for
    misuse,         // Z_STREAM_ERROR, Z_VERSION_ERROR, Z_NEED_DICT (never with raw
                    // deflate) and anything else: nothing to keep
};

ZlibResult named(int result) {
    switch (result) {
        case Z_OK:
            return ZlibResult::progress;
        case Z_STREAM_END:
            return ZlibResult::stream_end;
        case Z_BUF_ERROR:
            return ZlibResult::no_progress;
        case Z_DATA_ERROR:
            return ZlibResult::invalid_data;
        case Z_MEM_ERROR:
            return ZlibResult::out_of_memory;
        default:
            return ZlibResult::misuse;
    }
}

// One raw-deflate inflation stream, the only owner of a z_stream here: made
// ready on construction, ended on destruction whatever happened between.
struct InflateStream {
    z_stream stream{};
    ZlibResult started = ZlibResult::misuse;

    explicit InflateStream(const InflateMemory& memory) {
        stream.zalloc = memory.allocate;
        stream.zfree = memory.release;
        stream.opaque = memory.opaque;
        started = named(inflateInit2(&stream, RAW_DEFLATE_WINDOW_BITS));
    }
    ~InflateStream() { inflateEnd(&stream); }
    InflateStream(const InflateStream&) = delete;
    InflateStream& operator=(const InflateStream&) = delete;

    bool ready() const { return started == ZlibResult::progress; }

    void take_input(std::span<const std::uint8_t> input) {
        // zlib's input pointer is not const in its declaration; it never writes there.
        stream.next_in = const_cast<Bytef*>(input.data());
        stream.avail_in = static_cast<uInt>(input.size());
    }

    ZlibResult inflate_with(int flush) { return named(inflate(&stream, flush)); }
};

// How an inflation ends whose last call of zlib answered `last`, with
// `filled` bytes inflated and kept: the one place where zlib's lack of
// memory becomes ReadEnd::out_of_memory, which keeps nothing; every other
// answer keeps the bytes.
Inflated ended(ZlibResult last, std::int32_t filled) {
    if (last == ZlibResult::out_of_memory) {
        return {0, ReadEnd::out_of_memory};
    }
    return {filled, ReadEnd::inflated};
}

// The stepwise run so far: the bytes kept, and zlib's answer to the last step.
struct Steps {
    std::int32_t filled = 0;
    ZlibResult last = ZlibResult::progress;
};

// One inflation step into the window, `call` making its call of inflate.
// Adds to `steps` what a successful step wrote; answers whether another
// step follows. A failing step keeps nothing, not even what it wrote.
template <typename StepCall>
bool inflate_step(InflateStream& inflater, std::span<std::uint8_t> out, Steps& steps, StepCall call) {
    auto room = static_cast<std::uint32_t>(out.size() - static_cast<std::size_t>(steps.filled));
    std::uint32_t window = std::min(INFLATE_STEP, room);
    std::uint8_t step_out[INFLATE_STEP];
    inflater.stream.next_out = step_out;
    inflater.stream.avail_out = window;
    steps.last = call();
    switch (steps.last) {
        case ZlibResult::progress:
        case ZlibResult::stream_end:
            break;
        case ZlibResult::no_progress:
        case ZlibResult::invalid_data:
        case ZlibResult::out_of_memory:
        case ZlibResult::misuse:
            return false;
    }
    std::uint32_t written = window - inflater.stream.avail_out;
    std::copy_n(step_out, written, out.data() + steps.filled);
    steps.filled += static_cast<std::int32_t>(written);
    // Only a step that filled its window and did not end the stream has a
    // next; an unfilled window means that the input ran out.
    return steps.last == ZlibResult::progress && inflater.stream.avail_out == 0 &&
           static_cast<std::size_t>(steps.filled) < out.size();
}

template <typename StepCall>
Inflated run_steps(InflateStream& inflater, std::span<std::uint8_t> out, StepCall call) {
    Steps steps;
    while (!out.empty() && inflate_step(inflater, out, steps, call)) {
    }
    return ended(steps.last, steps.filled);
}

// The compressed header coming in pieces: a chunk of it in the stream's
// input at a time.
struct ChunkedInput {
    const CompressedSource& source;
    std::span<std::uint8_t> chunk;

    // Puts the next piece into the stream's input; false at the end.
    bool refill(InflateStream& inflater) const {
        std::size_t got = source(chunk.data(), chunk.size());
        inflater.take_input(chunk.first(got));
        return got != 0;
    }
};

// The one call of inflate that a step makes, over chunked input: where the
// call uses up a piece, it is continued with the next one, as with the
// whole input before it the call would have gone on (even with the window
// full, reading block ends and headers, where a fault may still show).
ZlibResult step_call(InflateStream& inflater, const ChunkedInput& input) {
    ZlibResult result = inflater.inflate_with(Z_SYNC_FLUSH);
    while (inflater.stream.avail_in == 0 && (result == ZlibResult::progress || result == ZlibResult::no_progress) &&
           input.refill(inflater)) {
        ZlibResult next = inflater.inflate_with(Z_SYNC_FLUSH);
        if (next == ZlibResult::no_progress) {
            break;  // no progress without room for output: the call ends with what it did
        }
        result = next;
    }
    return result;
}

}  // namespace

Inflated inflate_stepwise(std::span<const std::uint8_t> compressed, std::span<std::uint8_t> out,
                          const InflateMemory& memory) {
    InflateStream inflater(memory);
    if (!inflater.ready()) {
        return ended(inflater.started, 0);
    }
    inflater.take_input(compressed);
    return run_steps(inflater, out, [&inflater] { return inflater.inflate_with(Z_SYNC_FLUSH); });
}

Inflated inflate_stepwise_streamed(const CompressedSource& source, std::span<std::uint8_t> chunk,
                                   std::span<std::uint8_t> out, const InflateMemory& memory) {
    InflateStream inflater(memory);
    if (!inflater.ready()) {
        return ended(inflater.started, 0);
    }
    ChunkedInput input{source, chunk};
    input.refill(inflater);
    return run_steps(inflater, out, [&inflater, &input] { return step_call(inflater, input); });
}

Inflated inflate_header(std::span<const std::uint8_t> compressed, std::span<std::uint8_t> out,
                        const InflateMemory& memory) {
    if (out.empty()) {
        return {};
    }
    ZlibResult result = ZlibResult::misuse;
    std::int32_t filled = 0;
    {
        InflateStream inflater(memory);
        if (!inflater.ready()) {
            return ended(inflater.started, 0);
        }
        inflater.take_input(compressed);
        inflater.stream.next_out = out.data();
        inflater.stream.avail_out = static_cast<uInt>(out.size());
        // Z_FINISH spares the sliding window when the stream ends in this
        // call; the decoding itself is the same for every flush value.
        result = inflater.inflate_with(Z_FINISH);
        filled = static_cast<std::int32_t>(out.size() - inflater.stream.avail_out);
    }
    // Inflate decodes the same symbols from the same bits whatever room it
    // is given for output, and finds a fault (an invalid code or block, a
    // distance past the bytes inflated so far) at the same point of the
    // input. So when this call meets no fault, no step does either, every
    // step but the last fills its window, and the steps keep exactly these
    // bytes: up to the end of the stream, up to where the input ran out, or
    // up to the capacity.
    switch (result) {
        case ZlibResult::stream_end:     // the end of the stream
        case ZlibResult::no_progress:    // the input ran out, or `out` is full, with no fault met
        case ZlibResult::progress:       // as no_progress; zlib reports that one under Z_FINISH
        case ZlibResult::out_of_memory:  // no memory for the window, which the steps ask for too
            return ended(result, filled);
        case ZlibResult::invalid_data:
        case ZlibResult::misuse:
            break;
    }
    // A fault: the steps drop the bytes of the step that meets it, and which
    // step that is depends on how far past that step's last output byte the
    // fault lies, so only the steps can say.
    return inflate_stepwise(compressed, out, memory);
}

}  // namespace mgx
