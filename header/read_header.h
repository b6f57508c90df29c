// Reading the file prefix of a recorded game and inflating its compressed
// header into a HeaderBuffer.
#pragma once

#include "header/records.h"
#include "platform/platform.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace mgx {

// The file prefix: header length at offset 0 (unsigned, little-endian; the
// bytes from the start of the file to the end of the compressed header), an
// ignored 32-bit value at offset 4, the raw deflate stream from offset 8.
inline constexpr std::size_t HEADER_LENGTH_OFFSET = 0;
inline constexpr std::size_t HEADER_LENGTH_SIZE = 4;
inline constexpr std::size_t FILE_PREFIX_SIZE = 8;

inline constexpr char CORRUPT_MESSAGE[] = "corrupt file(";

// The size of one inflation step's output window.
inline constexpr std::uint32_t INFLATE_WINDOW = 4;

// Inflates a raw deflate stream (no wrapper, window bits -15) into `out`,
// at most INFLATE_WINDOW bytes per call of inflate with Z_SYNC_FLUSH, and
// answers the number of bytes kept. A step that fails keeps none of what it
// wrote; the run ends at the end of the stream, when the input runs out, at
// the first failing step, or when `out` is full. This is the defining form
// of header inflation.
std::int32_t inflate_stepwise(std::span<const std::uint8_t> compressed, std::span<std::uint8_t> out);

// Where a compressed header comes from when it is not held whole: each call
// puts up to `size` of its next bytes at `into` and answers how many, 0 at
// its end.
using CompressedSource = std::function<std::size_t(std::uint8_t* into, std::size_t size)>;

// inflate_stepwise over a compressed header that comes in pieces, each read
// into `chunk`: the same bytes and count as inflate_stepwise over the whole
// of it, in memory bounded by the chunk.
std::int32_t inflate_stepwise_streamed(const CompressedSource& source, std::span<std::uint8_t> chunk,
                                       std::span<std::uint8_t> out);

// Inflates like inflate_stepwise, with the same bytes in `out` and the same
// count for every input, at the speed of one call of inflate. An intact
// stream, one cut short and one that passes the size of `out` take that one
// call: the stepwise run keeps every byte inflated in those cases. When the
// call fails (invalid data, a distance too far back, memory), the stepwise
// run is repeated on the same input, since what it keeps then depends on
// the step in which the failure falls.
std::int32_t inflate_header(std::span<const std::uint8_t> compressed, std::span<std::uint8_t> out);

// The length of the compressed header of a file of `file_size` bytes whose
// first bytes are `prefix` (as many of the FILE_PREFIX_SIZE bytes as the
// file holds): the header length less the prefix, cut to what the file
// holds after the prefix. No result when the file ends inside the prefix or
// its header length is 0 to 7. Pure: reads nothing but `prefix`.
std::optional<std::uint64_t> compressed_header_size(std::span<const std::uint8_t> prefix, std::uint64_t file_size);

// Opens the recorded game at `path`, reads its prefix and compressed header,
// closes it and inflates the header. Prints CORRUPT_MESSAGE and yields no
// result when the file cannot be opened for reading and writing, when it
// ends inside the prefix, when its header length is 0 to 7, or when memory
// for its buffers cannot be had. A header length beyond the file's size
// inflates the bytes that the file holds. A compressed header far larger
// than any real one is inflated from the file in pieces, with the same
// result, so that memory does not grow with the file.
std::optional<HeaderBuffer> read_header_block(const char* path);

// Reads and inflates like read_header_block, into `header`: its bytes are
// allocated here only when it holds none yet, so that the files of a run
// can share one array, allocated and paged in once. Answers false, with
// CORRUPT_MESSAGE printed and a filled count of 0, where read_header_block
// yields no result.
bool read_header_block_into(const char* path, HeaderBuffer& header);

// What read_header_block_quiet hands back: whether the header was inflated
// (false: the corrupt outcome), whether that outcome came of memory that
// could not be had, and the stamp of the file as it was opened, when it was
// opened and the host gave one.
struct HeaderRead {
    bool inflated = false;
    bool out_of_memory = false;
    std::optional<platform::FileStamp> stamp;
};

// Reads and inflates like read_header_block_into, printing nothing: the
// caller prints CORRUPT_MESSAGE on the corrupt outcome, once the file is
// closed, which it always is on return. Safe to call from several threads
// at once, each with a HeaderBuffer of its own.
HeaderRead read_header_block_quiet(const char* path, HeaderBuffer& header);

}  // namespace mgx
