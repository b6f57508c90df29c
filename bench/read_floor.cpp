// The read-only floor of a directory run over games that already bear their
// names: lists the folder once as the renamer does (its ".mgx" entries,
// letter case ignored, sorted), then has `threads` threads take the games of
// the listing in turn, each opening its game for reading as the renamer's
// reading ahead opens it, reading the 8-byte prefix and the compressed header
// once (the length from the prefix, cut to what the file holds, as the
// renamer cuts it), and closing it. Nothing is inflated, tested or renamed:
// no run that reads every game's header can take less time than this. With
// "inflate", each thread also inflates each compressed header in one call of
// zlib into a buffer of its own, which no run that names the games can do
// without either: where inflating costs more than waiting for the reads,
// that is the fair floor.
// Usage: read_floor <threads> <folder> [inflate]
// Prints the count of entries listed and of games read whole (and
// inflated); answers 1 when a game could not be opened or read (each named
// on standard error).
#include "header/read_header.h"
#include "header/records.h"
#include "platform/platform.h"
#include "rename/record_name.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <zlib.h>

namespace {

// Reads one game's prefix and compressed header into `compressed`; false
// when it cannot be opened, ends inside its prefix, or gives fewer bytes than
// its header length promises.
bool read_game(const std::string& path, std::vector<std::uint8_t>& compressed) {
    std::optional<platform::OpenedFile> opened =
        platform::host_operations().open_record(path.c_str(), platform::Access::read_ahead, nullptr);
    if (!opened) {
        return false;
    }
    std::uint8_t prefix[mgx::FILE_PREFIX_SIZE];
    const std::size_t got = std::fread(prefix, 1, mgx::FILE_PREFIX_SIZE, opened->file.get());
    std::optional<std::uint64_t> length = mgx::compressed_header_size({prefix, got}, opened->size);
    if (!length) {
        return false;
    }
    compressed.resize(static_cast<std::size_t>(*length));
    return std::fread(compressed.data(), 1, compressed.size(), opened->file.get()) == compressed.size();
}

// Inflates a raw deflate stream in one call into `out`; false when it does
// not come to its end.
bool inflate_whole(const std::vector<std::uint8_t>& compressed, std::uint8_t* out) {
    z_stream stream{};
    stream.next_in = const_cast<Bytef*>(compressed.data());  // zlib never writes there
    stream.avail_in = static_cast<uInt>(compressed.size());
    stream.next_out = out;
    stream.avail_out = static_cast<uInt>(mgx::HEADER_CAPACITY);
    const bool ended = inflateInit2(&stream, -15) == Z_OK && inflate(&stream, Z_FINISH) == Z_STREAM_END;
    inflateEnd(&stream);
    return ended;
}

struct Walk {
    std::string prefix;
    std::vector<std::string> names;
    bool inflate = false;
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> read{0};
};

// One thread's share: the next game not yet taken, until none is left.
void read_games(Walk& walk) {
    std::vector<std::uint8_t> compressed;
    std::unique_ptr<std::uint8_t[]> inflated(walk.inflate ? new std::uint8_t[mgx::HEADER_CAPACITY] : nullptr);
    for (std::size_t i = walk.next++; i < walk.names.size(); i = walk.next++) {
        const std::string path = walk.prefix + walk.names[i];
        if (read_game(path, compressed) && (!walk.inflate || inflate_whole(compressed, inflated.get()))) {
            ++walk.read;
        } else {
            std::fprintf(stderr, "read_floor: %s could not be read%s\n", path.c_str(),
                         walk.inflate ? " and inflated" : "");
        }
    }
}

std::optional<unsigned> thread_count(std::string_view text) {
    unsigned threads = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), threads);
    if (error != std::errc() || end != text.data() + text.size() || threads == 0) {
        return std::nullopt;
    }
    return threads;
}

}  // namespace

int main(int argc, char** argv) {
    const bool inflate = argc == 4 && std::string_view(argv[3]) == "inflate";
    std::optional<unsigned> threads = argc == 3 || inflate ? thread_count(argv[1]) : std::nullopt;
    if (!threads) {
        std::fprintf(stderr, "usage: read_floor <threads> <folder> [inflate]   (threads: a positive number)\n");
        return 2;
    }
    Walk walk;
    walk.prefix = std::string(argv[2]) + "/";
    walk.inflate = inflate;
    std::optional<std::vector<std::string>> listed = platform::host_operations().list_directory(walk.prefix);
    if (!listed) {
        std::fprintf(stderr, "read_floor: %s cannot be listed\n", argv[2]);
        return 1;
    }
    std::erase_if(*listed, [](const std::string& name) { return !mgx::is_record_name(name); });
    walk.names = std::move(*listed);
    {
        std::vector<std::jthread> readers;
        for (unsigned t = 0; t < *threads; ++t) {
            readers.emplace_back(read_games, std::ref(walk));
        }
    }
    std::printf("%zu listed, %zu read\n", walk.names.size(), walk.read.load());
    return walk.read == walk.names.size() ? 0 : 1;
}
