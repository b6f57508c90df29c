// Shows that directory mode, which lends one header buffer to all its
// files, handles each file on its own: a cut header after a complete one
// is not named from what the complete one left behind.
#include "harness.h"
#include "recording_writer.h"

#include <gtest/gtest.h>

namespace {

TEST(DirectoryReuse, EachFileIsNamedFromItsOwnHeader) {
    e2e::TempDir dir;
    const std::vector<fixture::Player> first = {{1, "Ada", 2, 0, {}}, {1, "Brin", 3, 0, {}}};
    fixture::HeaderLayout layout = fixture::realistic_layout(first, 200'000, 11);
    const fixture::Bytes whole = fixture::build_header(layout);
    const fixture::Bytes cut(whole.begin(),
                             whole.begin() + static_cast<std::ptrdiff_t>(fixture::team_bytes_offset(layout)));
    fixture::RecordingFile cut_file;
    cut_file.compressed = fixture::deflate_raw(cut);
    fixture::RecordingFile corrupt_file;
    corrupt_file.header_length = 0;
    fixture::write_file((dir.path / "a.mgx").string(), fixture::realistic_recording(first, 200'000, 11));
    fixture::write_file((dir.path / "b.mgx").string(), fixture::build_recording(cut_file));
    fixture::write_file((dir.path / "c.mgx").string(), fixture::build_recording(corrupt_file));
    fixture::write_file((dir.path / "d.mgx").string(),
                        fixture::realistic_recording({{1, "Cy", 1, 0, {}}, {1, "Dov", 1, 0, {}}}, 20'000, 12));

    const e2e::RunResult run = e2e::run_tool({"*"}, dir.path);
    const std::string at = e2e::cwd_prefix(dir.path);
    EXPECT_EQ(run.output, e2e::console(e2e::BANNER + at + "a.mgx->" + at + "Ada_vs_Brin.mgx\n" + at + "b.mgx->" + at +
                                       "c.mgx->corrupt file(" + at + "d.mgx->" + at + "Cy_vs_Dov.mgx\n"));
    EXPECT_EQ(e2e::entry_names(dir.path),
              (std::set<std::string>{"Ada_vs_Brin.mgx", "b.mgx", "c.mgx", "Cy_vs_Dov.mgx"}));
}

}  // namespace
