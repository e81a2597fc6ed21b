#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace console {

// "SETTINGS", the longest menu word.
inline constexpr std::size_t LONGEST_COMMAND_BYTES = 8;

// No character is longer than four bytes, and none upper-cases to nothing, so a trimmed line of
// more bytes than this upper-cases to more bytes than any menu word has, and equals none of them.
inline constexpr std::size_t LONGEST_MATCHABLE_LINE_BYTES = 4 * LONGEST_COMMAND_BYTES;

// One line of input as the menus compare it.
struct Command {
    // The line without the white space at either end, upper-cased. Empty when `too_long`.
    std::string text;
    // The trimmed line is longer than LONGEST_MATCHABLE_LINE_BYTES: it equals no menu word, and
    // was recognised as such without keeping it in memory.
    bool too_long = false;
};

// Exact byte equality with a menu word; a line that is too long equals none.
inline bool operator==(Command const& command, std::string_view word)
{
    return !command.too_long && command.text == word;
}

// The progress of one line that arrives in pieces. Its memory stays the same however long the
// line: only the first LONGEST_MATCHABLE_LINE_BYTES of the trimmed text are kept.
struct LineScan {
    std::string kept;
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
