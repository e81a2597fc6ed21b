#include "console/read_command.h"

#include "console/line_reading.h"
#include "console/word_characters.h"
#include "testing/memory_file.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using console::BLOCK_BYTES;
using console::Command;
using console::LOOK_BACK;
using line_reading::cut_at;
using line_reading::read_lines;
using line_reading::read_lines_in_pieces;
using testing_support::ScopedFd;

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
    // Each line alone, and all of them back to back, where they share blocks and buffers.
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
    // Every place in and around the first two blocks, in a line settled as no word by its first
    // byte and in one that could still be a word.
    for (char const filler : { 'x', ' ' }) {
        for (std::size_t place = 0; place < 2 * BLOCK_BYTES + 12; ++place) {
            std::string line = std::string(2 * BLOCK_BYTES + 12, filler) + "\n";
            line[place] = '\xFF';
            EXPECT_EQ(read_lines(line), std::vector<std::string> { INVALID }) << "at " << place;
            for (std::size_t cut = 1; cut < line.size(); cut += 7) {
                EXPECT_EQ(read_lines_in_pieces(cut_at(line, { cut })), std::vector<std::string> { INVALID })
                    << "at " << place << " cut at " << cut;
            }
        }
    }
}

// What read_lines gives, through read_line asked only for the lines `asked`.
std::vector<std::string> read_words(std::string_view contents, console::Lines asked)
{
    ScopedFd const file(testing_support::memory_file(contents));
    auto const input = line_reading::input_on(file.fd);
    std::vector<std::string> words;
    while (true) {
        Command command;
        int const result = console::read_line(*input, command, asked);
        words.push_back(line_reading::describe(result, command));
        if (result != 0)
            return words;
    }
}

TEST(ReadLine, PassesOverExactlyTheLinesThatAreNoMenuWordWhenAskedFor)
{
    std::vector<std::string> contents;
    std::string cases;
    for (auto const& [line, command] : CASES)
        cases += line.ends_with('\n') ? line : line + "\n";
    contents.push_back(cases);
    // Runs of lines that are no word, each settled by its own kind of byte or by its letters, then
    // a word: the word at every offset into a block, and lines that run through blocks.
    std::string const no_words[] = { "xy\n", "\u00E9\u00E9\n", "st art\n", std::string(70, 'q') + "\n" };
    for (std::size_t count = 0; count < 90; ++count) {
        std::string run;
        for (std::size_t line = 0; line < count; ++line)
            run += no_words[line % (count % 4 == 0 ? 4 : 3)];
        contents.push_back(run + " pig\n" + run + "settings");
    }
    // An invalid byte in a line that is passed over, at every place in the first blocks.
    for (std::size_t place = 0; place < 2 * BLOCK_BYTES; ++place) {
        std::string line = std::string(2 * BLOCK_BYTES, 'x') + "\n";
        line[place] = '\xFF';
        contents.push_back("pig\nxy\n" + line + "start\n");
    }
    // Every word, and the main menu's, which passes over PIG as well.
    for (bool const pig : { true, false }) {
        console::Lines const asked
            = pig ? console::only({ "START", "SETTINGS", "PIG" }) : console::only({ "START", "SETTINGS" });
        for (auto const& content : contents) {
            std::vector<std::string> words = read_lines(content);
            std::erase_if(words, [pig](std::string const& line) {
                if (line.starts_with('('))
                    return line == NO_WORD;
                return std::find(console::MENU_WORDS.begin(), console::MENU_WORDS.end(), line)
                    == console::MENU_WORDS.end()
                    || (line == "PIG" && !pig);
            });
            EXPECT_EQ(read_words(content, asked), words) << printable(content) << (pig ? "" : ", not asked for PIG");
        }
    }
}

