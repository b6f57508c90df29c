// The floor of a whole run: lists the ".mgx" entries of a folder as the
// renamer does, then reads each file's prefix and compressed header and
// inflates it in one call of inflate into one preallocated buffer. Prints
// the count of files and of inflated bytes.
// Usage: read_inflate_reference <folder>
#include "header/records.h"
#include "platform/platform.h"
#include "rename/record_name.h"

#include <zlib.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr std::size_t FILE_PREFIX_SIZE = 8;

std::uint64_t inflate_file(const std::string& path, std::vector<std::uint8_t>& compressed, std::uint8_t* out) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    std::uint8_t prefix[FILE_PREFIX_SIZE];
    if (!file || std::fread(prefix, 1, FILE_PREFIX_SIZE, file.get()) != FILE_PREFIX_SIZE) {
        return 0;
    }
    std::uint32_t length = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        length |= static_cast<std::uint32_t>(prefix[i]) << (8 * i);
    }
    if (length < FILE_PREFIX_SIZE) {
        return 0;
    }
    compressed.resize(length - FILE_PREFIX_SIZE);
    std::size_t got = std::fread(compressed.data(), 1, compressed.size(), file.get());
    z_stream stream{};
    stream.next_in = compressed.data();
    stream.avail_in = static_cast<uInt>(got);
    stream.next_out = out;
    stream.avail_out = static_cast<uInt>(mgx::HEADER_CAPACITY);
    if (inflateInit2(&stream, -15) == Z_OK) {
        inflate(&stream, Z_FINISH);
    }
    inflateEnd(&stream);
    return stream.total_out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: read_inflate_reference <folder>\n");
        return 2;
    }
    const std::string prefix = std::string(argv[1]) + "/";
    std::optional<std::vector<std::string>> names = platform::host_operations().list_directory(prefix);
    if (!names) {
        return 1;
    }
    std::erase_if(*names, [](const std::string& name) { return !mgx::is_record_name(name); });
    std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[static_cast<std::size_t>(mgx::HEADER_CAPACITY)]);
    std::vector<std::uint8_t> compressed;
    std::uint64_t total = 0;
    for (const std::string& name : *names) {
        total += inflate_file(prefix + name, compressed, out.get());
    }
    std::printf("%zu files, %llu bytes inflated\n", names->size(), static_cast<unsigned long long>(total));
    return 0;
}
