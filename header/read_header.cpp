#include "header/read_header.h"

#include "platform/platform.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <limits>
#include <new>

namespace mgx {

namespace {

constexpr int RAW_DEFLATE_WINDOW_BITS = -15;

// A compressed header up to this size is read whole and inflated at the
// speed of one call (a real one is a few hundred kilobytes). A larger one,
// which only a damaged or hostile file has, is inflated stepwise straight
// from the file, a chunk at a time, so that memory stays bounded.
constexpr std::uint64_t IN_MEMORY_LIMIT = 64u << 20;
constexpr std::size_t STREAMED_CHUNK_SIZE = 256u << 10;

std::uint32_t read_le32(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// One inflation step into the window, `call` making its call of inflate.
// Answers whether another step follows, and adds to `filled` what a
// successful step wrote.
template <typename StepCall>
bool inflate_step(z_stream& stream, std::span<std::uint8_t> out, std::int32_t& filled, StepCall call) {
    auto room = static_cast<std::uint32_t>(out.size() - static_cast<std::size_t>(filled));
    std::uint32_t window = std::min(INFLATE_WINDOW, room);
    std::uint8_t step_out[INFLATE_WINDOW];
    stream.next_out = step_out;
    stream.avail_out = window;
    int result = call();
    if (result != Z_OK && result != Z_STREAM_END) {
        // Z_BUF_ERROR (no progress), Z_DATA_ERROR, Z_MEM_ERROR and the rest:
        // the step keeps nothing, not even what it wrote before failing.
        return false;
    }
    std::uint32_t written = window - stream.avail_out;
    std::copy_n(step_out, written, out.data() + filled);
    filled += static_cast<std::int32_t>(written);
    return result == Z_OK && stream.avail_out == 0 && static_cast<std::size_t>(filled) < out.size();
}

// The compressed header coming in pieces: a chunk of it in the stream's
// input at a time.
struct ChunkedInput {
    const CompressedSource& source;
    std::span<std::uint8_t> chunk;

    // Puts the next piece into the stream's input; false at the end.
    bool refill(z_stream& stream) const {
        std::size_t got = source(chunk.data(), chunk.size());
        stream.next_in = chunk.data();
        stream.avail_in = static_cast<uInt>(got);
        return got != 0;
    }
};

// The one call of inflate that a step makes, over chunked input: where the
// call uses up a piece, it is continued with the next one, as with the
// whole input before it the call would have gone on (even with the window
// full, reading block ends and headers, where a fault may still show).
int step_call(z_stream& stream, const ChunkedInput& input) {
    int result = inflate(&stream, Z_SYNC_FLUSH);
    while (stream.avail_in == 0 && (result == Z_OK || result == Z_BUF_ERROR) && input.refill(stream)) {
        int next = inflate(&stream, Z_SYNC_FLUSH);
        if (next == Z_BUF_ERROR) {
            break;  // no progress without room for output: the call ends with what it did
        }
        result = next;
    }
    return result;
}

void add_to_digest(ContentDigest& digest, std::span<const std::uint8_t> bytes) {
    // zlib takes lengths of its own unsigned type: a larger run goes in parts.
    constexpr std::size_t most = std::numeric_limits<uInt>::max();
    for (std::size_t at = 0; at < bytes.size(); at += most) {
        const auto part = static_cast<uInt>(std::min(most, bytes.size() - at));
        digest.crc = static_cast<std::uint32_t>(crc32(digest.crc, bytes.data() + at, part));
        digest.adler = static_cast<std::uint32_t>(adler32(digest.adler, bytes.data() + at, part));
    }
    digest.bytes += bytes.size();
}

// Reads an open recorded game from where it stands, adding every byte read
// to `digest` when there is one.
struct RecordReader {
    std::FILE* file = nullptr;
    ContentDigest* digest = nullptr;

    std::size_t read(std::uint8_t* into, std::size_t size) const {
        std::size_t got = std::fread(into, 1, size, file);
        if (digest != nullptr) {
            add_to_digest(*digest, {into, got});
        }
        return got;
    }
};

struct CompressedHeader {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t size = 0;
};

// Reads the prefix of an open recorded game of `file_size` bytes and answers
// the length of its compressed header; no result for a corrupt file.
std::optional<std::uint64_t> read_prefix(const RecordReader& reader, std::uint64_t file_size) {
    std::uint8_t prefix[FILE_PREFIX_SIZE];
    std::size_t got = reader.read(prefix, FILE_PREFIX_SIZE);
    return compressed_header_size({prefix, got}, file_size);
}

// Reads the compressed header whole; its size is what the file really held.
std::optional<CompressedHeader> read_compressed_header(const RecordReader& reader, std::uint64_t length) {
    CompressedHeader compressed;
    compressed.bytes.reset(new (std::nothrow) std::uint8_t[length == 0 ? 1 : length]);
    if (!compressed.bytes) {
        return std::nullopt;
    }
    compressed.size = reader.read(compressed.bytes.get(), length);
    return compressed;
}

// Inflates a compressed header too large to hold, straight from the file.
// Reads no byte past its length. No result when memory for a chunk cannot
// be had.
std::optional<std::int32_t> inflate_from_file(const RecordReader& reader, std::uint64_t length,
                                              std::span<std::uint8_t> out) {
    std::unique_ptr<std::uint8_t[]> chunk(new (std::nothrow) std::uint8_t[STREAMED_CHUNK_SIZE]);
    if (!chunk) {
        return std::nullopt;
    }
    std::uint64_t left = length;
    CompressedSource source = [&reader, &left](std::uint8_t* into, std::size_t size) {
        std::size_t got = reader.read(into, static_cast<std::size_t>(std::min<std::uint64_t>(size, left)));
        left -= got;
        return got;
    };
    return inflate_stepwise_streamed(source, {chunk.get(), STREAMED_CHUNK_SIZE}, out);
}

// Read at a time by digest_of_first, on the stack of the one thread that
// takes the results read ahead.
constexpr std::size_t DIGEST_CHUNK_SIZE = 64u << 10;

// The digest of the first `count` bytes of an open file, read in chunks.
ContentDigest digest_of_first(std::FILE* file, std::uint64_t count) {
    std::array<std::uint8_t, DIGEST_CHUNK_SIZE> chunk;
    ContentDigest digest;
    const RecordReader reader{file, &digest};
    for (std::uint64_t left = count; left > 0;) {
        std::size_t got =
            reader.read(chunk.data(), static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk.size())));
        if (got == 0) {
            break;
        }
        left -= got;
    }
    return digest;
}

}  // namespace

