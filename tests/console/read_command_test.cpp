#include "console/read_command.h"

#include "testing/memory_file.h"

#include "console/counting_allocator.h"
#include "console/line_reading.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

namespace {

using console::read_command;
using line_reading::input_on;
using testing_support::memory_file;
using testing_support::ScopedFd;

// Reads commands until the end of input, and once more to show the end stays the end.
std::vector<std::string> read_all(std::string_view contents)
{
    ScopedFd const file(memory_file(contents));
    auto const input = input_on(file.fd);
    std::vector<std::string> commands;
    while (auto const command = read_command(*input, "test"))
        commands.emplace_back(command->word.empty() ? "(no word)" : command->word);
    EXPECT_FALSE(read_command(*input, "test"));
    return commands;
}

TEST(ReadCommand, TakesOneLinePerCallInOrder)
{
    EXPECT_EQ(
        read_all("settings\n  start\r\n\npig"), (std::vector<std::string> { "SETTINGS", "START", "(no word)", "PIG" }));
}

TEST(ReadCommand, EndsALineOnlyAtALineFeed)
{
    EXPECT_EQ(read_all("start\rpig\r\n"), (std::vector<std::string> { "(no word)" }));
}

TEST(ReadCommand, ReportsTheEndOfInputApartFromAnEmptyLine)
{
    EXPECT_EQ(read_all(""), (std::vector<std::string> {}));
    EXPECT_EQ(read_all("\n"), (std::vector<std::string> { "(no word)" }));
    EXPECT_EQ(read_all("   "), (std::vector<std::string> { "(no word)" }));
}

TEST(ReadCommand, TakesShortLinesBackToBackApart)
{
    // The reader looks at eight bytes at a time, past a line's end into the lines after it: lines
    // of every length up to the longest word and past it, with white space before and after them
    // that ends inside, at and past the first eight bytes and the first 64. Each word is cut short
    // and run on.
    std::string contents;
    std::vector<std::string> expected;
    for (std::string const letters : { "sEtTiNgSsEt", "StArTs", "pIgS" }) {
        for (std::size_t length = 0; length <= letters.size(); ++length) {
            for (std::string const& before : std::vector<std::string> {
                     "", " ", "\t\v", std::string(15, ' '), std::string(16, '\f'), std::string(63, ' ') }) {
                for (std::string const& after :
                    std::vector<std::string> { "", "\r", " \t ", std::string(17, ' '), std::string(64, '\v') }) {
                    contents += before + letters.substr(0, length) + after + "\n";
                    std::string upper = letters.substr(0, length);
                    std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) { return std::toupper(c); });
                    bool const word = std::find(console::MENU_WORDS.begin(), console::MENU_WORDS.end(), upper)
                        != console::MENU_WORDS.end();
                    expected.push_back(word ? upper : "(no word)");
                }
            }
        }
    }
    EXPECT_EQ(read_all(contents), expected);
}

TEST(ReadCommand, ReadsLinesLongerThanItsBuffer)
{
    std::string const spaces(3 * console::INPUT_BUFFER_BYTES + 17, ' ');
    EXPECT_EQ(read_all(spaces + "settings" + spaces + "\n" + spaces + "\n" + "pig\n"),
        (std::vector<std::string> { "SETTINGS", "(no word)", "PIG" }));
}

TEST(ReadCommand, JoinsACharacterThatTwoReadsCutApart)
{
    // Each of these starts one to three bytes before the end of the first buffer-full.
    for (std::size_t const before_end : { 1U, 2U, 3U }) {
        std::string const contents(console::INPUT_BUFFER_BYTES - before_end, ' ');
        // LATIN SMALL LIGATURE ST, LATIN SMALL LETTER LONG S, PARAGRAPH SEPARATOR; then
        // MATHEMATICAL DOUBLE-STRUCK DIGIT ZERO
        EXPECT_EQ(read_all(contents + "\uFB06art\n"), (std::vector<std::string> { "START" })) << before_end;
        EXPECT_EQ(read_all(contents + "\u017Fettings\n"), (std::vector<std::string> { "SETTINGS" })) << before_end;
        EXPECT_EQ(read_all(contents + "\u2029pig\n"), (std::vector<std::string> { "PIG" })) << before_end;
        EXPECT_EQ(read_all(contents + "\U0001D7D8\n"), (std::vector<std::string> { "(no word)" })) << before_end;
    }
}

