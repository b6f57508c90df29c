// Reading recorded games where POSIX hosts differ: FIFOs, devices and file
// permissions.
#include "header/read_header.h"

#include "recording_writer.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string printed_by_reading(const std::filesystem::path& path) {
    ::testing::internal::CaptureStdout();
    std::optional<mgx::HeaderBuffer> header = mgx::read_header_block(path.c_str());
    EXPECT_FALSE(header.has_value()) << path;
    return ::testing::internal::GetCapturedStdout();
}

// Show that a FIFO and a device take the corrupt outcome at once, without
// waiting for a writer or reading the device.
TEST(ReadHeaderPosix, FifosAndDevicesAreCorrupt) {
    fixture::TempDir dir;
    ASSERT_EQ(mkfifo((dir.path / "fifo.mgx").c_str(), 0600), 0);
    for (const std::filesystem::path& path : {dir.path / "fifo.mgx", std::filesystem::path("/dev/zero")}) {
        EXPECT_EQ(printed_by_reading(path), "corrupt file(") << path;
    }
}

// Show that a file that may be read but not written is not processed.
TEST(ReadHeaderPosix, ReadOnlyFileIsCorrupt) {
    if (geteuid() == 0) {
        GTEST_SKIP() << "running as root, which may write any file: a read-only file cannot be shown";
    }
    fixture::TempDir dir;
    std::filesystem::path path = dir.path / "r.mgx";
    fixture::RecordingFile file;
    file.compressed = fixture::deflate_raw(fixture::Bytes(100, 1));
    fixture::write_file(path.string(), fixture::build_recording(file));
    std::filesystem::permissions(path, std::filesystem::perms::owner_read);
    EXPECT_EQ(printed_by_reading(path), "corrupt file(");
}

}  // namespace