std::optional<std::uint64_t> compressed_header_size(std::span<const std::uint8_t> prefix, std::uint64_t file_size) {
    if (prefix.size() < FILE_PREFIX_SIZE) {
        return std::nullopt;
    }
    std::uint32_t header_length = read_le32(prefix.data() + HEADER_LENGTH_OFFSET);
    if (header_length < FILE_PREFIX_SIZE) {
        return std::nullopt;
    }
    // Never more than the file holds, whatever the header length claims.
    std::uint64_t in_file = file_size > FILE_PREFIX_SIZE ? file_size - FILE_PREFIX_SIZE : 0;
    return std::min<std::uint64_t>(header_length - FILE_PREFIX_SIZE, in_file);
}

std::int32_t inflate_stepwise(std::span<const std::uint8_t> compressed, std::span<std::uint8_t> out) {
    z_stream stream{};
    // zlib's input pointer is not const in its declaration; it never writes there.
    stream.next_in = const_cast<Bytef*>(compressed.data());
    stream.avail_in = static_cast<uInt>(compressed.size());
    std::int32_t filled = 0;
    if (inflateInit2(&stream, RAW_DEFLATE_WINDOW_BITS) == Z_OK) {
        auto call = [&stream] { return inflate(&stream, Z_SYNC_FLUSH); };
        while (!out.empty() && inflate_step(stream, out, filled, call)) {
        }
    }
    inflateEnd(&stream);
    return filled;
}

std::int32_t inflate_stepwise_streamed(const CompressedSource& source, std::span<std::uint8_t> chunk,
                                       std::span<std::uint8_t> out) {
    z_stream stream{};
    ChunkedInput input{source, chunk};
    input.refill(stream);
    std::int32_t filled = 0;
    if (inflateInit2(&stream, RAW_DEFLATE_WINDOW_BITS) == Z_OK) {
        auto call = [&stream, &input] { return step_call(stream, input); };
        while (!out.empty() && inflate_step(stream, out, filled, call)) {
        }
    }
    inflateEnd(&stream);
    return filled;
}

