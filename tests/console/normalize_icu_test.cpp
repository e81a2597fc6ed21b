// Holds whole lines, and lines offered a byte at a time, to ICU's own UTF-8 decoder, White_Space
// and full upper case in the root locale.

#include "console/normalize.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <vector>

namespace {

using console::Command;
using console::LineScan;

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

// The command ICU makes of a valid line: trimmed of White_Space, upper-cased in the root locale,
// and a word's letters only if that upper case is made of them and no longer than the longest.
Command command_from_icu(std::string_view line)
{
    icu::UnicodeString const text = icu::UnicodeString::fromUTF8(line.substr(0, line.find('\n')));
    int32_t begin = 0;
    int32_t end = text.length();
    while (begin < end && u_hasBinaryProperty(text.char32At(begin), UCHAR_WHITE_SPACE))
        begin = text.moveIndex32(begin, 1);
    while (end > begin && u_hasBinaryProperty(text.char32At(text.moveIndex32(end, -1)), UCHAR_WHITE_SPACE))
        end = text.moveIndex32(end, -1);
    std::string upper;
    text.tempSubStringBetween(begin, end).toUpper(icu::Locale::getRoot()).toUTF8String(upper);
    Command command;
    command.no_word = upper.find_first_not_of("STARTSETTINGSPIG") != std::string::npos
        || upper.size() > console::LONGEST_COMMAND_BYTES;
    if (!command.no_word) {
        std::copy(upper.begin(), upper.end(), command.letters.begin());
        command.length = static_cast<std::uint8_t>(upper.size());
    }
    return command;
}

// The line offered one byte at a time, as a stream that arrives slowly would.
std::optional<Command> normalize_in_pieces(std::string_view line)
{
    line = line.substr(0, line.find('\n'));
    LineScan scan;
    Command command;
    for (std::size_t next = 0; next < line.size(); ++next) {
        if (!console::take_characters(scan, command, line.substr(next, 1)))
            return std::nullopt;
    }
    if (scan.cut_length != 0)
        return std::nullopt;
    return command;
}

void expect_as_icu(std::string const& line)
{
    Command const expected = command_from_icu(line);
    for (auto const& command : { console::normalize_line(line), normalize_in_pieces(line) }) {
        ASSERT_TRUE(command) << testing::PrintToString(line);
        EXPECT_EQ(command->no_word, expected.no_word) << testing::PrintToString(line);
        EXPECT_EQ(command->text(), expected.text()) << testing::PrintToString(line);
    }
}

TEST(NormalizeIcu, EveryAsciiCharacterIsTrimmedAndUpperCasedAsIcuSays)
{
    for (UChar32 code_point = 0; code_point < 0x80; ++code_point) {
        std::string const character = encode(code_point);
        for (auto const& line : { character, character + "pig" + character, "p" + character + "g", "pi" + character })
            expect_as_icu(line);
    }
}

TEST(NormalizeIcu, LinesOfEveryKindGiveIcusCommandWholeAndInPieces)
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
    for (auto const& line : lines)
        expect_as_icu(line);
}

TEST(NormalizeIcu, LinesAreValidatedAsIcuDecodesThemAtEveryPlace)
{
    // Every byte outside ASCII with every byte after it, and every byte in the last place of a
    // three- and a four-byte character, made up with continuation bytes to the length the first
    // byte says; and every lead byte with a step of ASCII between it and its continuation bytes.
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
        forms.push_back(static_cast<char>(lead) + std::string(16, 'a') + "\x80\x80\x80");
    }
    for (std::string const start : { "\xE1\x80", "\xF1\x80", "\xF1\x80\x80" }) {
        for (int last = 0; last <= 0xFF; ++last)
            add_form(start + static_cast<char>(last));
    }
    // Each form at every place of the first 72 bytes, across many eight-byte words, at the end of the
    // line and inside it, in a line that is settled as no word and in one that is not yet.
    for (auto const& form : forms) {
        for (std::string const before : { "\u00E9", " " }) { // LATIN SMALL LETTER E WITH ACUTE
            for (std::size_t place = 0; place < 64 + 8; ++place) {
                for (std::size_t const after : { 0U, 40U }) {
                    std::string const line = before + std::string(place, ' ') + form + std::string(after, 'a');
                    bool const valid = is_valid_for_icu(line);
                    ASSERT_EQ(console::normalize_line(line).has_value(), valid)
                        << testing::PrintToString(form) << " at " << place;
                    // Cut after the form's first byte, as the end of a read may cut it.
                    std::size_t const cut = before.size() + place + 1;
                    LineScan scan;
                    Command command;
                    bool const valid_in_pieces
                        = console::take_characters(scan, command, std::string_view(line).substr(0, cut))
                        && console::take_characters(scan, command, std::string_view(line).substr(cut))
                        && scan.cut_length == 0;
                    ASSERT_EQ(valid_in_pieces, valid) << testing::PrintToString(form) << " at " << place;
                }
            }
        }
    }
}

}
