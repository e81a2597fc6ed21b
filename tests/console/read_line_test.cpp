#include "console/read_command.h"

#include "console/line_reading.h"
#include "console/word_characters.h"
#include "testing/memory_file.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using console::Command;
using line_reading::cut_at;
using line_reading::read_lines;
using line_reading::read_lines_in_pieces;
using testing_support::ScopedFd;

// Lines of and around a few times this many bytes put bytes at every place of the reader's steps
// of eight bytes at a time, and at the ends of those steps.
constexpr std::size_t SPAN = 64;

std::string const END = "(end of input)";
std::string const INVALID = "(invalid UTF-8)";
std::string const NO_WORD = "(no word)";

struct Case {
    std::string line;
    // The menu word, or NO_WORD.
    std::string expected;
};

// The 24 characters with the White_Space property that can stand inside a line; the 25th, the line
// feed, ends it.
std::string const WHITE_SPACE_IN_A_LINE = "\t\v\f\r "
                                          "\u0085" // NEXT LINE
                                          "\u00A0" // NO-BREAK SPACE
                                          "\u1680" // OGHAM SPACE MARK
                                          "\u2000\u2001\u2002\u2003\u2004\u2005\u2006\u2007\u2008\u2009\u200A"
                                          "\u2028" // LINE SEPARATOR
                                          "\u2029" // PARAGRAPH SEPARATOR
                                          "\u202F" // NARROW NO-BREAK SPACE
                                          "\u205F" // MEDIUM MATHEMATICAL SPACE
                                          "\u3000"; // IDEOGRAPHIC SPACE

