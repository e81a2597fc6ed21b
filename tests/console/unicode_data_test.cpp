// Checks how the reader trims and upper-cases lines against the Unicode Character Database itself
// rather than against ICU, for every scalar value: the files are read at test time, so a wrong
// table in ICU, in the data generated from it, or a character lost on the way shows up here. It
// needs no ICU, and so runs on every machine the program is built for.

#include "console/read_command.h"

#include "console/line_reading.h"
#include "console/word_characters.h"
#include "testing/memory_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using line_reading::encode_utf8;
using testing_support::ScopedFd;

constexpr char32_t LAST_CODE_POINT = 0x10FFFF;

bool is_scalar_value(char32_t code_point)
{
    return code_point < 0xD800 || (code_point > 0xDFFF && code_point <= LAST_CODE_POINT);
}

std::string name_of(char32_t code_point)
{
    std::ostringstream name;
    name << "U+" << std::uppercase << std::hex << std::setfill('0') << std::setw(4)
         << static_cast<std::uint32_t>(code_point);
    return name.str();
}

std::vector<std::string> lines_of_file(std::string const& name)
{
    std::ifstream file(std::string(DICE_UNICODE_DATA_DIR) + "/" + name);
    EXPECT_TRUE(file) << "cannot read " << DICE_UNICODE_DATA_DIR << "/" << name;
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    return lines;
}

