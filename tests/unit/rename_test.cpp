// The free name and the answer to the prompt.
#include "rename/rename_record.h"

#include "driver/console_line.h"

#include "cases.h"
#include "recording_writer.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>

namespace {

namespace fs = std::filesystem;
using test_support::PrintTo;

// One byte of content is enough, since these tests look at which names exist and not at what the
// files hold.
void touch(const fs::path& path) { fixture::write_text(path, "x"); }

struct FreeNameCase {
    const char* name;
    // These names and the expected one are relative; the test puts its temporary directory in
    // front of both.
    std::vector<std::string> files;  // entries created before the search
    std::string expected;
};

// The search as single-file mode makes it, with a memory of its own.
mgx::FreeName find_free_name(const std::string& target) {
    // Starting empty, the memory carries nothing over from an earlier search, so the answer rests
    // on the entries on disk.
    mgx::NameMemory fresh;
    return mgx::find_free_name(target, fresh, platform::host_operations());
}

class FindFreeName : public ::testing::TestWithParam<FreeNameCase> {};

// Show that the first name not taken is chosen, numbered from (1) upward.
TEST_P(FindFreeName, ChoosesTheFirstFreeVariant) {
    fixture::TempDir dir;
    for (const std::string& file : GetParam().files) {
        touch(dir.path / file);
    }
    const std::string prefix = dir.path.string() + "/";
    EXPECT_EQ(find_free_name(prefix + "Ann_vs_Bob.mgx"), mgx::found_name(prefix + GetParam().expected));
}

// Builds the plain name and its numbers 1 to last: taken_up_to(2) gives three names, so (3) is the
// first one free. With 0 the loop does not run and only the plain name is taken.
std::vector<std::string> taken_up_to(int last) {
    std::vector<std::string> files = {"Ann_vs_Bob.mgx"};
    for (int n = 1; n <= last; ++n) {
        files.push_back("Ann_vs_Bob(" + std::to_string(n) + ").mgx");
    }
    return files;
}

// Two cases guard the order of the search: with the plain name and (2) taken, the gap at (1) is
// filled, and after (9) the number grows to two digits.
INSTANTIATE_TEST_SUITE_P(
    FreeName, FindFreeName,
    ::testing::Values(
        FreeNameCase{"target_free", {"other.mgx"}, "Ann_vs_Bob.mgx"},
        FreeNameCase{"target_taken", {"Ann_vs_Bob.mgx"}, "Ann_vs_Bob(1).mgx"},
        FreeNameCase{"first_number_free_second_taken", {"Ann_vs_Bob.mgx", "Ann_vs_Bob(2).mgx"}, "Ann_vs_Bob(1).mgx"},
        FreeNameCase{"two_numbers_taken", taken_up_to(2), "Ann_vs_Bob(3).mgx"},
        FreeNameCase{"ten_after_nine", taken_up_to(9), "Ann_vs_Bob(10).mgx"},
        FreeNameCase{"eleven_after_ten", taken_up_to(10), "Ann_vs_Bob(11).mgx"},
        FreeNameCase{"numbered_form_alone_does_not_take_the_target", {"Ann_vs_Bob(1).mgx"}, "Ann_vs_Bob.mgx"}),
    test_support::CaseName{});

// Show that a directory bearing the name takes it.
TEST(FindFreeNameEntries, DirectoriesCountAsTaken) {
    fixture::TempDir dir;
    const std::string prefix = dir.path.string() + "/";
    fs::create_directory(dir.path / "Ann_vs_Bob.mgx");
    EXPECT_EQ(find_free_name(prefix + "Ann_vs_Bob.mgx"), mgx::found_name(prefix + "Ann_vs_Bob(1).mgx"));
}

struct InputFile {
    // The deleter runs only on a non-null pointer, and closing a stream from tmpfile also deletes
    // its file.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file{nullptr, &std::fclose};
};

InputFile input_of(const std::string& text) {
    InputFile input;
    input.file.reset(std::tmpfile());
    std::fwrite(text.data(), 1, text.size(), input.file.get());
    // Writing leaves the position at the end, so without the rewind the first read would find no
    // input. The C library also requires a reposition between writing and reading on one stream.
    std::rewind(input.file.get());
    return input;
}

// Turns each answer into a word, so that a whole sequence of reads compares as one list. The value
// is used for the number kind alone.
std::string describe(const mgx::Answer& answer) {
    switch (answer.kind) {
        case mgx::AnswerKind::number:
            return std::to_string(answer.value);
        case mgx::AnswerKind::not_a_number:
            return "word";
        case mgx::AnswerKind::out_of_range:
            return "range";
        case mgx::AnswerKind::end_of_input:
            return "end";
    }
    return "?";
}

// Show how standard input is read into answers, each read consuming input,
// until its end.
TEST(ReadAnswer, ReadsIntegersLikeFormattedInput) {
    struct Case {
        const char* input;
        std::vector<std::string> answers;  // up to and including "end"
    };
    // Reading a number stops at the first byte that cannot belong to it: "1x" gives 1, and the x
    // left behind is the next answer. A word is consumed whole, so "x1" never yields 1. 2147483648
    // is one above the largest 32-bit int and gives "range".
    const Case cases[] = {
        {"1", {"1", "end"}},
        {"  \n\t 2\n", {"2", "end"}},
        {"3 0 -1 1", {"3", "0", "-1", "1", "end"}},
        {"+7", {"7", "end"}},
        {"007", {"7", "end"}},
        {"1x", {"1", "word", "end"}},
        {"yes 1", {"word", "1", "end"}},
        {"x1", {"word", "end"}},
        {"-", {"word", "end"}},
        {"- 2", {"word", "2", "end"}},
        {"2147483647 -2147483648", {"2147483647", "-2147483648", "end"}},
        {"2147483648 -2147483649 99999999999999999999", {"range", "range", "range", "end"}},
        {"", {"end"}},
        {"   \n\n", {"end"}},
    };
    for (const Case& c : cases) {
        InputFile input = input_of(c.input);
        std::vector<std::string> answers;
        // The bound ends the loop even if a read consumed nothing; the longest case needs five
        // reads.
        for (int i = 0; i < 10; ++i) {
            answers.push_back(describe(mgx::read_answer(input.file.get())));
            if (answers.back() == "end") {
                break;
            }
        }
        EXPECT_EQ(answers, c.answers) << "input \"" << c.input << "\"";
    }
}

// Show that only 1 answers yes, 2 and the end of input answer no, and every
// other answer prints the hint and asks again.
TEST(ConfirmRename, AsksUntilOneOrTwo) {
    struct Case {
        const char* input;
        bool yes;
        int hints;
    };
    // In "5 9" both numbers draw a hint and the end of input then answers no. In "1 2" the first
    // answer settles it, so the 2 draws nothing.
    const Case cases[] = {
        {"1\n", true, 0}, {"2\n", false, 0},   {"3\n0\n-1\n1\n", true, 3}, {"abc\n2\n", false, 1},
        {"", false, 0},   {"5 9\n", false, 2}, {"2147483649 1", true, 1},  {"1 2", true, 0},
    };
    for (const Case& c : cases) {
        InputFile input = input_of(c.input);
        ::testing::internal::CaptureStdout();
        bool yes = mgx::confirm_rename(input.file.get());
        // Capture ends before the checks, so their failure messages are not swallowed.
        std::string printed = ::testing::internal::GetCapturedStdout();
        std::string hints;
        for (int i = 0; i < c.hints; ++i) {
            hints += mgx::ANSWER_HINT;
        }
        EXPECT_EQ(yes, c.yes) << "input \"" << c.input << "\"";
        // Comparing the whole output proves the number of hints and also that nothing else is
        // printed.
        EXPECT_EQ(printed, hints) << "input \"" << c.input << "\"";
    }
}

}  // namespace