// One line each, with its line feed or ended by the end of input.
std::vector<Case> const CASES = {
    { "start\n", "START" },
    { "start\r\n", "START" },
    { "StArT", "START" },
    { "SETTINGS", "SETTINGS" },
    { "\tStart \u00A0\n", "START" }, // NO-BREAK SPACE
    { WHITE_SPACE_IN_A_LINE + "pig" + WHITE_SPACE_IN_A_LINE + "\n", "PIG" },
    { "\u017Ftart\n", "START" }, // LATIN SMALL LETTER LONG S
    { "\uFB06art\n", "START" }, // LATIN SMALL LIGATURE ST
    { "\uFB05art\n", "START" }, // LATIN SMALL LIGATURE LONG S T
    { "p\u0131g\n", "PIG" }, // LATIN SMALL LETTER DOTLESS I
    { "\u017Fett\u0131ng\u017F\u2028", "SETTINGS" },
    { "pig", "PIG" }, // no Turkish dotted capital I: the root locale has no language rules
    { "\n", NO_WORD },
    { "    \r\n", NO_WORD },
    { WHITE_SPACE_IN_A_LINE + "\n", NO_WORD },
    { std::string(100'000, ' ') + "settings" + std::string(100'000, '\t') + "\n", "SETTINGS" },
    // Lines that are no word: white space inside, other characters, more letters than any word.
    { "st art\n", NO_WORD },
    { "\uFB05ar\uFB06\n", NO_WORD }, // STARST
    { "\u00DFe\u00DF", NO_WORD }, // LATIN SMALL LETTER SHARP S: SSESS
    { "settin\u00DF", NO_WORD }, // SETTINSS
    { "settings\u00DF", NO_WORD },
    { "star", NO_WORD },
    { "starts", NO_WORD },
    { "start\rpig\n", NO_WORD },
    { "\u0149", NO_WORD }, // LATIN SMALL LETTER N PRECEDED BY APOSTROPHE, upper case \u02BCN
    { "\u0131\u0307", NO_WORD }, // LATIN SMALL LETTER DOTLESS I, COMBINING DOT ABOVE
    { "\uFEFFstart", NO_WORD }, // ZERO WIDTH NO-BREAK SPACE (byte-order mark), not white space
    { "\u200Bpig\u200B", NO_WORD }, // ZERO WIDTH SPACE
    { "\u180Epig", NO_WORD }, // MONGOLIAN VOWEL SEPARATOR
    { "\x1Cpig", NO_WORD }, // an information separator
    { std::string("\0pig", 4), NO_WORD },
    { "pi)g", NO_WORD }, // ')' is '\t' with the bit of lower case set
    { "\u00E0", NO_WORD }, // LATIN SMALL LETTER A WITH GRAVE, whose bytes are all in listed characters
    { "\u2000\u200B", NO_WORD }, // EN QUAD, then ZERO WIDTH SPACE, which shares its first two bytes
    { "p\u0130g", NO_WORD }, // LATIN CAPITAL LETTER I WITH DOT ABOVE, a byte away from DOTLESS I
    { "settingss", NO_WORD },
    { std::string(100'000, 'x') + "\n", NO_WORD },
};

std::string printable(std::string_view line)
{
    return testing::PrintToString(std::string(line.substr(0, 60)));
}

TEST(ReadLine, TrimsWhiteSpaceAndUpperCasesWordLetters)
{
    // Each line alone, and all of them back to back, where they share the reader's steps and buffer.
    std::string contents;
    std::vector<std::string> expected;
    for (auto const& [line, command] : CASES) {
        EXPECT_EQ(read_lines(line), (std::vector<std::string> { command, END })) << printable(line);
        contents += line.ends_with('\n') ? line : line + "\n";
        expected.push_back(command);
    }
    expected.push_back(END);
    EXPECT_EQ(read_lines(contents), expected);
}

TEST(ReadLine, GivesTheSameResultWhereverALineIsCut)
{
    for (auto const& [line, command] : CASES) {
        if (line.size() > 100)
            continue;
        for (std::size_t cut = 1; cut < line.size(); ++cut) {
            EXPECT_EQ(read_lines_in_pieces(cut_at(line, { cut })), (std::vector<std::string> { command, END }))
                << printable(line) << " cut at " << cut;
        }
    }
}

std::vector<std::string> const INVALID_LINES = {
    "\xFF",
    "\x80", // a continuation byte with no lead
    "\xC0\x80", // NUL in an overlong form
    "\xE0\x80\xAF", // '/' in an overlong form
    "\xED\xA0\x80", // the surrogate U+D800
    "\xF4\x90\x80\x80", // U+110000
    "\xF8\x88\x80\x80\x80", // a five-byte form
    "start\xC3", // cut off at the end of the line
    "\xC3(", // a lead byte without its continuation
    "pig \xE2\x82\n",
    "\xEF\xAC", // LATIN SMALL LIGATURE ST cut off
    std::string(1000, ' ') + "\xFE" + std::string(1000, ' '),
};

TEST(ReadLine, RejectsInvalidUtf8)
{
    // Alone, before other lines, and cut in two at each of its first places: the line is reported
    // and nothing past it is read.
    for (auto const& line : INVALID_LINES) {
        std::string const followed = line + (line.ends_with('\n') ? "" : "\n") + "pig\n";
        for (auto const& contents : { line, followed }) {
            EXPECT_EQ(read_lines(contents), std::vector<std::string> { INVALID }) << printable(contents);
            for (std::size_t cut = 1; cut <= std::min<std::size_t>(contents.size() - 1, 12); ++cut) {
                EXPECT_EQ(read_lines_in_pieces(cut_at(contents, { cut })), std::vector<std::string> { INVALID })
                    << printable(contents) << " cut at " << cut;
            }
        }
    }
}

TEST(ReadLine, RejectsInvalidUtf8AnywhereInTheLine)
{
    // Every place in and around the first bytes, in a line settled as no word by its first
    // byte and in one that could still be a word.
    for (char const filler : { 'x', ' ' }) {
        for (std::size_t place = 0; place < 2 * SPAN + 12; ++place) {
            std::string line = std::string(2 * SPAN + 12, filler) + "\n";
            line[place] = '\xFF';
            EXPECT_EQ(read_lines(line), std::vector<std::string> { INVALID }) << "at " << place;
            for (std::size_t cut = 1; cut < line.size(); cut += 7) {
                EXPECT_EQ(read_lines_in_pieces(cut_at(line, { cut })), std::vector<std::string> { INVALID })
                    << "at " << place << " cut at " << cut;
            }
        }
    }
}

TEST(ReadLine, ReportsInvalidUtf8AtTheLineThatHoldsIt)
{
    // Lines of four bytes share the reader's steps: an invalid byte in one leaves the lines before it whole,
    // wherever it falls, and one in place of a line feed joins two lines into the one reported.
    std::string lines;
    while (lines.size() < 2 * SPAN + 12)
        lines += "pig\n";
    for (std::size_t place = 0; place < lines.size(); ++place) {
        std::string contents = lines;
        contents[place] = '\xFF';
        std::vector<std::string> expected(place / 4, "PIG");
        expected.push_back(INVALID);
        EXPECT_EQ(read_lines(contents), expected) << "at " << place;
    }
}

TEST(ReadLine, TakesACharacterWholeWhereverItFalls)
{
    // A character of two to four bytes at every place of the first bytes, so that it straddles the
    // ends of the reader's steps, with few bytes after it; after white space, in a line that can still be a word,
    // and after characters that settle the line as no word. Each line is alone in its input, so its
    // first byte is the first of a step.
    struct Character {
        std::string bytes;
        std::string rest;
        std::string expected;
    };
    std::vector<Character> const characters = {
        { "\u0085", "pig", "PIG" }, // NEXT LINE
        { "\u017F", "ettings", "SETTINGS" }, // LATIN SMALL LETTER LONG S
        { "\uFB06", "art", "START" }, // LATIN SMALL LIGATURE ST
        { "\u2029", "pig", "PIG" }, // PARAGRAPH SEPARATOR
        { "\u65E5", "ab", NO_WORD }, // a CJK ideograph
        { "\U0001F600", "ab", NO_WORD }, // an emoji
    };
    for (auto const& [bytes, rest, expected] : characters) {
        for (std::size_t place = 0; place < 2 * SPAN + 8; ++place) {
            std::string settled;
            for (std::size_t i = 0; i < place / 2; ++i)
                settled += "\u00E9"; // LATIN SMALL LETTER E WITH ACUTE
            settled += std::string(place % 2, ' ');
            std::vector<std::pair<std::string, std::string>> const lines = {
                { std::string(place, ' ') + bytes + rest, expected },
                { settled + bytes + rest, place < 2 ? expected : NO_WORD },
            };
            for (auto const& [line, command] : lines) {
                EXPECT_EQ(read_lines(line), (std::vector<std::string> { command, END })) << bytes << " at " << place;
                EXPECT_EQ(read_lines(line + "\n"), (std::vector<std::string> { command, END }))
                    << bytes << " at " << place << ", then a line feed";
            }
        }
    }
}

TEST(ReadLine, ReturnsTheErrorOfAFailedReadWithoutStopping)
{
    ScopedFd const directory(::open("/", O_RDONLY | O_DIRECTORY));
    auto const input = line_reading::input_on(directory.fd);
    Command command;
    EXPECT_EQ(console::read_line(*input, command), EISDIR);
}

using ReadLineDeathTest = ::testing::Test;

TEST_F(ReadLineDeathTest, ReturnsInvalidUtf8WithoutWaitingForTheRestOfTheLine)
{
    // The rest of the line never comes; a reader that waited for it would be stopped by the alarm.
    for (std::string const& piece :
        std::vector<std::string> { "pig \xFF", "start\xF5", "\xE2\x82(", std::string(200, ' ') + "\xC0" }) {
        EXPECT_EXIT(
            {
                int ends[2];
                if (::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, ends) != 0
                    || ::write(ends[1], piece.data(), piece.size()) != static_cast<ssize_t>(piece.size()))
                    std::_Exit(2);
                ::alarm(10);
                Command command;
                std::_Exit(
                    console::read_line(*line_reading::input_on(ends[0]), command) == console::INVALID_UTF8 ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "")
            << printable(piece);
    }
}

TEST(ReadLine, RejectsInvalidUtf8AsTheTableOfWellFormedSequencesSays)
{
    // Each line around each form, alone, after a line that puts it at its own offset into the
    // reader's steps of eight bytes; the tests' own check, held to ICU, says which are valid.
    std::size_t index = 0;
    std::size_t mismatches = 0;
    for (auto const& form : line_reading::forms_to_validate()) {
        for (auto const& [line, form_at] : line_reading::lines_around(form, 3)) {
            std::string const before = std::string(index++ % 9, 'x') + "\n";
            bool const valid = line_reading::is_valid_utf8(line);
            auto const read = read_lines(before + line);
            bool const read_as_valid = read.size() == 3 && read[1] == NO_WORD && read[2] == END;
            if (read_as_valid != valid && ++mismatches <= 20)
                ADD_FAILURE() << printable(line) << (valid ? " is" : " is not") << " valid, after " << before.size()
                              << " bytes";
        }
    }
    EXPECT_EQ(mismatches, 0U);
}

}
