#include "header/read_header.h"

#include "platform/platform.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <new>

namespace mgx {

namespace {

constexpr int RAW_DEFLATE_WINDOW_BITS = -15;

std::uint32_t read_le32(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// One inflation step into the window. Answers whether another step follows,
// and adds to `filled` what a successful step wrote.
bool inflate_step(z_stream& stream, std::span<std::uint8_t> out, std::int32_t& filled) {
    auto room = static_cast<std::uint32_t>(out.size() - static_cast<std::size_t>(filled));
    std::uint32_t window = std::min(INFLATE_WINDOW, room);
    std::uint8_t step_out[INFLATE_WINDOW];
    stream.next_out = step_out;
    stream.avail_out = window;
    int result = inflate(&stream, Z_SYNC_FLUSH);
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

struct CompressedHeader {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t size = 0;
};

// Reads the prefix and the compressed header of an open recorded game.
// No result for a corrupt file; the size is what the file really held.
std::optional<CompressedHeader> read_compressed_header(const platform::OpenedFile& opened) {
    std::uint8_t prefix[FILE_PREFIX_SIZE];
    std::size_t got = std::fread(prefix, 1, FILE_PREFIX_SIZE, opened.file.get());
    std::optional<std::uint64_t> wanted = compressed_header_size({prefix, got}, opened.size);
    if (!wanted) {
        return std::nullopt;
    }
    CompressedHeader compressed;
    compressed.bytes.reset(new (std::nothrow) std::uint8_t[*wanted == 0 ? 1 : *wanted]);
    if (!compressed.bytes) {
        return std::nullopt;
    }
    compressed.size = std::fread(compressed.bytes.get(), 1, *wanted, opened.file.get());
    return compressed;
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
        while (!out.empty() && inflate_step(stream, out, filled)) {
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

bool read_header_block_into(const char* path, HeaderBuffer& header) {
    header.filled = 0;
    std::optional<CompressedHeader> compressed;
    if (std::optional<platform::OpenedFile> opened = platform::open_record(path)) {
        compressed = read_compressed_header(*opened);
    }
    if (compressed && !header.bytes) {
        header.bytes.reset(new (std::nothrow) std::uint8_t[HEADER_CAPACITY]);
    }
    if (!compressed || !header.bytes) {
        platform::console_write(CORRUPT_MESSAGE);
        return false;
    }
    header.filled = inflate_header({compressed->bytes.get(), compressed->size},
                                   {header.bytes.get(), static_cast<std::size_t>(HEADER_CAPACITY)});
    return true;
}

std::optional<HeaderBuffer> read_header_block(const char* path) {
    HeaderBuffer header;
    if (!read_header_block_into(path, header)) {
        return std::nullopt;
    }
    return header;
}

}  // namespace mgx
