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

// A digest of the bytes that a reading took from a file, in order: their
// count and two independent checksums of them.
struct ContentDigest {
    std::uint64_t bytes = 0;
    std::uint32_t crc = 0;
    std::uint32_t adler = 1;  // the Adler-32 of no bytes
    friend bool operator==(const ContentDigest&, const ContentDigest&) = default;
};

// What tells, at a later moment, whether the file would read the same: its
// stamp as it was opened, and a digest of every byte read where the stamp
// could hide a change made after the reading began (platform::
// stamp_may_hide_change: a change within the file system's timestamp tick).
struct ReadEvidence {
    platform::FileStamp stamp;
    std::optional<ContentDigest> digest;
};

// What reading a recorded game's header gave: whether it was inflated
// (false: the corrupt outcome), whether that outcome came of memory that
// could not be had, and the evidence of the reading when the file was opened
// and the host gave a stamp.
struct HeaderRead {
    bool inflated = false;
    bool out_of_memory = false;
    std::optional<ReadEvidence> evidence;
};

// Opens the recorded game at `path` as platform::open_record does, reads its
// prefix and compressed header, closes it and inflates the header into
// `header`, whose bytes are allocated here only when it holds none yet, so
// that the files of a run can share one array, allocated and paged in once.
// The corrupt outcome (a filled count of 0) when the file cannot be opened
// for reading and writing, when it ends inside the prefix, when its header
// length is 0 to 7, or when memory for its buffers cannot be had. A header
// length beyond the file's size inflates the bytes that the file holds. A
// compressed header far larger than any real one is inflated from the file
// in pieces, with the same result, so that memory does not grow with the
// file. Prints nothing: the file is closed on return, and the caller prints
// CORRUPT_MESSAGE for the corrupt outcome. Safe to call from several threads
// at once, each with a HeaderBuffer of its own.
HeaderRead read_header_block(const char* path, HeaderBuffer& header);

// Whether the recorded game at `path`, opened now as read_header_block opens
// it, is the file that `evidence` describes and would give the same bytes:
// it opens, it bears the same stamp, and where the stamp could hide a change
// its first bytes have the same digest. Closes the file again.
bool reads_as_before(const char* path, const ReadEvidence& evidence);

}  // namespace mgx
