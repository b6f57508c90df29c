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

std::optional<HeaderBuffer> read_header_block(const char* path) {
    std::optional<CompressedHeader> compressed;
    if (std::optional<platform::OpenedFile> opened = platform::open_record(path)) {
        compressed = read_compressed_header(*opened);
    }
    HeaderBuffer header;
    if (compressed) {
        header.bytes.reset(new (std::nothrow) std::uint8_t[HEADER_CAPACITY]);
    }
    if (!header.bytes) {
        platform::console_write(CORRUPT_MESSAGE);
        return std::nullopt;
    }
    header.filled = inflate_stepwise({compressed->bytes.get(), compressed->size},
                                     {header.bytes.get(), static_cast<std::size_t>(HEADER_CAPACITY)});
    return header;
}

}  // namespace mgx
