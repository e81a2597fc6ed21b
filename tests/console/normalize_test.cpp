#include "console/normalize.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using console::CharacterCache;
using console::Command;
using console::LineEnd;
using console::LineScan;

struct Case {
    std::string line;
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

std::vector<Case> const CASES = {
    { "start\n", "START" },
    { "start\r\n", "START" },
    { "StArT", "START" },
    { "\tStart \u00A0\n", "START" }, // NO-BREAK SPACE
    { WHITE_SPACE_IN_A_LINE + "pig" + WHITE_SPACE_IN_A_LINE + "\n", "PIG" },
    { "st art\n", "ST ART" },
    { "start\rpig\n", "START\rPIG" },
    { "\u017Ftart\n", "START" }, // LATIN SMALL LETTER LONG S
    { "\uFB06art\n", "START" }, // LATIN SMALL LIGATURE ST
    { "p\u0131g\n", "PIG" }, // LATIN SMALL LETTER DOTLESS I
    { "\u00DF", "SS" }, // LATIN SMALL LETTER SHARP S
    { "\u0149", "\u02BCN" }, // LATIN SMALL LETTER N PRECEDED BY APOSTROPHE
    { "\u01F0", "J\u030C" }, // LATIN SMALL LETTER J WITH CARON
    { "i", "I" }, // no Turkish dotted capital I: the root locale has no language rules
    { "\uFEFFstart", "\uFEFFSTART" }, // ZERO WIDTH NO-BREAK SPACE (byte-order mark)
    { "\u200Bpig\u200B", "\u200BPIG\u200B" }, // ZERO WIDTH SPACE
    { "\u180Epig", "\u180EPIG" }, // MONGOLIAN VOWEL SEPARATOR
    { "\x1C\x1D\x1E\x1Fpig", "\x1C\x1D\x1E\x1FPIG" }, // information separators
    { std::string("\0pig", 4), std::string("\0PIG", 4) },
    { "", "" },
    { "\n", "" },
    { "    \r\n", "" },
    { WHITE_SPACE_IN_A_LINE + "\n", "" },
    { "pig\nstart\n", "PIG" }, // a line ends at its line feed
    { std::string(100'000, ' ') + "settings" + std::string(100'000, '\t') + "\n", "SETTINGS" },
    // The longest trimmed line that is still upper-cased.
    { " " + std::string(console::LONGEST_MATCHABLE_LINE_BYTES, 'a') + " \n",
        std::string(console::LONGEST_MATCHABLE_LINE_BYTES, 'A') },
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
    std::string(1000, ' ') + "\xFE" + std::string(1000, ' '),
};

// Offers `line` in two pieces cut at `cut`, as the reader does when a line straddles two reads.
std::optional<Command> normalize_in_two_pieces(std::string_view line, std::size_t cut, CharacterCache& cache)
{
    LineScan scan;
    Command command;
    auto const taken = console::scan_line(scan, command, cache, line.substr(0, cut), LineEnd::Later);
    if (!taken)
        return std::nullopt;
    // A line feed in the first piece ends the line there.
    if (!scan.complete) {
        EXPECT_GE(*taken + 3, cut) << "at most a cut-off character is left over";
        if (!console::scan_line(scan, command, cache, line.substr(*taken), LineEnd::Here))
            return std::nullopt;
    }
    return command;
}

TEST(Normalize, TrimsWhiteSpaceAndUpperCasesInFull)
{
    // Twice through the same cache: once asking ICU, once from what it answered.
    CharacterCache cache;
    for (int pass = 0; pass < 2; ++pass) {
        for (auto const& [line, expected] : CASES) {
            auto const command = console::normalize_line(line, cache);
            ASSERT_TRUE(command) << line;
            EXPECT_FALSE(command->too_long) << line;
            EXPECT_EQ(command->text(), expected) << line;
        }
    }
}

TEST(Normalize, GivesTheSameResultWhereverALineIsCut)
{
    CharacterCache cache;
    for (auto const& [line, expected] : CASES) {
        if (line.size() > 100)
            continue;
        for (std::size_t cut = 0; cut <= line.size(); ++cut) {
            auto const command = normalize_in_two_pieces(line, cut, cache);
            ASSERT_TRUE(command) << line << " cut at " << cut;
            EXPECT_EQ(command->text(), expected) << line << " cut at " << cut;
        }
    }
}

TEST(Normalize, RejectsInvalidUtf8)
{
    CharacterCache cache;
    for (auto const& line : INVALID) {
        EXPECT_FALSE(console::normalize_line(line, cache)) << line;
        for (std::size_t cut = 0; cut <= std::min<std::size_t>(line.size(), 12); ++cut)
            EXPECT_FALSE(normalize_in_two_pieces(line, cut, cache)) << line << " cut at " << cut;
    }
}

TEST(Normalize, RecognisesALineTooLongForAnyCommandWithoutKeepingIt)
{
    static_assert(
        sizeof(Command::room) == console::HEADROOM_BYTES + console::LONGEST_UPPER_CASE_BYTES + console::SCRATCH_BYTES,
        "a command keeps no more of a line than could match");
    CharacterCache cache;
    std::vector<std::string> const too_long = {
        std::string(console::LONGEST_MATCHABLE_LINE_BYTES + 1, 'a'),
        "s" + std::string(40, ' ') + "ettings", // white space inside the line counts
        std::string(1'000'000, 'x'),
    };
    for (auto const& line : too_long) {
        LineScan scan;
        Command command;
        ASSERT_EQ(console::scan_line(scan, command, cache, line, LineEnd::Here), line.size());
        EXPECT_TRUE(command.too_long) << line.substr(0, 50);
        EXPECT_FALSE(command == "") << "a line too long for any command equals no word at all";
    }
}

Command command_of(std::string_view text, bool too_long)
{
    Command command;
    std::copy(text.begin(), text.end(), command.room.begin() + console::HEADROOM_BYTES);
    command.length = static_cast<std::uint8_t>(text.size());
    command.too_long = too_long;
    return command;
}

TEST(Normalize, ComparesWithMenuWordsByExactBytes)
{
    EXPECT_TRUE(command_of("PIG", false) == "PIG");
    EXPECT_FALSE(command_of("PIG ", false) == "PIG");
    EXPECT_FALSE(command_of("PI", false) == "PIG");
    EXPECT_FALSE(command_of("", true) == "");
    EXPECT_FALSE(command_of("PIG", true) == "PIG");
}

}