TEST(ReadLine, ReportsInvalidUtf8AtTheLineThatHoldsIt)
{
    // Lines of four bytes share blocks: an invalid byte in one leaves the lines before it whole,
    // wherever it falls, and one in place of a line feed joins two lines into the one reported.
    std::string lines;
    while (lines.size() < 2 * BLOCK_BYTES + 12)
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
    // A character of two to four bytes at every place of the first blocks, so that it straddles
    // their ends, with few bytes after it; after white space, in a line that can still be a word,
    // and after characters that settle the line as no word. Each line is alone in its input, so its
    // first byte is the first of a block.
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
        for (std::size_t place = 0; place < 2 * BLOCK_BYTES + 8; ++place) {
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
        std::vector<std::string> { "pig \xFF", "\xE2\x82(", std::string(200, ' ') + "\xC0" }) {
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

// Each instruction set that this build and this processor have makes the masks in every test of
// them.
class Classify : public ::testing::TestWithParam<console::Instructions> {
protected:
    console::Block classify_one(char const* bytes) const
    {
        console::Block block;
        console::RunsOn runs_on;
        console::classifier(GetParam())(bytes, 1, &block, runs_on);
        return block;
    }
};

std::vector<console::Instructions> instructions_at_hand()
{
    std::vector<console::Instructions> at_hand;
    for (auto const instructions : { console::Instructions::portable, console::Instructions::ssse3,
             console::Instructions::avx2, console::Instructions::avx512bw }) {
        if (console::classifier(instructions) != nullptr)
            at_hand.push_back(instructions);
    }
    return at_hand;
}

std::string name_of(::testing::TestParamInfo<console::Instructions> const& set)
{
    return std::array<char const*, 4> { "portable", "ssse3", "avx2", "avx512bw" }.at(
        static_cast<std::size_t>(set.param));
}

INSTANTIATE_TEST_SUITE_P(EachInstructionSet, Classify, ::testing::ValuesIn(instructions_at_hand()), name_of);

// Bytes placed so that the block classified begins at `offset` into them, with LOOK_BACK zero
// bytes before them and zero bytes after them to the end of the last block.
struct Blocks {
    std::vector<char> bytes;
    std::size_t offset = 0;
    std::size_t text_bytes = 0;

    Blocks(std::string_view text, std::size_t offset_in_block)
        : bytes(LOOK_BACK + offset_in_block + text.size() + BLOCK_BYTES, '\0')
        , offset(offset_in_block)
        , text_bytes(text.size())
    {
        std::copy(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(LOOK_BACK + offset));
    }

    // The masks of every block over the text, joined: bit i of mask j is byte 64 j + i of the
    // text, after `offset` bytes before it.
    std::vector<console::Block> classified(console::Instructions instructions) const
    {
        std::vector<console::Block> blocks((offset + text_bytes + BLOCK_BYTES - 1) / BLOCK_BYTES);
        console::RunsOn runs_on;
        console::classifier(instructions)(bytes.data() + LOOK_BACK, blocks.size(), blocks.data(), runs_on);
        return blocks;
    }
};

// Whether bit `at` of the joined masks is set.
bool bit(std::vector<console::Block> const& blocks, std::uint64_t console::Block::*mask, std::size_t at)
{
    return ((blocks[at / BLOCK_BYTES].*mask >> (at % BLOCK_BYTES)) & 1U) != 0;
}

// Lines placed one after another after a line feed, so that whatever the block holds before the
// first of them ends there, and which of their line feeds end a line that may be a word.
struct MarkedLines {
    struct Line {
        std::string text;
        std::size_t line_feed;
        bool maybe_word;
    };
    std::string text = "\n";
    std::vector<Line> lines;

    void add(std::string const& line, bool maybe_word)
    {
        text += line;
        lines.push_back({ line, text.size(), maybe_word });
        text += '\n';
    }

    void expect_marked(console::Instructions instructions) const
    {
        for (std::size_t offset = 0; offset < BLOCK_BYTES; ++offset) {
            auto const blocks = Blocks(text, offset).classified(instructions);
            for (auto const& line : lines) {
                EXPECT_EQ(bit(blocks, &console::Block::maybe_words, offset + line.line_feed), line.maybe_word)
                    << testing::PrintToString(line.text) << " at offset " << offset;
            }
            for (std::size_t at = 0; at < text.size(); ++at) {
                EXPECT_EQ(bit(blocks, &console::Block::line_feeds, offset + at), text[at] == '\n')
                    << "byte " << at << " at offset " << offset;
                EXPECT_FALSE(bit(blocks, &console::Block::invalid, offset + at))
                    << "byte " << at << " at offset " << offset;
            }
        }
    }
};

TEST_P(Classify, TakesEveryListedCharacterAsOneThatMayStandInAWord)
{
    // Each listed character beside a key letter, beginning at every byte of a block: the masks are
    // made a vector step at a time, and each lane must give its own byte's bits.
    MarkedLines lines;
    for (char32_t const code_point : console::WHITE_SPACE) {
        if (code_point != U'\n')
            lines.add(line_reading::encode_utf8(code_point) + "g", true);
    }
    for (auto const& letter : console::WORD_LETTERS)
        lines.add(line_reading::encode_utf8(letter.code_point) + "g", true);
    // Alone, each character whose upper case holds a key letter: every word holds one.
    for (auto const& letter : console::WORD_LETTERS) {
        if (letter.upper_case.find_first_of(console::KEY_LETTERS) != std::string_view::npos)
            lines.add(line_reading::encode_utf8(letter.code_point), true);
    }
    lines.expect_marked(GetParam());
}

TEST(KeyLetters, AreHeldByEveryWord)
{
    for (auto const word : console::MENU_WORDS)
        EXPECT_NE(word.find_first_of(console::KEY_LETTERS), std::string_view::npos) << word;
}

TEST_P(Classify, MarksTheLinesThatMayBeWordsAcrossBlocks)
{
    MarkedLines lines;
    std::size_t outside = 0;
    for (char byte = '0'; byte <= 'z'; ++byte) {
        bool const letter_or_digit = std::isalnum(static_cast<unsigned char>(byte)) != 0;
        bool const in_a_word = std::any_of(console::WORD_LETTERS.begin(), console::WORD_LETTERS.end(),
            [byte](auto const& letter) { return letter.code_point == static_cast<char32_t>(byte); });
        if (letter_or_digit)
            lines.add(std::string("g") + byte, in_a_word);
        outside += letter_or_digit && !in_a_word ? 1 : 0;
    }
    ASSERT_EQ(outside, 10U + 2 * (26 - 9));
    // Characters with a byte that no listed character has, beside the words' letters.
    for (std::string const line : { "\u0434", "p\u65E5", "\u2010s", "s\u200B", "\U0001F3B2s" })
        lines.add(line, false);
    // White space alone, and letters of no key letter, such as those of SET.
    for (std::string const line : { "", " \t\r", "\u2003set\u2003" })
        lines.add(line, false);
    // Letters and white space that are no word, which only the automaton tells.
    lines.add("sett ings \u00DF", true);
    // A line's other byte or key letter carries through every block after it to its line feed.
    lines.add(std::string(200, ' ') + "pig" + std::string(200, ' '), true);
    lines.add("x" + std::string(200, 'g'), false);
    lines.add(std::string(200, 'g') + "x", false);
    lines.add("x" + std::string(200, ' ') + "pig", false);
    lines.expect_marked(GetParam());
}

TEST_P(Classify, CarriesWhatALineHoldsFromBlockToBlock)
{
    // Two blocks of white space with a line feed at byte 100: what the line that runs into them
    // holds, the bytes at byte 10 and byte 110, whether the line feed ends a line that may be a
    // word, and what the line that runs out of them holds.
    struct CarryCase {
        console::RunsOn in;
        std::string_view first;
        std::string_view last;
        bool maybe_word;
        console::RunsOn out;
    };
    for (auto const& [in, first, last, maybe_word, out] : std::initializer_list<CarryCase> {
             { { .other = false, .key = false }, "", "", false, {} },
             { { .other = false, .key = true }, "", "", true, {} },
             { { .other = true, .key = true }, "", "", false, {} },
             { { .other = false, .key = false }, "g", "", true, {} },
             { { .other = false, .key = false }, "s", "", false, {} },
             { { .other = false, .key = true }, "x", "", false, {} },
             { { .other = false, .key = false }, "", "g", false, { .other = false, .key = true } },
             { { .other = true, .key = false }, "", "x", false, { .other = true, .key = false } },
             { { .other = false, .key = false }, "pig", "\u00DFg", true, { .other = false, .key = true } },
         }) {
        std::string text(LOOK_BACK + 2 * BLOCK_BYTES, ' ');
        text.replace(LOOK_BACK + 10, first.size(), first);
        text[LOOK_BACK + 100] = '\n';
        text.replace(LOOK_BACK + 110, last.size(), last);
        std::array<console::Block, 2> blocks;
        console::RunsOn runs_on = in;
        console::classifier(GetParam())(text.data() + LOOK_BACK, 2, blocks.data(), runs_on);
        std::string const what = testing::PrintToString(std::string(first) + "|" + std::string(last));
        EXPECT_EQ(blocks[0].maybe_words, 0U) << what;
        EXPECT_EQ(blocks[1].maybe_words, maybe_word ? std::uint64_t { 1 } << (100 - BLOCK_BYTES) : 0U) << what;
        EXPECT_EQ(runs_on.other, out.other) << what;
        EXPECT_EQ(runs_on.key, out.key) << what;
    }
}

// Every byte value, to be placed at every lane: 256 bytes, four blocks.
std::string every_byte_value()
{
    std::string every_byte;
    for (int byte = 0; byte <= 0xFF; ++byte)
        every_byte += static_cast<char>(byte);
    return every_byte;
}

TEST_P(Classify, MarksOnlyTheLineFeedAmongAllBytes)
{
    std::string const every_byte = every_byte_value();
    for (std::size_t offset = 0; offset < BLOCK_BYTES; ++offset) {
        auto const blocks = Blocks(every_byte, offset).classified(GetParam());
        for (std::size_t at = 0; at < every_byte.size(); ++at)
            EXPECT_EQ(bit(blocks, &console::Block::line_feeds, offset + at), at == '\n')
                << at << " at offset " << offset;
    }
}

// Whether any of the `count` bits from bit `from` of the joined masks is set.
bool any_bit(std::vector<std::uint64_t> const& masks, std::size_t from, std::size_t count)
{
    while (count != 0) {
        std::size_t const shift = from % BLOCK_BYTES;
        std::size_t const taken = std::min(count, BLOCK_BYTES - shift);
        std::uint64_t const bits = masks[from / BLOCK_BYTES] >> shift;
        if ((taken == BLOCK_BYTES ? bits : bits & ((std::uint64_t { 1 } << taken) - 1)) != 0)
            return true;
        from += taken;
        count -= taken;
    }
    return false;
}

TEST_P(Classify, MarksInvalidUtf8AsTheTableOfWellFormedSequencesSaysAtEveryOffset)
{
    // The reader's validation in bulk: each line around each form, with its line feed, after
    // LOOK_BACK zero bytes that owe nothing and keep one line's fault out of the next, all one after
    // another; and all of it 64 times, one byte further into the first block each time, so that
    // every line begins at every offset into a block. A line is valid where none of its bytes is
    // marked invalid. Since a byte is checked against the LOOK_BACK bytes before it, as many after
    // a form show whether it is taken as ended.
    struct Placed {
        std::size_t at;
        std::size_t size;
        bool valid;
    };
    // Room for a block's worth of offset, and for the first block's look-back.
    std::string joined(LOOK_BACK + BLOCK_BYTES, '\0');
    std::vector<Placed> placed;
    std::vector<std::string> lines;
    for (auto const& form : line_reading::forms_to_validate()) {
        for (auto const& [line, form_at] : line_reading::lines_around(form, LOOK_BACK)) {
            joined.append(LOOK_BACK, '\0');
            placed.push_back({ joined.size(), line.size(), line_reading::is_valid_utf8(line) });
            lines.push_back(line);
            joined += line;
        }
    }
    joined.append(BLOCK_BYTES, '\0');
    ASSERT_TRUE(std::any_of(placed.begin(), placed.end(), std::mem_fn(&Placed::valid)));
    ASSERT_FALSE(std::all_of(placed.begin(), placed.end(), std::mem_fn(&Placed::valid)));

    std::vector<std::uint64_t> invalid;
    std::size_t mismatches = 0;
    for (std::size_t offset = 0; offset < BLOCK_BYTES; ++offset) {
        // The first block begins `offset` zero bytes before the first line's look-back.
        std::size_t const first = LOOK_BACK + BLOCK_BYTES - offset;
        invalid.clear();
        for (std::size_t block = first; block + BLOCK_BYTES <= joined.size(); block += BLOCK_BYTES)
            invalid.push_back(classify_one(joined.data() + block).invalid);
        for (std::size_t line = 0; line < placed.size(); ++line) {
            auto const [at, size, valid] = placed[line];
            if (any_bit(invalid, at - first, size) == valid && ++mismatches <= 20)
                ADD_FAILURE() << testing::PrintToString(lines[line]) << (valid ? " is" : " is not")
                              << " valid, at offset " << (at - first) % BLOCK_BYTES;
        }
    }
    EXPECT_EQ(mismatches, 0U);
}

TEST(Command, ComparesWithMenuWordsByExactBytes)
{
    EXPECT_TRUE(Command { "PIG" } == "PIG");
    EXPECT_FALSE(Command { "PIG" } == "PI");
    EXPECT_FALSE(Command { "PIG" } == "PIGS");
    // A line that is no word equals no word, not even an empty one.
    EXPECT_FALSE(Command {} == "");
}

}
