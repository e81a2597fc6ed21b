#include "console/read_command.h"

#include "testing/memory_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

namespace {

using console::Input;
using console::read_command;
using testing_support::memory_file;
using testing_support::ScopedFd;

// The input is large, so it lives on the heap rather than the test's stack.
std::unique_ptr<Input> input_on(int fd)
{
    auto input = std::make_unique<Input>();
    input->fd = fd;
    return input;
}

// Reads commands until the end of input, and once more to show the end stays the end.
std::vector<std::string> read_all(std::string_view contents)
{
    ScopedFd const file(memory_file(contents));
    auto const input = input_on(file.fd);
    std::vector<std::string> commands;
    while (auto const command = read_command(*input, "test")) {
        EXPECT_FALSE(command->too_long);
        commands.push_back(command->text);
    }
    EXPECT_FALSE(read_command(*input, "test"));
    return commands;
}

TEST(ReadCommand, TakesOneLinePerCallInOrder)
{
    EXPECT_EQ(read_all("settings\n  start\r\n\npig"), (std::vector<std::string> { "SETTINGS", "START", "", "PIG" }));
}

TEST(ReadCommand, EndsALineOnlyAtALineFeed)
{
    EXPECT_EQ(read_all("start\rpig\r\n"), (std::vector<std::string> { "START\rPIG" }));
}

TEST(ReadCommand, ReportsTheEndOfInputApartFromAnEmptyLine)
{
    EXPECT_EQ(read_all(""), (std::vector<std::string> {}));
    EXPECT_EQ(read_all("\n"), (std::vector<std::string> { "" }));
    EXPECT_EQ(read_all("   "), (std::vector<std::string> { "" }));
}

TEST(ReadCommand, ReadsLinesLongerThanItsBuffer)
{
    std::string const spaces(3 * console::INPUT_BUFFER_BYTES + 17, ' ');
    EXPECT_EQ(read_all(spaces + "settings" + spaces + "\n" + spaces + "\n" + "pig\n"),
        (std::vector<std::string> { "SETTINGS", "", "PIG" }));
}

TEST(ReadCommand, JoinsACharacterThatTwoReadsCutApart)
{
    // Each of these starts one to three bytes before the end of the first buffer-full.
    for (std::size_t const before_end : { 1U, 2U, 3U }) {
        std::string contents(console::INPUT_BUFFER_BYTES - before_end, ' ');
        contents += "\U0001D7D8\u00DF\n"; // MATHEMATICAL DOUBLE-STRUCK DIGIT ZERO, LATIN SMALL LETTER SHARP S
        EXPECT_EQ(read_all(contents), (std::vector<std::string> { "\U0001D7D8SS" })) << before_end;
    }
}

TEST(ReadCommand, KeepsNoMoreOfALongLineThanCouldMatch)
{
    ScopedFd const file(memory_file(std::string(1'000'000, 'x') + "\nstart\n"));
    auto const input = input_on(file.fd);
    auto const long_line = read_command(*input, "test");
    ASSERT_TRUE(long_line);
    EXPECT_TRUE(long_line->too_long);
    EXPECT_EQ(read_command(*input, "test")->text, "START");
}

TEST(ReadCommand, ReadsLinesAcrossTheBufferBoundaryWhole)
{
    // The first line ends one byte before the buffer does, so the two bytes of the long s fall on
    // either side of its end.
    std::string const first_line = std::string(console::INPUT_BUFFER_BYTES - 2, 'a') + "\n";
    ScopedFd const file(memory_file(first_line + "\u017Fettings\r\n" // LATIN SMALL LETTER LONG S
        + std::string(3 * console::INPUT_BUFFER_BYTES, 'b') + "\n pig"));
    auto const input = input_on(file.fd);
    for (auto const& [text, too_long] : std::vector<std::pair<std::string, bool>> {
             { "", true }, { "SETTINGS", false }, { "", true }, { "PIG", false } }) {
        auto const command = read_command(*input, "uh oh");
        ASSERT_TRUE(command);
        EXPECT_EQ(command->too_long, too_long) << text;
        EXPECT_EQ(command->text, text);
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
        ASSERT_LE(input->begin, input->end);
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
    EXPECT_EQ(read_command(*input, "test")->text, "START");
    ASSERT_EQ(::write(writing.fd, "g\n", 2), 2);
    EXPECT_EQ(read_command(*input, "test")->text, "PIG");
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
