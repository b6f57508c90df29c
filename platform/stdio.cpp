// What both hosts do alike through the C runtime: the console streams and
// closing a recorded game's stream.
#include "platform/platform.h"

#include <cstdio>

namespace platform {

void console_write(std::string_view text) {
    if (!text.empty()) {
        std::fwrite(text.data(), 1, text.size(), stdout);
    }
}

void console_flush() { std::fflush(stdout); }

std::FILE* console_input() { return stdin; }

void FileCloser::operator()(std::FILE* file) const noexcept { std::fclose(file); }

}  // namespace platform