TEST(ReadCommand, KeepsNoMoreOfALongLineThanCouldMatch)
{
    ScopedFd const file(memory_file(std::string(1'000'000, 'x') + "\nstart\n"));
    auto const input = input_on(file.fd);
    auto const long_line = read_command(*input, "test");
    ASSERT_TRUE(long_line);
    EXPECT_TRUE(long_line->word.empty());
    EXPECT_EQ(read_command(*input, "test")->word, "START");
}

TEST(ReadCommand, ReadsLinesAcrossTheBufferBoundaryWhole)
{
    // The first line ends one byte before the buffer does, so the two bytes of the long s fall on
    // either side of its end.
    std::string const first_line = std::string(console::INPUT_BUFFER_BYTES - 2, 'a') + "\n";
    ScopedFd const file(memory_file(first_line + "\u017Fettings\r\n" // LATIN SMALL LETTER LONG S
        + std::string(3 * console::INPUT_BUFFER_BYTES, 'b') + "\n pig"));
    auto const input = input_on(file.fd);
    for (std::string_view const word : { "", "SETTINGS", "", "PIG" }) {
        auto const command = read_command(*input, "uh oh");
        ASSERT_TRUE(command);
        EXPECT_EQ(command->word, word);
    }
    EXPECT_FALSE(read_command(*input, "uh oh"));
}

TEST(ReadCommand, ReadsNoMoreThanItsBufferHolds)
{
    // The file holds more than a buffer-full past each line, so every read gets all it asks for.
    std::string const filler(2 * console::INPUT_BUFFER_BYTES, 'a');
    ScopedFd const file(memory_file("start\n" + filler + "\npig\n" + filler));
    auto const input = input_on(file.fd);
    while (read_command(*input, "test")) {
        ASSERT_LE(input->begin, input->checked);
        ASSERT_LE(input->checked, input->end);
        ASSERT_LE(input->end, console::INPUT_BUFFER_BYTES);
    }
}

TEST(ReadCommand, TakesAPipeLineAsItArrives)
{
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ScopedFd const reading(ends[0]);
    ScopedFd const writing(ends[1]);
    auto const input = input_on(reading.fd);
    ASSERT_EQ(::write(writing.fd, "start\npi", 8), 8);
    EXPECT_EQ(read_command(*input, "test")->word, "START");
    ASSERT_EQ(::write(writing.fd, "g\n", 2), 2);
    EXPECT_EQ(read_command(*input, "test")->word, "PIG");
}

TEST(ReadCommand, AllocatesNothingToReadNormaliseAndCompareALine)
{
    // Lines of every kind: ASCII, characters outside ASCII, white space from outside ASCII, a line
    // too long for a command, one longer than the buffer, and a character cut apart by the end of
    // the buffer.
    std::string contents = "settings\n\u03B0\u03B0\u03B0\u03B0\u03B0\n" // GREEK SMALL LETTER UPSILON WITH
                                                                        // DIALYTIKA AND TONOS
                           "\u3000\u017Fettings\u00A0\n" // IDEOGRAPHIC SPACE, LATIN SMALL LETTER LONG S
                           "\u043F\u0440\u0438\u0432\u0435\u0442 \u65E5\u672C\n" // CYRILLIC, CJK
        + std::string(100, 'x') + "\n" + std::string(2 * console::INPUT_BUFFER_BYTES, ' ') + "pig\n";
    contents += std::string(console::INPUT_BUFFER_BYTES - contents.size() % console::INPUT_BUFFER_BYTES - 1, 'a')
        + "\u00DF\nsettings"; // LATIN SMALL LETTER SHARP S
    ScopedFd const file(memory_file(contents));
    auto const input = input_on(file.fd);

    std::size_t const before = counting_allocator::allocations();
    std::size_t lines = 0;
    std::size_t settings = 0;
    while (auto const command = read_command(*input, "test")) {
        ++lines;
        settings += command->word == "SETTINGS" ? 1U : 0U;
    }
    std::size_t const after = counting_allocator::allocations();
    EXPECT_EQ(after - before, 0U);
    EXPECT_EQ(lines, 8U);
    EXPECT_EQ(settings, 3U);
}

