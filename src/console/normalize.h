#pragma once

#include "console/word_characters.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

namespace console {

// "SETTINGS", the longest menu word.
inline constexpr std::size_t LONGEST_COMMAND_BYTES = 8;

// One line of input as the menus compare it. It lives wholly in place, so that reading and
// comparing a line allocates nothing.
struct Command {
    // The line trimmed of White_Space at both ends and upper-cased with the full Unicode mapping of
    // the root locale, when every character left upper-cases to letters of the menu words and they
    // are no more than the longest word has; word_characters.h lists those characters.
    std::array<char, LONGEST_COMMAND_BYTES> letters {};
    std::uint8_t length = 0;
    // The line holds some other character, or too many letters: it equals no menu word, whatever
    // its upper case, and `letters` holds nothing of it.
    bool no_word = false;

    std::string_view text() const { return { letters.data(), length }; }
};

// Exact byte equality with a menu word; a line that is no word equals none.
inline bool operator==(Command const& command, std::string_view word)
{
    return !command.no_word && command.text() == word;
}

// The progress of a line that arrives in pieces, the same size however long the line: the bytes
// of a character that the last piece cut off, and whether white space has followed the letters.
struct LineScan {
    std::array<std::uint8_t, 4> cut {};
    std::uint8_t cut_length = 0;
    bool after_letters = false;
};

// Takes the next `piece` of a line, which holds no line feed, into `scan` and `command`. Returns
// false when the bytes are not valid UTF-8 (an overlong form, a surrogate, a value past U+10FFFF,
// a stray or missing continuation byte). The line ends whole only when `scan.cut_length` is 0.
bool take_characters(LineScan& scan, Command& command, std::string_view piece);

// The bytes at `bytes` as a value of type Bytes, whatever their alignment.
template <typename Bytes> Bytes load_bytes(std::uint8_t const* bytes)
{
    Bytes loaded;
    std::memcpy(&loaded, bytes, sizeof loaded);
    return loaded;
}

// Whether the eight bytes at `bytes` are all ASCII.
inline bool is_ascii_word(std::uint8_t const* bytes)
{
    return (load_bytes<std::uint64_t>(bytes) & 0x8080'8080'8080'8080) == 0;
}

// For each ASCII character its upper case in word_characters.h, ' ' for white space, or 0.
inline constexpr auto ASCII_UPPER_CASE = [] {
    std::array<char, 0x80> upper_case {};
    for (char32_t const code_point : WHITE_SPACE) {
        if (code_point < upper_case.size())
            upper_case[code_point] = ' ';
    }
    for (auto const& letter : WORD_LETTERS) {
        if (letter.code_point < upper_case.size())
            upper_case[letter.code_point] = letter.upper_case[0];
    }
    return upper_case;
}();

// The command of a whole line that holds no line feed, whose characters are not all ASCII;
// nothing when it is not valid UTF-8.
std::optional<Command> command_of_unicode_line(std::string_view line);

// The command of a whole line of ASCII, which is valid UTF-8 as it stands, with no line feed. Most
// typed lines are such, and take this way, inline.
inline Command command_of_ascii_line(std::string_view line)
{
    auto const white = [](char byte) { return ASCII_UPPER_CASE[static_cast<unsigned char>(byte)] == ' '; };
    while (!line.empty() && white(line.front()))
        line.remove_prefix(1);
    while (!line.empty() && white(line.back()))
        line.remove_suffix(1);
    Command command { .no_word = line.size() > LONGEST_COMMAND_BYTES };
    for (std::size_t i = 0; i < line.size() && !command.no_word; ++i) {
        command.letters[i] = ASCII_UPPER_CASE[static_cast<unsigned char>(line[i])];
        command.no_word = command.letters[i] == 0 || command.letters[i] == ' ';
    }
    command.length = command.no_word ? 0 : static_cast<std::uint8_t>(line.size());
    return command;
}

// The command of a whole line that holds no line feed; nothing when it is not valid UTF-8.
inline std::optional<Command> command_of_line(std::string_view line)
{
    auto const* const bytes = reinterpret_cast<std::uint8_t const*>(line.data());
    std::size_t ascii = 0;
    while (ascii + 8 <= line.size() && is_ascii_word(bytes + ascii))
        ascii += 8;
    while (ascii < line.size() && bytes[ascii] < 0x80)
        ++ascii;
    return ascii == line.size() ? command_of_ascii_line(line) : command_of_unicode_line(line);
}

// The same for a line up to its line feed, if it has one.
inline std::optional<Command> normalize_line(std::string_view line)
{
    return command_of_line(line.substr(0, line.find('\n')));
}

}