std::int32_t inflate_header(std::span<const std::uint8_t> compressed, std::span<std::uint8_t> out) {
    if (out.empty()) {
        return 0;
    }
    z_stream stream{};
    stream.next_in = const_cast<Bytef*>(compressed.data());
    stream.avail_in = static_cast<uInt>(compressed.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    int result = Z_STREAM_ERROR;
    if (inflateInit2(&stream, RAW_DEFLATE_WINDOW_BITS) == Z_OK) {
        // Z_FINISH spares the sliding window when the stream ends in this
        // call; the decoding itself is the same for every flush value.
        result = inflate(&stream, Z_FINISH);
    }
    auto filled = static_cast<std::int32_t>(out.size() - stream.avail_out);
    inflateEnd(&stream);
    // Inflate decodes the same symbols from the same bits whatever room it
    // is given for output, and finds a fault (an invalid code or block, a
    // distance past the bytes inflated so far) at the same point of the
    // input. So when this call meets no fault, no step does either, every
    // step but the last fills its window, and the steps keep exactly these
    // bytes: up to the end of the stream, up to where the input ran out, or
    // up to the capacity.
    switch (result) {
        case Z_STREAM_END:  // the end of the stream
        case Z_BUF_ERROR:   // the input ran out, or `out` is full, with no fault met
        case Z_OK:          // as Z_BUF_ERROR; zlib reports that one under Z_FINISH
            return filled;
        default:
            // A fault: the steps drop the bytes of the step that meets it,
            // and which step that is depends on how far past that step's
            // last output byte the fault lies, so only the steps can say.
            return inflate_stepwise(compressed, out);
    }
}

HeaderRead read_header_block(const char* path, HeaderBuffer& header) {
    header.filled = 0;
    HeaderRead read;
    // Taken before the file is opened: any change after this moment leaves
    // a stamp that tells, unless the stamp lies within a tick of it.
    const std::int64_t moment = platform::stamp_clock_now();
    std::optional<platform::OpenedFile> opened = platform::open_record(path);
    if (!opened) {
        return read;
    }
    if (const std::optional<platform::FileStamp>& stamp = opened->stamp) {
        read.evidence = ReadEvidence{*stamp, std::nullopt};
        if (platform::stamp_may_hide_change(*stamp, moment)) {
            read.evidence->digest = ContentDigest{};
        }
    }
    const RecordReader reader{opened->file.get(),
                              read.evidence && read.evidence->digest ? &*read.evidence->digest : nullptr};
    std::optional<std::uint64_t> length = read_prefix(reader, opened->size);
    if (!length) {
        return read;
    }
    if (!header.bytes) {
        header.bytes.reset(new (std::nothrow) std::uint8_t[HEADER_CAPACITY]);
    }
    std::optional<CompressedHeader> compressed;
    if (header.bytes && *length <= IN_MEMORY_LIMIT) {
        compressed = read_compressed_header(reader, *length);
    }
    if (!header.bytes || (*length <= IN_MEMORY_LIMIT && !compressed)) {
        read.out_of_memory = true;
        return read;
    }
    std::span<std::uint8_t> out{header.bytes.get(), static_cast<std::size_t>(HEADER_CAPACITY)};
    std::optional<std::int32_t> filled = compressed ? inflate_header({compressed->bytes.get(), compressed->size}, out)
                                                    : inflate_from_file(reader, *length, out);
    if (!filled) {
        read.out_of_memory = true;
        return read;
    }
    header.filled = *filled;
    read.inflated = true;
    return read;
}

bool reads_as_before(const char* path, const ReadEvidence& evidence) {
    std::optional<platform::OpenedFile> opened = platform::open_record(path);
    if (!opened) {
        return false;
    }
    if (opened->stamp != evidence.stamp) {
        return false;
    }
    return !evidence.digest || digest_of_first(opened->file.get(), evidence.digest->bytes) == evidence.digest;
}

}  // namespace mgx
