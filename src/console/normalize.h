#pragma once

#include "console/word_characters.h"

#include <array>
#include <cstddef>
#include <cstdint>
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

// For each ASCII byte: ' ' for White_Space, the upper case of a word's letter, 0 for any other.
inline constexpr std::array<char, 128> ASCII_WORD_CHARACTERS = [] {
    std::array<char, 128> table {};
    for (char32_t const code_point : WHITE_SPACE) {
        if (code_point < table.size())
            table[code_point] = ' ';
    }
    for (auto const& letter : WORD_LETTERS) {
        if (letter.code_point < table.size())
            table[letter.code_point] = letter.upper_case[0];
    }
    return table;
}();

// The command of a whole line that holds no line feed and only ASCII, which is valid UTF-8 as
// it stands. Inline, as most typed lines take this way.
inline Command command_of_ascii_line(std::string_view line)
{
    auto const white = [](char byte) { return ASCII_WORD_CHARACTERS[static_cast<unsigned char>(byte)] == ' '; };
    while (!line.empty() && white(line.front()))
        line.remove_prefix(1);
    while (!line.empty() && white(line.back()))
        line.remove_suffix(1);
    Command command;
    command.no_word = line.size() > LONGEST_COMMAND_BYTES;
    for (std::size_t i = 0; i < line.size() && !command.no_word; ++i) {
        char const letter = ASCII_WORD_CHARACTERS[static_cast<unsigned char>(line[i])];
        command.letters[i] = letter;
        command.no_word = letter == 0 || letter == ' ';
    }
    command.length = command.no_word ? 0 : static_cast<std::uint8_t>(line.size());
    return command;
}

// The progress of one line that arrives in pieces. Its size stays the same however long the line.
struct LineScan {
    // The bytes of a character that the end of the last piece cut off, at most three.
    std::array<std::uint8_t, 4> cut {};
    std::uint8_t cut_length = 0;
    // White space has followed the letters, so that one more letter makes the line no word.
    bool after_letters = false;
};

// Takes the next `piece` of a line, which holds no line feed, into `scan` and `command`. Returns
// false when the bytes are not valid UTF-8 (an overlong form, a surrogate, a value past U+10FFFF,
// a stray or missing continuation byte). A character cut off at the end of `piece` is completed
// by the next; the line ends whole only when `scan.cut_length` is 0.
bool take_characters(LineScan& scan, Command& command, std::string_view piece);

// The command of a whole line up to its line feed, if it has one; nothing when the line is not
// valid UTF-8.
std::optional<Command> normalize_line(std::string_view line);

}
