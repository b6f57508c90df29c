#include "header/read_header.h"

#include "header/little_endian.h"

#include <algorithm>
#include <new>

namespace mgx {

namespace {

// A compressed header up to this size is read whole and inflated at the
// speed of one call (a real one is a few hundred kilobytes). A larger one,
// which only a damaged or hostile file has, is inflated stepwise straight
// from the file, a chunk at a time, so that memory stays bounded.
constexpr std::uint64_t IN_MEMORY_LIMIT = 64u << 20;
constexpr std::size_t STREAMED_CHUNK_SIZE = 256u << 10;

// Reads an open recorded game from where it stands, adding every byte read
// to the evidence.
struct RecordReader {
    const platform::OpenedFile& opened;
    ContentDigest& digest;

    std::size_t read(std::uint8_t* into, std::size_t size) const {
        std::size_t got = platform::read_record(opened, into, size);
        add_to_digest(digest, {into, got});
        return got;
    }
};

// Reads the prefix of an open recorded game of `file_size` bytes and answers
// the length of its compressed header; no result for a corrupt file.
std::optional<std::uint64_t> read_prefix(const RecordReader& reader, std::uint64_t file_size) {
    std::uint8_t prefix[FILE_PREFIX_SIZE];
    std::size_t got = reader.read(prefix, FILE_PREFIX_SIZE);
    return compressed_header_size({prefix, got}, file_size);
}

std::span<std::uint8_t> whole_capacity(HeaderBuffer& header) {
    return {header.bytes.get(), static_cast<std::size_t>(HEADER_CAPACITY)};
}

// Reads the compressed header whole, then inflates it; what is inflated is
// what the file really held.
Inflated inflate_in_memory(const RecordReader& reader, std::uint64_t length, HeaderBuffer& header,
                           const InflateMemory& memory) {
    std::unique_ptr<std::uint8_t[]> compressed(new (std::nothrow) std::uint8_t[length == 0 ? 1 : length]);
    if (!compressed) {
        return {0, InflateEnd::out_of_memory};
    }
    const std::size_t got = reader.read(compressed.get(), static_cast<std::size_t>(length));
    return inflate_header({compressed.get(), got}, whole_capacity(header), memory);
}

// Inflates a compressed header too large to hold, straight from the file.
// Reads no byte past its length.
Inflated inflate_from_file(const RecordReader& reader, std::uint64_t length, HeaderBuffer& header,
                           const InflateMemory& memory) {
    std::unique_ptr<std::uint8_t[]> chunk(new (std::nothrow) std::uint8_t[STREAMED_CHUNK_SIZE]);
    if (!chunk) {
        return {0, InflateEnd::out_of_memory};
    }
    std::uint64_t left = length;
    CompressedSource source = [&reader, &left](std::uint8_t* into, std::size_t size) {
        std::size_t got = reader.read(into, static_cast<std::size_t>(std::min<std::uint64_t>(size, left)));
        left -= got;
        return got;
    };
    return inflate_stepwise_streamed(source, {chunk.get(), STREAMED_CHUNK_SIZE}, whole_capacity(header), memory);
}

}  // namespace

std::optional<std::uint64_t> compressed_header_size(std::span<const std::uint8_t> prefix, std::uint64_t file_size) {
    if (prefix.size() < FILE_PREFIX_SIZE) {
        return std::nullopt;
    }
    std::uint32_t header_length = read_le32(prefix.subspan(HEADER_LENGTH_OFFSET));
    if (header_length < FILE_PREFIX_SIZE) {
        return std::nullopt;
    }
    // Never more than the file holds, whatever the header length claims.
    std::uint64_t in_file = file_size > FILE_PREFIX_SIZE ? file_size - FILE_PREFIX_SIZE : 0;
    return std::min<std::uint64_t>(header_length - FILE_PREFIX_SIZE, in_file);
}

HeaderRead read_header_block(const platform::OpenedFile& opened, HeaderBuffer& header, const InflateMemory& memory) {
    header.filled = 0;
    HeaderRead read;
    read.evidence.size = opened.size;
    if (!platform::rewind_record(opened)) {
        return read;
    }
    const RecordReader reader{opened, read.evidence.digest};
    std::optional<std::uint64_t> length = read_prefix(reader, opened.size);
    if (!length) {
        return read;
    }
    if (!have_header_bytes(header)) {
        read.end = ReadEnd::out_of_memory;
        return read;
    }
    const Inflated inflated = *length <= IN_MEMORY_LIMIT ? inflate_in_memory(reader, *length, header, memory)
                                                         : inflate_from_file(reader, *length, header, memory);
    if (inflated.end == InflateEnd::out_of_memory) {
        read.end = ReadEnd::out_of_memory;
        return read;
    }
    header.filled = inflated.filled;
    read.end = ReadEnd::inflated;
    return read;
}

}  // namespace mgx