std::string_view strip(std::string_view text)
{
    auto const first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The ';'-separated fields of a data line, without its comment.
std::vector<std::string_view> fields_of(std::string_view line)
{
    line = line.substr(0, line.find('#'));
    std::vector<std::string_view> fields;
    while (true) {
        auto const end = line.find(';');
        fields.push_back(strip(line.substr(0, end)));
        if (end == std::string_view::npos)
            return fields;
        line.remove_prefix(end + 1);
    }
}

char32_t parse_code_point(std::string_view hex)
{
    std::uint32_t value = 0;
    auto const [end, error] = std::from_chars(hex.data(), hex.data() + hex.size(), value, 16);
    EXPECT_TRUE(error == std::errc {} && end == hex.data() + hex.size()) << "not a code point: " << hex;
    return value;
}

// "0053 0053" as the UTF-8 of those two characters.
std::string parse_sequence(std::string_view hex_list)
{
    std::string text;
    while (!(hex_list = strip(hex_list)).empty()) {
        auto const end = hex_list.find(' ');
        text += encode_utf8(parse_code_point(hex_list.substr(0, end)));
        hex_list.remove_prefix(end == std::string_view::npos ? hex_list.size() : end);
    }
    return text;
}

// The version a UCD file names in its first line, "# PropList-15.0.0.txt".
std::string version_in_header(std::string const& name)
{
    auto const lines = lines_of_file(name);
    std::smatch match;
    if (lines.empty() || !std::regex_match(lines[0], match, std::regex("# [A-Za-z]+-([0-9]+\\.[0-9]+\\.[0-9]+)\\.txt")))
        return "(no version in " + name + ")";
    return match[1];
}

// UnicodeData.txt has no header; the ReadMe beside it names the version of the whole set.
std::string version_in_readme()
{
    std::regex const version_line(".*for Version ([0-9]+\\.[0-9]+\\.[0-9]+) of the Unicode Standard.*");
    for (auto const& line : lines_of_file("ReadMe.txt")) {
        std::smatch match;
        if (std::regex_match(line, match, version_line))
            return match[1];
    }
    return "(no version in ReadMe.txt)";
}

std::set<char32_t> read_white_space()
{
    std::set<char32_t> white_space;
    for (auto const& line : lines_of_file("PropList.txt")) {
        auto const fields = fields_of(line);
        if (fields.size() < 2 || fields[1] != "White_Space")
            continue;
        auto const dots = fields[0].find("..");
        char32_t const first = parse_code_point(fields[0].substr(0, dots));
        char32_t const last = dots == std::string_view::npos ? first : parse_code_point(fields[0].substr(dots + 2));
        for (char32_t code_point = first; code_point <= last; ++code_point)
            white_space.insert(code_point);
    }
    return white_space;
}

// Full upper-case mappings of the characters that have one: the simple mapping of UnicodeData.txt,
// replaced by SpecialCasing.txt where it gives one without a condition. The conditional entries
// belong to languages (Lithuanian, Turkish, Azeri) or to contexts that only touch lower-casing.
std::map<char32_t, std::string> read_upper_case()
{
    std::map<char32_t, std::string> upper;
    for (auto const& line : lines_of_file("UnicodeData.txt")) {
        auto const fields = fields_of(line);
        // Field 12 is the simple upper-case mapping.
        if (fields.size() == 15 && !fields[12].empty())
            upper[parse_code_point(fields[0])] = parse_sequence(fields[12]);
    }
    for (auto const& line : lines_of_file("SpecialCasing.txt")) {
        auto const fields = fields_of(line);
        // code; lower; title; upper; [condition;]
        if (fields.size() < 5)
            continue;
        bool const conditional = fields.size() > 5 && !fields[4].empty();
        if (!conditional)
            upper[parse_code_point(fields[0])] = parse_sequence(fields[3]);
    }
    return upper;
}

struct UnicodeData {
    std::set<char32_t> white_space;
    std::map<char32_t, std::string> upper;

    std::string upper_case(char32_t code_point) const
    {
        auto const found = upper.find(code_point);
        return found == upper.end() ? encode_utf8(code_point) : found->second;
    }
};

UnicodeData const& unicode_data()
{
    static UnicodeData const data { .white_space = read_white_space(), .upper = read_upper_case() };
    return data;
}

TEST(UnicodeData, TheProgramAndTheDatabaseFilesAreTheSameUnicodeVersion)
{
    std::string const program(console::UNICODE_VERSION);
    std::string const prop_list = version_in_header("PropList.txt");
    std::string const special_casing = version_in_header("SpecialCasing.txt");
    std::string const readme = version_in_readme();
    std::cout << "Unicode " << program << " in the program; " << DICE_UNICODE_DATA_DIR << ": PropList " << prop_list
              << ", SpecialCasing " << special_casing << ", UnicodeData " << readme << "\n";
    EXPECT_EQ(prop_list, program);
    EXPECT_EQ(special_casing, program);
    EXPECT_EQ(readme, program);
}

TEST(UnicodeData, TheDatabaseHasTheTwentyFiveWhiteSpaceCharactersAndTheOneToManyMappings)
{
    // Guards the parsing above: a reader that found nothing would make every check below vacuous.
    auto const& data = unicode_data();
    EXPECT_EQ(data.white_space.size(), 25U);
    EXPECT_EQ(data.upper_case(0xDF), "SS"); // LATIN SMALL LETTER SHARP S
    EXPECT_EQ(data.upper_case(0xFB06), "ST"); // LATIN SMALL LIGATURE ST
    EXPECT_EQ(data.upper_case(0x149), "\u02BCN"); // LATIN SMALL LETTER N PRECEDED BY APOSTROPHE
    EXPECT_EQ(data.upper_case('i'), "I") << "the Turkish rule is conditional and left out";
    EXPECT_GT(data.upper.size(), 1400U);
}

// Reads `contents` through read_line from one memory file, and gives each line's command to
// `take`, in order; all the lines must be valid.
template <typename Take> void read_each_line(std::string const& contents, Take take)
{
    ScopedFd const file(testing_support::memory_file(contents));
    auto const input = line_reading::input_on(file.fd);
    console::Command command;
    int result = 0;
    while ((result = console::read_line(*input, command)) == 0)
        take(command);
    EXPECT_EQ(result, console::END_OF_INPUT);
}

TEST(UnicodeData, EveryScalarValueIsTrimmedAsTheDatabaseSays)
{
    auto const& data = unicode_data();
    // Two lines for each character, all in one input: around the word, and inside it, where no
    // character leaves the word as it was: not even white space, which is only trimmed at the ends.
    // The line feed is left out, since it ends the line rather than standing in it.
    std::vector<char32_t> code_points;
    std::string contents;
    for (char32_t code_point = 0; code_point <= LAST_CODE_POINT; ++code_point) {
        if (!is_scalar_value(code_point) || code_point == '\n')
            continue;
        std::string const character = encode_utf8(code_point);
        contents.append(character).append("pig").append(character).append(character).append("\n");
        contents.append("pi").append(character).append("g\n");
        code_points.push_back(code_point);
    }

    std::size_t lines = 0;
    std::size_t mismatches = 0;
    read_each_line(contents, [&](console::Command const& command) {
        std::size_t const line = lines++;
        if (line >= 2 * code_points.size())
            return;
        char32_t const code_point = code_points[line / 2];
        bool const white_space = data.white_space.contains(code_point);
        bool const agrees = line % 2 == 0 ? (command.word == "PIG") == white_space : command.word != "PIG";
        if (!agrees && ++mismatches <= 20)
            ADD_FAILURE() << name_of(code_point) << (white_space ? " is" : " is not") << " White_Space"
                          << (line % 2 == 0 ? ", around the word" : ", inside it");
    });
    EXPECT_EQ(lines, 2 * code_points.size());
    EXPECT_EQ(mismatches, 0U);
}

TEST(UnicodeData, ExactlyTheCharactersThatUpperCaseToALetterCanStandForItInACommand)
{
    auto const& data = unicode_data();
    auto const& words = console::MENU_WORDS;

    // For each letter of a word, at each place it stands, the characters that may replace it and
    // still select the word, as the program finds them and as the database says. The lines, one for
    // each character in each place, are read in one input a range of characters at a time.
    std::map<std::string, std::set<char32_t>> selected;
    std::map<std::string, std::set<char32_t>> expected;
    struct Substitution {
        char32_t code_point;
        std::string_view word;
        std::string const* name;
    };
    std::vector<std::string> names;
    for (auto const word : words) {
        for (std::size_t place = 0; place < word.size(); ++place) {
            // "S[T]ART": the second letter of START.
            names.push_back(
                std::string(word.substr(0, place)) + "[" + word[place] + "]" + std::string(word.substr(place + 1)));
        }
    }
    constexpr char32_t RANGE = 0x10000;
    for (char32_t first = 0; first <= LAST_CODE_POINT; first += RANGE) {
        std::vector<Substitution> substitutions;
        std::string contents;
        for (char32_t code_point = first; code_point < first + RANGE; ++code_point) {
            if (!is_scalar_value(code_point))
                continue;
            std::string const character = encode_utf8(code_point);
            std::string const upper = data.upper_case(code_point);
            std::size_t name = 0;
            for (auto const word : words) {
                for (std::size_t place = 0; place < word.size(); ++place, ++name) {
                    if (upper == std::string(1, word[place]))
                        expected[names[name]].insert(code_point);
                    // A line feed would end the line in place of the letter, and leave two lines.
                    if (code_point == '\n')
                        continue;
                    contents.append(word.substr(0, place))
                        .append(character)
                        .append(word.substr(place + 1))
                        .append("\n");
                    substitutions.push_back({ code_point, word, &names[name] });
                }
            }
        }
        std::size_t line = 0;
        read_each_line(contents, [&](console::Command const& command) {
            if (line < substitutions.size() && command.word == substitutions[line].word)
                selected[*substitutions[line].name].insert(substitutions[line].code_point);
            ++line;
        });
        ASSERT_EQ(line, substitutions.size());
    }

    for (auto const& [substitution, characters] : expected) {
        std::string names_of_characters;
        for (char32_t const code_point : characters)
            names_of_characters += " " + name_of(code_point);
        std::cout << substitution << ":" << names_of_characters << "\n";
        EXPECT_EQ(selected[substitution], characters) << substitution;
    }
    EXPECT_EQ(selected.size(), expected.size());
}

}
