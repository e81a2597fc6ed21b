#include "console/normalize.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using console::Command;
using console::LineScan;

struct Case {
    std::string line;
    // The command's letters; a line that is no word has none.
    std::string expected;
    bool no_word = false;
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

std::vector<Case> const CASES = {
    { "start\n", "START" },
    { "start\r\n", "START" },
    { "StArT", "START" },
    { "\tStart \u00A0\n", "START" }, // NO-BREAK SPACE
    { WHITE_SPACE_IN_A_LINE + "pig" + WHITE_SPACE_IN_A_LINE + "\n", "PIG" },
    { "\u017Ftart\n", "START" }, // LATIN SMALL LETTER LONG S
    { "\uFB06art\n", "START" }, // LATIN SMALL LIGATURE ST
    { "\uFB05ar\uFB06\n", "STARST" }, // LATIN SMALL LIGATURE LONG S T, LATIN SMALL LIGATURE ST
    { "p\u0131g\n", "PIG" }, // LATIN SMALL LETTER DOTLESS I
    { "\u00DFe\u00DF", "SSESS" }, // LATIN SMALL LETTER SHARP S
    { "settin\u00DF", "SETTINSS" }, // LATIN SMALL LETTER SHARP S as the last two of eight letters
    { "settings\u00DF", "", true }, // ... and as the ninth and tenth
    { "i", "I" }, // no Turkish dotted capital I: the root locale has no language rules
    { "", "" },
    { "\n", "" },
    { "    \r\n", "" },
    { WHITE_SPACE_IN_A_LINE + "\n", "" },
    { "pig\nstart\n", "PIG" }, // a line ends at its line feed
    { std::string(100'000, ' ') + "settings" + std::string(100'000, '\t') + "\n", "SETTINGS" },
    // Lines that are no word: white space inside, other characters, more letters than any word.
    { "st art\n", "", true },
    { "start\rpig\n", "", true },
    { "\u0149", "", true }, // LATIN SMALL LETTER N PRECEDED BY APOSTROPHE, upper case \u02BCN
    { "\u0131\u0307", "", true }, // LATIN SMALL LETTER DOTLESS I, COMBINING DOT ABOVE
    { "\uFEFFstart", "", true }, // ZERO WIDTH NO-BREAK SPACE (byte-order mark), not white space
    { "\u200Bpig\u200B", "", true }, // ZERO WIDTH SPACE
    { "\u180Epig", "", true }, // MONGOLIAN VOWEL SEPARATOR
    { "\x1Cpig", "", true }, // an information separator
    { std::string("\0pig", 4), "", true },
    { "\u00E0", "", true }, // LATIN SMALL LETTER A WITH GRAVE, whose bytes are all in listed characters
    { "\u2000\u200B", "", true }, // EN QUAD, then ZERO WIDTH SPACE, which shares its first two bytes
    { "settingss", "", true },
    { std::string(100'000, 'x') + "\n", "", true },
};

std::vector<std::string> const INVALID = {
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

// Offers `line` in two pieces cut at `cut`, as the reader does when a line straddles two reads. The
// second piece lies in a buffer of its own, after bytes that are no part of the line and would
// make it invalid if the scan looked back at them rather than at what it kept of the first.
std::optional<Command> normalize_in_two_pieces(std::string_view line, std::size_t cut)
{
    // The reader ends a line at its line feed before offering it.
    line = line.substr(0, line.find('\n'));
    cut = std::min(cut, line.size());
    LineScan scan;
    Command command;
    if (!console::take_characters(scan, command, line.substr(0, cut)))
        return std::nullopt;
    std::string const elsewhere = "\xF0\xF0\xF0" + std::string(line.substr(cut));
    if (!console::take_characters(scan, command, std::string_view(elsewhere).substr(3)) || scan.cut_length != 0)
        return std::nullopt;
    return command;
}

TEST(Normalize, TrimsWhiteSpaceAndUpperCasesWordLetters)
{
    for (auto const& [line, expected, no_word] : CASES) {
        auto const command = console::normalize_line(line);
        ASSERT_TRUE(command) << line.substr(0, 40);
        EXPECT_EQ(command->no_word, no_word) << line.substr(0, 40);
        EXPECT_EQ(command->text(), expected) << line.substr(0, 40);
    }
}

TEST(Normalize, GivesTheSameResultWhereverALineIsCut)
{
    for (auto const& [line, expected, no_word] : CASES) {
        if (line.size() > 100)
            continue;
        for (std::size_t cut = 0; cut <= line.size(); ++cut) {
            auto const command = normalize_in_two_pieces(line, cut);
            ASSERT_TRUE(command) << line << " cut at " << cut;
            EXPECT_EQ(command->no_word, no_word) << line << " cut at " << cut;
            EXPECT_EQ(command->text(), expected) << line << " cut at " << cut;
        }
    }
}

TEST(Normalize, RejectsInvalidUtf8)
{
    for (auto const& line : INVALID) {
        EXPECT_FALSE(console::normalize_line(line)) << line;
        for (std::size_t cut = 0; cut <= std::min<std::size_t>(line.size(), 12); ++cut)
            EXPECT_FALSE(normalize_in_two_pieces(line, cut)) << line << " cut at " << cut;
    }
}

TEST(Normalize, RejectsInvalidUtf8AnywhereInTheLine)
{
    // Every place in and around the first sixteen-byte steps and eight-byte words, in a line settled
    // as no word by its first byte and in one that could still be a word.
    for (char const filler : { 'x', ' ' }) {
        for (std::size_t place = 0; place < 48; ++place) {
            std::string line = std::string(48, filler) + "\n";
            line[place] = '\xFF';
            EXPECT_FALSE(console::normalize_line(line)) << "at " << place;
            for (std::size_t cut = 0; cut <= line.size(); cut += 7)
                EXPECT_FALSE(normalize_in_two_pieces(line, cut)) << "at " << place << " cut at " << cut;
        }
    }
}

TEST(Normalize, TakesACharacterWholeWhereverItFallsInALongLine)
{
    // A line settled as no word by its first character is then checked sixteen bytes at a time,
    // so that a character may begin in one step and end after it, with only a few bytes to follow.
    for (std::string const character : { "\u00DF", "\u65E5", "\U0001F600" }) { // SHARP S, a CJK ideograph, an emoji
        for (std::size_t place = 0; place < 40; ++place) {
            std::string line;
            for (std::size_t i = 0; i < place / 2; ++i)
                line += "\u00E9"; // LATIN SMALL LETTER E WITH ACUTE
            line += std::string(place % 2, ' ') + character + "ab";
            auto const command = console::normalize_line(line);
            ASSERT_TRUE(command) << character << " at " << place;
            EXPECT_TRUE(command->no_word) << character << " at " << place;
        }
    }
}

Command command_of(std::string_view text, bool no_word)
{
    Command command;
    std::copy(text.begin(), text.end(), command.letters.begin());
    command.length = static_cast<std::uint8_t>(text.size());
    command.no_word = no_word;
    return command;
}

TEST(Normalize, ComparesWithMenuWordsByExactBytes)
{
    EXPECT_TRUE(command_of("PIG", false) == "PIG");
    EXPECT_FALSE(command_of("PIGS", false) == "PIG");
    EXPECT_FALSE(command_of("PI", false) == "PIG");
    EXPECT_FALSE(command_of("", true) == "");
    EXPECT_FALSE(command_of("PIG", true) == "PIG");
}

}
