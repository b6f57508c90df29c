// Reading the file prefix of a recorded game and inflating its compressed
// header into a HeaderBuffer.
#pragma once

#include "header/inflate.h"
#include "header/read_evidence.h"
#include "header/records.h"
#include "platform/platform.h"

#include <cstdint>
#include <optional>
#include <span>

namespace mgx {

// The file prefix: header length at offset 0 (unsigned, little-endian; the
// bytes from the start of the file to the end of the compressed header), an
// ignored 32-bit value at offset 4, the raw deflate stream from offset 8.
inline constexpr std::size_t HEADER_LENGTH_OFFSET = 0;
inline constexpr std::size_t FILE_PREFIX_SIZE = 8;

// The length of the compressed header of a file of `file_size` bytes whose
// first bytes are `prefix` (as many of the FILE_PREFIX_SIZE bytes as the
// file holds): the header length less the prefix, cut to what the file
// holds after the prefix. No result when the file ends inside the prefix or
// its header length is 0 to 7. Pure: reads nothing but `prefix`.
std::optional<std::uint64_t> compressed_header_size(std::span<const std::uint8_t> prefix, std::uint64_t file_size);

// How reading a recorded game's header ended (ReadEnd: inflated, the
// HeaderBuffer holding what the inflation kept; corrupt; out_of_memory),
// and what it read.
struct HeaderRead {
    ReadEnd end = ReadEnd::corrupt;
    ReadEvidence evidence;  // of every byte the reading took from the file
};

// Reads the prefix and the compressed header of the opened recorded game
// from its start (wherever the file stood) and inflates the header into
// `header`, whose arrays are had here when it holds none yet
// (have_header_bytes), so that the files of a run share them, allocated
// and paged in once. A header length beyond the file's size inflates the
// bytes that the file holds. A compressed header that fits
// COMPRESSED_READ_ROOM is read in one read and inflated in one call
// (inflate_header); a longer one a room at a time, stepwise
// (inflate_stepwise_streamed). Once the compressed header's length is
// known, the host is told that its bytes are about to be read
// (platform::advise_record_read), each piece before its one read. Prints
// nothing and closes nothing. Safe to call from several threads at once,
// each with a file and a HeaderBuffer of its own.
HeaderRead read_header_block(const platform::OpenedFile& opened, HeaderBuffer& header,
                             const InflateMemory& memory = {});

}  // namespace mgx
