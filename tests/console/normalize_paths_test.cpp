// The normalisation has quick ways for the usual characters (ASCII without ICU, the rest from a
// cache of what ICU answered) and for lines too long to be a menu word. These tests hold the
// whole-line and piece-by-piece ways to the same answers, and the shortcuts' premises to the
// Unicode data.

#include "console/normalize.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <vector>

namespace {

using console::CharacterCache;
using console::Command;
using console::LineEnd;
using console::LineScan;

std::string encode(UChar32 code_point)
{
    std::string encoded;
    icu::UnicodeString(code_point).toUTF8String(encoded);
    return encoded;
}

std::string upper_case_with_icu(std::string const& text)
{
    std::string upper;
    icu::StringByteSink<std::string> sink(&upper);
    UErrorCode status = U_ZERO_ERROR;
    icu::CaseMap::utf8ToUpper("", 0, text, sink, nullptr, status);
    EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    return upper;
}

bool is_ascii(std::string const& text)
{
    for (char const byte : text) {
        if (static_cast<unsigned char>(byte) >= 0x80)
            return false;
    }
    return true;
}

// Whether ICU's strict decoder takes `bytes` for UTF-8.
bool is_valid_for_icu(std::string const& bytes)
{
    std::u16string text(bytes.size() + 1, u'\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8(text.data(), static_cast<int32_t>(text.size()), &length, bytes.data(),
        static_cast<int32_t>(bytes.size()), &status);
    return U_SUCCESS(status);
}

// The general way: the line offered one byte at a time, as a stream that arrives slowly would.
std::optional<Command> normalize_in_pieces(std::string_view line, CharacterCache& cache)
{
    LineScan scan;
    Command command;
    std::string waiting;
    for (char const byte : line) {
        waiting += byte;
        auto const taken = console::scan_line(scan, command, cache, waiting, LineEnd::Later);
        if (!taken)
            return std::nullopt;
        waiting.erase(0, *taken);
        if (scan.complete)
            break;
    }
    if (!scan.complete && !console::scan_line(scan, command, cache, waiting, LineEnd::Here))
        return std::nullopt;
    return command;
}

std::string repeat(std::string_view text, std::size_t count)
{
    std::string repeated;
    for (std::size_t i = 0; i < count; ++i)
        repeated += text;
    return repeated;
}

TEST(NormalizeBound, UpperCasesStayWithinTheBytesSetAsideForThem)
{
    // Two bounds, each the least that holds, so some character reaches it: the bytes a character
    // takes for each byte of an ASCII upper case, and the bytes of upper case for each byte of
    // any character.
    std::size_t most_bytes_per_ascii_byte_reached = 0;
    std::size_t most_upper_case_bytes_per_byte_reached = 0;
    for (UChar32 code_point = 0; code_point <= 0x10FFFF; ++code_point) {
        bool const surrogate = code_point >= 0xD800 && code_point <= 0xDFFF;
        if (surrogate)
            continue;
        std::string const encoded = encode(code_point);
        std::string const upper = upper_case_with_icu(encoded);
        ASSERT_FALSE(upper.empty()) << "U+" << std::hex << code_point;
        ASSERT_LE(upper.size(), console::MOST_UPPER_CASE_BYTES_PER_BYTE * encoded.size())
            << "U+" << std::hex << code_point;
        if (upper.size() == console::MOST_UPPER_CASE_BYTES_PER_BYTE * encoded.size())
            most_upper_case_bytes_per_byte_reached = console::MOST_UPPER_CASE_BYTES_PER_BYTE;
        if (!is_ascii(upper))
            continue;
        ASSERT_LE(encoded.size(), console::MOST_BYTES_PER_ASCII_UPPER_CASE_BYTE * upper.size())
            << "U+" << std::hex << code_point;
        if (encoded.size() == console::MOST_BYTES_PER_ASCII_UPPER_CASE_BYTE * upper.size())
            most_bytes_per_ascii_byte_reached = console::MOST_BYTES_PER_ASCII_UPPER_CASE_BYTE;
    }
    EXPECT_EQ(most_bytes_per_ascii_byte_reached, console::MOST_BYTES_PER_ASCII_UPPER_CASE_BYTE);
    EXPECT_EQ(most_upper_case_bytes_per_byte_reached, console::MOST_UPPER_CASE_BYTES_PER_BYTE);
    EXPECT_EQ(std::string_view("SETTINGS").size(), console::LONGEST_COMMAND_BYTES);
}

TEST(NormalizeAscii, EveryAsciiCharacterIsTrimmedAndUpperCasedAsIcuSays)
{
    CharacterCache cache;
    for (UChar32 code_point = 0; code_point < 0x80; ++code_point) {
        std::string const character = encode(code_point);
        // Alone, a white-space character is trimmed away; between two others it stays.
        std::string const upper = upper_case_with_icu(character);
        bool const white_space = u_hasBinaryProperty(code_point, UCHAR_WHITE_SPACE);
        // A line feed ends the line, and what follows it is the next line's.
        std::string const between = code_point == '\n' ? "<" : "<" + upper + ">";
        for (auto const& [line, expected_line] :
            { std::pair { character, white_space ? "" : upper }, std::pair { "<" + character + ">", between } }) {
            auto const whole = console::normalize_line(line, cache);
            ASSERT_TRUE(whole) << "U+" << std::hex << code_point;
            EXPECT_EQ(whole->text(), expected_line) << "U+" << std::hex << code_point;
            auto const pieces = normalize_in_pieces(line, cache);
            ASSERT_TRUE(pieces) << "U+" << std::hex << code_point;
            EXPECT_EQ(pieces->text(), expected_line) << "U+" << std::hex << code_point;
        }
    }
}

struct Case {
    std::string line;
    std::string text;
    bool too_long = false;
};

TEST(NormalizeLine, WholeLinesAndPiecesGiveTheSameCommand)
{
    std::string const sixteen_long_s = repeat("\u017F", 8); // LATIN SMALL LETTER LONG S
    Case const cases[] = {
        { "start\n", "START" }, { "start\r\n", "START" }, { "\tStart \u00A0\n", "START" }, // NO-BREAK SPACE
        { "st art", "ST ART" }, { "\u017Ftart", "START" }, // LATIN SMALL LETTER LONG S
        { "\uFB06art", "START" }, // LATIN SMALL LIGATURE ST
        { "p\u0131g", "PIG" }, // LATIN SMALL LETTER DOTLESS I
        { "\u0149", "\u02BCN" }, // LATIN SMALL LETTER N PRECEDED BY APOSTROPHE
        { "\u00DF", "SS" }, // LATIN SMALL LETTER SHARP S
        { "\uFEFFstart", "\uFEFFSTART" }, // ZERO WIDTH NO-BREAK SPACE, not white space
        { "\u3000settings\u2029\n", "SETTINGS" }, // IDEOGRAPHIC SPACE, PARAGRAPH SEPARATOR
        { "", "" }, { " \t\r\n", "" }, { "\u0085\u1680\u2000\u200A\u202F\u205F", "" }, // non-ASCII white space only
        // Both sides of the longest trimmed line that could still be a menu word.
        { sixteen_long_s + "\n", "SSSSSSSS" }, { " abcdefghijklmnop \n", "ABCDEFGHIJKLMNOP" },
        { " abcdefghijklmnopq \n", "", true }, { sixteen_long_s + "a", "", true },
        { "a" + repeat("\u3000", 5) + "b", "", true },
        { "a" + repeat("\u3000", 4) + "b", "A" + repeat("\u3000", 4) + "B" },
        // White space beyond the bound still trims.
        { "pig" + repeat(" ", 100) + "\n", "PIG" }, { repeat(" ", 100) + "pig\n", "PIG" },
        { "pig" + repeat("\u3000", 40) + "\n", "PIG" }, { "pig" + repeat(" ", 20) + "x\n", "", true },
        { repeat("a", 100'000) + "\n", "", true },
        { repeat("\u65E5\u672C\u8A9E", 1000) + "\n", "", true }, // CJK ideographs
        { repeat("ab\u00E9", 1000) + "\n", "", true }, // LATIN SMALL LETTER E WITH ACUTE
    };
    CharacterCache cache;
    for (auto const& [line, text, too_long] : cases) {
        for (auto const& command : { console::normalize_line(line, cache), normalize_in_pieces(line, cache) }) {
            ASSERT_TRUE(command) << line.substr(0, 40);
            EXPECT_EQ(command->text(), text) << line.substr(0, 40);
            EXPECT_EQ(command->too_long, too_long) << line.substr(0, 40);
        }
    }
}

TEST(NormalizeLine, InvalidUtf8IsRejectedAnywhereInTheLine)
{
    std::string const long_ascii = repeat("a", 40);
    std::string const rejected[] = {
        "\xFF",
        "start\xFF",
        long_ascii + "\xFF\n",
        long_ascii + "\xE2\x82\n", // cut off by the line feed
        long_ascii + "\xE2\x82", // cut off by the end of input
        long_ascii + "\xED\xA0\x80", // a surrogate
        long_ascii + "\xC0\xAF", // an overlong form
        long_ascii + "\xF4\x90\x80\x80", // past U+10FFFF
        repeat("\u65E5", 10) + "\x80", // a stray continuation byte
        "\u017F\xE2\x82",
    };
    CharacterCache cache;
    for (auto const& line : rejected) {
        EXPECT_FALSE(console::normalize_line(line, cache)) << line;
        EXPECT_FALSE(normalize_in_pieces(line, cache)) << line;
    }
    // Every place in and around the sixteen-byte steps that ASCII is checked in.
    for (std::size_t place = 0; place < 48; ++place) {
        std::string line = repeat("a", 48) + "\n";
        line[place] = '\xFF';
        EXPECT_FALSE(console::normalize_line(line, cache)) << "at " << place;
        EXPECT_FALSE(normalize_in_pieces(line, cache)) << "at " << place;
    }
}

TEST(NormalizeLine, LongLinesAreValidatedAsIcuDecodesThemAtEveryPlace)
{
    // Every byte outside ASCII with every byte after it, and every byte in the last place of a
    // three- and a four-byte character, made up with continuation bytes to the length the first
    // byte says.
    std::vector<std::string> forms;
    auto const add_form = [&forms](std::string form) {
        auto const lead = static_cast<std::uint8_t>(form[0]);
        std::size_t const length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        while (form.size() < length)
            form += '\x80';
        forms.push_back(form);
    };
    for (int lead = 0x80; lead <= 0xFF; ++lead) {
        for (int next = 0; next <= 0xFF; ++next)
            add_form({ static_cast<char>(lead), static_cast<char>(next) });
    }
    for (std::string const start : { "\xE1\x80", "\xF1\x80", "\xF1\x80\x80" }) {
        for (int last = 0; last <= 0xFF; ++last)
            add_form(start + static_cast<char>(last));
    }
    // Once a line is too long to be a menu word, the rest of it is only validated, in blocks of
    // sixteen bytes and then the last few bytes one by one: each form goes at every place of the
    // first two blocks and across their ends, at the end of the line and inside it.
    std::string const too_long_for_a_command = repeat("\u00E9", 9); // LATIN SMALL LETTER E WITH ACUTE
    CharacterCache cache;
    for (auto const& form : forms) {
        bool const valid = is_valid_for_icu(form);
        for (std::size_t place = 0; place < 40; ++place) {
            for (std::size_t const after : { 0U, 40U }) {
                std::size_t const start = too_long_for_a_command.size() + place;
                std::string const line
                    = too_long_for_a_command + std::string(place, 'a') + form + std::string(after, 'a');
                auto const command = console::normalize_line(line, cache);
                ASSERT_EQ(command.has_value(), valid) << testing::PrintToString(form) << " at " << start;
                if (!valid)
                    continue;
                // Cut before its last byte, a valid character is not whole where the line ends.
                EXPECT_FALSE(console::normalize_line(line.substr(0, start + form.size() - 1), cache))
                    << testing::PrintToString(form) << " at " << start;
                // Cut after its first byte, a valid character waits whole for the next piece.
                LineScan scan;
                Command command_in_pieces;
                ASSERT_EQ(console::scan_line(scan, command_in_pieces, cache, line.substr(0, start + 1), LineEnd::Later),
                    start)
                    << testing::PrintToString(form) << " at " << start;
                EXPECT_TRUE(console::scan_line(scan, command_in_pieces, cache, line.substr(start), LineEnd::Here))
                    << testing::PrintToString(form) << " at " << start;
            }
        }
    }
}

}
