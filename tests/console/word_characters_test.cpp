// Holds the generated word_characters.h to ICU over every scalar value, by a way of its own: ICU's
// string class, where the generator uses the UTF-8 case map. A character dropped from the header,
// or one added to it, fails here.

#include "console/read_command.h"
#include "console/word_characters.h"

#include <gtest/gtest.h>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <map>
#include <string>

namespace {

constexpr UChar32 LAST_CODE_POINT = 0x10FFFF;

// The root locale keeps out language rules such as the Turkish dotted I. The result can be longer
// than the input: U+00DF comes back as "SS".
std::string upper_case_with_icu(UChar32 code_point)
{
    std::string upper;
    icu::UnicodeString(code_point).toUpper(icu::Locale::getRoot()).toUTF8String(upper);
    return upper;
}

TEST(WordCharacters, AreExactlyIcusWhiteSpaceAndTheCharactersThatUpperCaseToTheWordsLetters)
{
    // Letters shared by several words stand here more than once, which does no harm, since the
    // string serves only as a set of characters to search.
    std::string letters;
    for (auto const word : console::MENU_WORDS)
        letters += word;

    std::map<char32_t, std::string> expected_white_space;
    std::map<char32_t, std::string> expected_letters;
    for (UChar32 code_point = 0; code_point <= LAST_CODE_POINT; ++code_point) {
        bool const surrogate = code_point >= 0xD800 && code_point <= 0xDFFF;
        if (surrogate)
            continue;
        // White space is settled first and skips the letter test, so no character is expected in
        // both tables.
        if (u_isUWhiteSpace(code_point)) {
            expected_white_space[static_cast<char32_t>(code_point)] = "";
            continue;
        }
        std::string const upper = upper_case_with_icu(code_point);
        // Every character of the mapping must be a letter of some word, so "SS" passes if S is
        // one. The check for an empty mapping is needed because find_first_not_of finds nothing in
        // an empty string either.
        if (!upper.empty() && upper.find_first_not_of(letters) == std::string::npos)
            expected_letters[static_cast<char32_t>(code_point)] = upper;
    }

    std::map<char32_t, std::string> white_space;
    for (char32_t const code_point : console::WHITE_SPACE)
        white_space[code_point] = "";
    std::map<char32_t, std::string> word_letters;
    for (auto const& [code_point, upper_case] : console::WORD_LETTERS)
        word_letters[code_point] = upper_case;
    EXPECT_EQ(white_space, expected_white_space);
    EXPECT_EQ(word_letters, expected_letters);
    // A map keeps one entry for each key, so the comparisons above cannot notice a character the
    // header lists twice; only the sizes differ then.
    EXPECT_EQ(white_space.size(), console::WHITE_SPACE.size()) << "listed twice";
    EXPECT_EQ(word_letters.size(), console::WORD_LETTERS.size()) << "listed twice";
}

TEST(WordCharacters, AreOfTheUnicodeVersionOfIcu)
{
    UVersionInfo version {};
    u_getUnicodeVersion(version);
    EXPECT_EQ(console::UNICODE_VERSION,
        std::to_string(version[0]) + "." + std::to_string(version[1]) + "." + std::to_string(version[2]));
}

}
