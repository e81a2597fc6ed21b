// Holds lines read whole, and lines that arrive a byte at a time, to ICU's own UTF-8 decoder,
// White_Space and full upper case in the root locale.

#include "console/read_command.h"

#include "console/line_reading.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <vector>

namespace {

using line_reading::cut_at;
using line_reading::forms_to_validate;
using line_reading::lines_around;
using line_reading::pieces_of;
using line_reading::read_lines;
using line_reading::read_lines_in_pieces;

std::string encode(UChar32 code_point)
{
    std::string encoded;
    icu::UnicodeString(code_point).toUTF8String(encoded);
    return encoded;
}

// Whether ICU's strict decoder takes `bytes` for UTF-8.
bool is_valid_for_icu(std::string_view bytes)
{
    std::u16string text(bytes.size() + 1, u'\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8(text.data(), static_cast<int32_t>(text.size()), &length, bytes.data(),
        static_cast<int32_t>(bytes.size()), &status);
    return U_SUCCESS(status);
}

// What ICU makes of one line, as line_reading describes a read: invalid, or trimmed of
// White_Space, upper-cased in the root locale, and a menu word only if that upper case is one.
std::string command_from_icu(std::string_view line)
{
    if (!is_valid_for_icu(line))
        return "(invalid UTF-8)";
    icu::UnicodeString const text = icu::UnicodeString::fromUTF8(line.substr(0, line.find('\n')));
    int32_t begin = 0;
    int32_t end = text.length();
    while (begin < end && u_hasBinaryProperty(text.char32At(begin), UCHAR_WHITE_SPACE))
        begin = text.moveIndex32(begin, 1);
    while (end > begin && u_hasBinaryProperty(text.char32At(text.moveIndex32(end, -1)), UCHAR_WHITE_SPACE))
        end = text.moveIndex32(end, -1);
    std::string upper;
    text.tempSubStringBetween(begin, end).toUpper(icu::Locale::getRoot()).toUTF8String(upper);
    return std::find(console::MENU_WORDS.begin(), console::MENU_WORDS.end(), upper) == console::MENU_WORDS.end()
        ? "(no word)"
        : upper;
}

// What ICU makes of each line of `contents` up to the first invalid one, and then of the end of
// input, as read_lines describes the reads.
std::vector<std::string> lines_from_icu(std::string_view contents)
{
    std::vector<std::string> lines;
    while (!contents.empty()) {
        std::size_t const line_feed = contents.find('\n');
        std::size_t const length = line_feed == std::string_view::npos ? contents.size() : line_feed + 1;
        lines.push_back(command_from_icu(contents.substr(0, length)));
        if (lines.back() == "(invalid UTF-8)")
            return lines;
        contents.remove_prefix(length);
    }
    lines.emplace_back("(end of input)");
    return lines;
}

// Short contents are also read as they would arrive from a slow stream, a byte at a time.
void expect_as_icu(std::string const& contents)
{
    auto const expected = lines_from_icu(contents);
    EXPECT_EQ(read_lines(contents), expected) << testing::PrintToString(contents);
    EXPECT_EQ(read_lines_in_pieces(pieces_of(contents, 1)), expected) << testing::PrintToString(contents);
}

TEST(ReadLineIcu, EveryAsciiCharacterIsTrimmedAndUpperCasedAsIcuSays)
{
    std::string all_lines;
    for (UChar32 code_point = 0; code_point < 0x80; ++code_point) {
        std::string const character = encode(code_point);
        for (auto const& line : { character, character + "pig" + character, "p" + character + "g", "pi" + character }) {
            expect_as_icu(line);
            all_lines += line + "\n";
        }
    }
    EXPECT_EQ(read_lines(all_lines), lines_from_icu(all_lines));
}

TEST(ReadLineIcu, LinesOfEveryKindGiveIcusCommandWholeAndInPieces)
{
    std::string const lines[] = {
        "start\n",
        "\tStart \u00A0\n", // NO-BREAK SPACE
        "\u3000settings\u2029\n", // IDEOGRAPHIC SPACE, PARAGRAPH SEPARATOR
        "\u00DF\u00DF\u00DF\u00DF", // LATIN SMALL LETTER SHARP S
        "\u00DF\u00DF\u00DF\u00DF\u017F", // LATIN SMALL LETTER SHARP S, LATIN SMALL LETTER LONG S
        "\uFB05\uFB06", // LATIN SMALL LIGATURE LONG S T, LATIN SMALL LIGATURE ST
        "p\u0131g", // LATIN SMALL LETTER DOTLESS I
        "\u0149",
        "\u0390", // LATIN SMALL LETTER N PRECEDED BY APOSTROPHE, GREEK ... WITH DIALYTIKA AND TONOS
        "\u0085\u1680\u2000\u200A\u202F\u205F",
        "s t",
        "\u043F\u0440\u0438 \u65E5\u672C", // CYRILLIC, CJK
        std::string(40, ' ') + "pig" + std::string(40, ' '),
        "x" + std::string(40, 'a'),
    };
    std::string all_lines;
    for (auto const& line : lines) {
        expect_as_icu(line);
        all_lines += line + (line.ends_with('\n') ? "" : "\n");
    }
    EXPECT_EQ(read_lines(all_lines), lines_from_icu(all_lines));
}

TEST(ReadLineIcu, TheTestsOwnUtf8CheckAgreesWithIcusDecoder)
{
    // The check by which the reader is judged in bulk (read_line_test.cpp), held to ICU on the same
    // lines.
    std::size_t valid = 0;
    std::size_t lines = 0;
    for (auto const& form : forms_to_validate()) {
        auto lines_to_check = lines_around(form);
        auto const with_few_bytes_after = lines_around(form, 3);
        lines_to_check.insert(lines_to_check.end(), with_few_bytes_after.begin(), with_few_bytes_after.end());
        for (auto const& [line, form_at] : lines_to_check) {
            ASSERT_EQ(line_reading::is_valid_utf8(line), is_valid_for_icu(line)) << testing::PrintToString(line);
            valid += is_valid_for_icu(line) ? 1U : 0U;
            ++lines;
        }
    }
    EXPECT_GT(valid, 0U);
    EXPECT_LT(valid, lines);
}

TEST(ReadLineIcu, LinesAreValidatedAsIcuDecodesThemWholeAndCutAfterTheirFirstByte)
{
    // A sample of the lines above through the reader itself, each after a line that puts it at its
    // own offset into the reader's steps of eight bytes, and cut after the form's first byte, as the
    // end of a read may cut it.
    auto const forms = forms_to_validate();
    for (std::size_t index = 0; index < forms.size(); index += 7) {
        auto const lines = lines_around(forms[index]);
        auto const& [line, form_at] = lines[index / 7 % lines.size()];
        std::size_t const offset = index / 7 % 16;
        std::string const before = offset == 0 ? "" : std::string(offset - 1, 'x') + "\n";
        auto const expected = lines_from_icu(before + line);
        EXPECT_EQ(read_lines(before + line), expected) << testing::PrintToString(line) << " at offset " << offset;
        std::size_t const cut = before.size() + form_at + 1;
        EXPECT_EQ(read_lines_in_pieces(cut_at(before + line, { cut })), expected)
            << testing::PrintToString(line) << " at offset " << offset << ", cut";
    }
}

}
