// The renamer's directory walk with a chosen number of worker threads, for
// the whole-run benchmark: the tool itself takes no option and picks its
// own count. Prints what the tool prints after its banner.
// Usage: directory_walk <workers|all> <folder>
//   all: one worker per hardware thread, without the tool's cap.
#include "driver/driver.h"
#include "platform/platform.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: directory_walk <workers|all> <folder>\n");
        return 2;
    }
    std::string_view count_text = argv[1];
    unsigned workers = 0;
    if (count_text == "all") {
        workers = std::max(std::thread::hardware_concurrency(), 1u);
    } else {
        auto [end, error] = std::from_chars(count_text.data(), count_text.data() + count_text.size(), workers);
        if (error != std::errc() || end != count_text.data() + count_text.size() || workers == 0) {
            std::fprintf(stderr, "directory_walk: workers must be a positive number or \"all\"\n");
            return 2;
        }
    }
    platform::console_init();
    mgx::process_directory(std::string(argv[2]) + "/*", workers);
    platform::console_flush();
    return 0;
}
