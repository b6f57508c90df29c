#include "header/read_header.h"

#include "header/little_endian.h"

#include <algorithm>

namespace mgx {

namespace {

// Reads an open recorded game from its start, in order, adding every byte
// read to the evidence, whose count of bytes is so where the file stands.
struct RecordReader {
    const platform::OpenedFile& opened;
    ContentDigest& digest;

    std::size_t read(std::uint8_t* into, std::size_t size) const {
        std::size_t got = platform::read_record(opened, into, size);
        add_to_digest(digest, {into, got});
        return got;
    }

    // Reads the next `size` bytes, of the compressed header, the host told
    // first that they are about to be read.
    std::size_t read_compressed(std::uint8_t* into, std::size_t size) const {
        platform::advise_record_read(opened, digest.bytes, size);
        return read(into, size);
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

// Reads the compressed header whole into `compressed`, which has its size,
// in one read, then inflates it; what is inflated is what the file really
// held.
Inflated inflate_in_memory(const RecordReader& reader, std::span<std::uint8_t> compressed, HeaderBuffer& header,
                           const InflateMemory& memory) {
    const std::size_t got = reader.read_compressed(compressed.data(), compressed.size());
    return inflate_header(compressed.first(got), whole_capacity(header), memory);
}

// Inflates a compressed header longer than the room, straight from the
// file, a `chunk` at a time. Reads no byte past its length.
Inflated inflate_from_file(const RecordReader& reader, std::uint64_t length, std::span<std::uint8_t> chunk,
                           HeaderBuffer& header, const InflateMemory& memory) {
    std::uint64_t left = length;
    CompressedSource source = [&reader, &left](std::uint8_t* into, std::size_t size) {
        std::size_t got = reader.read_compressed(into, static_cast<std::size_t>(std::min<std::uint64_t>(size, left)));
        left -= got;
        return got;
    };
    return inflate_stepwise_streamed(source, chunk, whole_capacity(header), memory);
}

// Inflates the compressed header of `length` bytes, which follows the
// prefix, into `header`: out of memory where the memory it needs cannot be
// had, the HeaderBuffer's arrays (have_header_bytes) or zlib's.
Inflated inflate_compressed(const RecordReader& reader, std::uint64_t length, HeaderBuffer& header,
                            const InflateMemory& memory) {
    if (!have_header_bytes(header)) {
        return {0, ReadEnd::out_of_memory};
    }
    const bool whole = length <= COMPRESSED_READ_ROOM;
    const std::span<std::uint8_t> room{header.room.get(),
                                       whole ? static_cast<std::size_t>(length) : COMPRESSED_READ_ROOM};
    return whole ? inflate_in_memory(reader, room, header, memory)
                 : inflate_from_file(reader, length, room, header, memory);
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
    const Inflated inflated = inflate_compressed(reader, *length, header, memory);
    read.end = inflated.end;
    header.filled = inflated.filled;
    return read;
}

}  // namespace mgx
