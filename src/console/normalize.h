#pragma once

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

// A character begins at most three bytes before its last.
inline constexpr std::size_t LOOK_BACK_BYTES = 3;

// The progress of one line that arrives in pieces. Its size stays the same however long the line.
struct LineScan {
    // The last bytes taken, which the next are checked against as UTF-8.
    std::array<std::uint8_t, LOOK_BACK_BYTES> before {};
    // Where the scan stands inside the encoding of a character of word_characters.h; 0 between
    // characters.
    std::uint8_t partial = 0;
    // White space has followed the letters, so that one more letter makes the line no word.
    bool after_letters = false;
    // The line has ended: its line feed, or the end of input, has been taken.
    bool complete = false;
};

// Input is read a block at a time: most typed lines are a few bytes, so one block holds several.
inline constexpr std::size_t BLOCK_BYTES = 64;

// What the scan found in a block of the caller's bytes, a bit for each byte, kept from one line to
// the next while the lines lie in it.
struct Block {
    std::uint8_t const* start = nullptr;
    std::size_t size = 0;
    std::uint64_t line_feeds = 0;
    // The bytes that break UTF-8, each checked against the bytes before it.
    std::uint64_t invalid = 0;
};

enum class LineEnd {
    // More input may follow the text offered.
    Later,
    // The text offered ends the input, and so the line.
    Here,
};

// Takes `text` through the first line feed into `scan` and `command`, and returns how many bytes
// it took: all of them when they hold no line feed. Returns nothing when the line's bytes are not
// valid UTF-8 (an overlong form, a surrogate, a value past U+10FFFF, a stray or missing
// continuation byte); a character cut off at the end of `text` is checked with the bytes offered
// next, or found wanting with LineEnd::Here. `block` carries what was found in the bytes past the
// line to the next call; it must be emptied (Block {}) when the bytes it points into change.
//
// When the line has ended (its line feed, or the end of input, has been taken) sets
// `scan.complete`, and `command` is the line's.
std::optional<std::size_t> scan_line(
    LineScan& scan, Command& command, Block& block, std::string_view text, LineEnd end);

// The command of a whole line in one piece, up to its line feed if it has one, as scan_line
// completes it; nothing when the line is not valid UTF-8.
std::optional<Command> normalize_line(std::string_view line);

}