using ReadCommandDeathTest = ::testing::Test;

TEST_F(ReadCommandDeathTest, StopsOnInvalidUtf8WithTheCallersMessage)
{
    for (std::string const contents : { "start\n\xC0\xAF\n", "start\n\xE2\x82" }) {
        EXPECT_EXIT(
            {
                ScopedFd const file(memory_file(contents));
                auto const input = input_on(file.fd);
                read_command(*input, "uh oh");
                read_command(*input, "oopsie");
            },
            ::testing::ExitedWithCode(101), "\noopsie: invalid data: stream did not contain valid UTF-8\n");
    }
}

// Keeps the first line of a death test's standard error, the report's header, which names the
// place in the source; matches when the report is about invalid UTF-8.
class KeepsHeader : public ::testing::MatcherInterface<std::string const&> {
public:
    explicit KeepsHeader(std::string& header)
        : header_(header)
    {
    }
    bool MatchAndExplain(std::string const& error, ::testing::MatchResultListener* /*listener*/) const override
    {
        header_ = error.substr(0, error.find('\n'));
        return error.find("\nuh oh: invalid data: stream did not contain valid UTF-8\n") != std::string::npos;
    }
    void DescribeTo(std::ostream* out) const override { *out << "a report of invalid UTF-8"; }

private:
    std::string& header_;
};

TEST_F(ReadCommandDeathTest, ReportsInvalidUtf8FromOnePlaceHoweverTheLineArrives)
{
    auto const place_reported = [](std::string const& contents) {
        std::string header;
        EXPECT_EXIT(
            {
                ScopedFd const file(memory_file(contents));
                read_command(*input_on(file.fd), "uh oh");
            },
            ::testing::ExitedWithCode(101), ::testing::MakeMatcher(new KeepsHeader(header)));
        return header;
    };
    std::string const in_the_buffer = place_reported("pig\xFF\n");
    EXPECT_NE(in_the_buffer.find("src/console/"), std::string::npos) << in_the_buffer;
    std::string const across_reads = std::string(console::INPUT_BUFFER_BYTES, 'a') + "\xFF\n";
    std::string const cut_across_reads = std::string(console::INPUT_BUFFER_BYTES - 1, 'a') + "\xE2\x28\x80\n";
    for (std::string const& contents : { across_reads, cut_across_reads, std::string("pig\xE2\x82") })
        EXPECT_EQ(place_reported(contents), in_the_buffer);
}

TEST_F(ReadCommandDeathTest, StopsOnInvalidUtf8OnlyInTheLineThatHoldsIt)
{
    // Lines of four bytes wait together in the buffer: an invalid byte in one leaves the lines
    // before it whole, wherever it falls.
    for (std::size_t place = 0; place < 64; ++place) {
        if (place % 4 == 3)
            continue;
        std::string contents;
        for (int line = 0; line < 17; ++line)
            contents += "pig\n";
        contents[place] = '\xFF';
        EXPECT_EXIT(
            {
                ScopedFd const file(memory_file(contents));
                auto const input = input_on(file.fd);
                for (std::size_t line = 0; line < place / 4; ++line) {
                    if (read_command(*input, "uh oh")->word != "PIG")
                        std::_Exit(1);
                }
                read_command(*input, "oopsie");
            },
            ::testing::ExitedWithCode(101), "oopsie: invalid data")
            << "invalid byte at " << place;
    }
}

TEST_F(ReadCommandDeathTest, StopsOnInvalidUtf8FarIntoALongLine)
{
    EXPECT_EXIT(
        {
            ScopedFd const file(memory_file(std::string(3 * console::INPUT_BUFFER_BYTES, 'a') + "\xFF\n"));
            read_command(*input_on(file.fd), "oopsie");
        },
        ::testing::ExitedWithCode(101), "oopsie: invalid data: stream did not contain valid UTF-8");
}

TEST_F(ReadCommandDeathTest, StopsWhenTheReadFails)
{
    EXPECT_EXIT(
        {
            ScopedFd const directory(::open("/", O_RDONLY | O_DIRECTORY));
            read_command(*input_on(directory.fd), "uh oh");
        },
        ::testing::ExitedWithCode(101), "\nuh oh: is a directory: Is a directory \\(os error 21\\)\n");
}

}
