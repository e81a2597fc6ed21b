#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace console {

// Every word a menu answers, in capitals. The menus compare commands with these, the generator of
// word_characters.h lists the characters that upper-case to their letters, and the tests hold the
// reader to them: a new word is added here, then `make unicode-tables` writes the header again.
inline constexpr auto MENU_WORDS = std::to_array<std::string_view>({ "START", "SETTINGS", "PIG" });

// One line of input as the menus compare it: the menu word that the line equals once trimmed of
// White_Space at both ends and upper-cased with the full Unicode mapping of the root locale, or
// empty where it equals none.
struct Command {
    std::string_view word;
};

inline constexpr std::size_t LONGEST_MENU_WORD = std::max_element(
    MENU_WORDS.begin(), MENU_WORDS.end(), [](auto a, auto b) { return a.size() < b.size(); }) -> size();

// What the bytes of a line have said so far about the word it may be.
struct LineSoFar {
    // The upper case of the characters after the white space that begins the line. They have room
    // for one letter more than the longest word, so that a line that can be no word is marked by
    // that many, as one too long for a word would be.
    std::array<char, LONGEST_MENU_WORD + 1> letters {};
    std::size_t letter_count = 0;
    // White space has followed the letters, so that the line is a word only if nothing else does.
    bool after_letters = false;
    // Some of its bytes have been taken before the read at hand.
    bool begun = false;
};

inline constexpr std::size_t INPUT_BUFFER_BYTES = std::size_t { 64 } * 1024;

// An input stream read a buffer at a time. Lines that end in the bytes read wait in the buffer for
// the calls that take them; what the bytes read hold of a line that runs on past them is taken
// into `line` before the next read, so that a line of any length costs no more memory.
struct Input {
    int fd = -1;
    // The bytes read from `begin`, where the line being read begins, to `end`. Those up to
    // `checked` are whole UTF-8 characters; the first byte past them breaks UTF-8, or begins a
    // character that the next read may complete.
    std::size_t begin = 0;
    std::size_t checked = 0;
    std::size_t end = 0;
    LineSoFar line;
    std::array<char, INPUT_BUFFER_BYTES> buffer {};
};

// Reads the next command from `input`, up to its line feed or the end of input, or nothing at the
// end of input. Allocates nothing. Stops the program when the read fails or the line is not valid
// UTF-8, with the report "<failure_message>: <kind of error>: <what went wrong>"; invalid UTF-8 is
// reported from one place in the source however the reads split the line, once the lines before it
// are taken, and as soon as the bytes read show it.
std::optional<Command> read_command(Input& input, std::string_view failure_message);

// For the tests, read_command without the stop: reads the next line into `command` and returns 0,
// or END_OF_INPUT when there is no line to read, INVALID_UTF8 when the line, with its line feed, is
// not valid UTF-8 (an overlong form, a surrogate, a value past U+10FFFF, a stray or missing
// continuation byte), or the error code of the read that failed. The input is not read past an
// invalid line.
enum : int { END_OF_INPUT = -1, INVALID_UTF8 = -2 };
int read_line(Input& input, Command& command);

}
