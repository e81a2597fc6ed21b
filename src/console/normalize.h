#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace console {

// "SETTINGS", the longest menu word.
inline constexpr std::size_t LONGEST_COMMAND_BYTES = 8;

// The most bytes a character takes for each byte of its upper case, among the characters whose
// full upper case is ASCII: U+017F LATIN SMALL LETTER LONG S and U+0131 LATIN SMALL LETTER
// DOTLESS I take two bytes and become S and I. Every other character either does no worse or
// upper-cases to something that is not ASCII, and so cannot be part of a menu word. A unit test
// walks every code point through the case data to hold this.
inline constexpr std::size_t MOST_BYTES_PER_ASCII_UPPER_CASE_BYTE = 2;

// Upper-casing in the root locale maps each character on its own and never to nothing, so a
// trimmed line of more bytes than this cannot upper-case to a menu word.
inline constexpr std::size_t LONGEST_MATCHABLE_LINE_BYTES
    = MOST_BYTES_PER_ASCII_UPPER_CASE_BYTE * LONGEST_COMMAND_BYTES;

// One line of input as the menus compare it.
struct Command {
    // The line without the white space at either end, upper-cased. Empty when `too_long`.
    std::string text;
    // The trimmed line is longer than LONGEST_MATCHABLE_LINE_BYTES: it equals no menu word, and
    // was recognised as such without upper-casing it or keeping it in memory.
    bool too_long = false;
};

// Exact byte equality with a menu word; a line that is too long equals none.
inline bool operator==(Command const& command, std::string_view word)
{
    return !command.too_long && command.text == word;
}

// The progress of one line that arrives in pieces. Its memory stays the same however long the
// line: only the first LONGEST_MATCHABLE_LINE_BYTES of the trimmed text are kept, in place, so
// that reading a line allocates nothing.
struct LineScan {
    std::array<char, LONGEST_MATCHABLE_LINE_BYTES> kept {};
    // Bytes from the first character that is not white space to the last one seen.
    std::uint64_t length = 0;
    // Bytes from the first character that is not white space through the last such character.
    std::uint64_t trimmed_length = 0;
};

enum class LineEnd {
    // More of the line may follow `bytes`.
    Later,
    // `bytes` ends the line: with its line feed, or at the end of input.
    Here,
};

// Takes the whole characters of `bytes` into `scan` and returns how many bytes it took: all of
// them, except that with LineEnd::Later a character cut off at the end (at most three bytes) is
// left for the caller to offer again together with what follows. Returns nothing when the bytes
// are not valid UTF-8 (an overlong form, a surrogate, a value past U+10FFFF, a stray or missing
// continuation byte).
std::optional<std::size_t> scan_line(LineScan& scan, std::string_view bytes, LineEnd end);

// The line trimmed of White_Space characters at both ends and upper-cased with the full Unicode
// mapping of the root locale (no language rules).
Command finish_line(LineScan const& scan);

// The same for a whole line in one piece; nothing when it is not valid UTF-8.
std::optional<Command> normalize_line(std::string_view line);

}
