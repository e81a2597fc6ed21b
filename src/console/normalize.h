#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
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

// The most bytes of upper case any character has for each of its own bytes: U+0390 GREEK SMALL
// LETTER IOTA WITH DIALYTIKA AND TONOS takes two bytes and becomes three characters of two bytes
// each. The same unit test holds this against every code point.
inline constexpr std::size_t MOST_UPPER_CASE_BYTES_PER_BYTE = 3;

// Room for the upper case of any line that could still match.
inline constexpr std::size_t LONGEST_UPPER_CASE_BYTES = MOST_UPPER_CASE_BYTES_PER_BYTE * LONGEST_MATCHABLE_LINE_BYTES;

// The most bytes of upper case of one character: four bytes, each giving at most three.
inline constexpr std::size_t CHARACTER_UPPER_CASE_BYTES = MOST_UPPER_CASE_BYTES_PER_BYTE * 4;

// ASCII is taken a step of sixteen bytes at a time: most typed lines are one step.
inline constexpr std::size_t STEP_BYTES = 16;

// Room before the upper case that a step may write over: the white space that starts a line is
// left out by storing the step that many bytes earlier.
inline constexpr std::size_t HEADROOM_BYTES = STEP_BYTES;

// Room past the upper case that the scan may write over, so that it can store a character's
// upper case, or a step of ASCII, whole rather than byte by byte.
inline constexpr std::size_t SCRATCH_BYTES = std::max(CHARACTER_UPPER_CASE_BYTES, STEP_BYTES);

// One line of input as the menus compare it. It lives wholly in place, so that reading and
// comparing a line allocates nothing, and the scan builds it where it lies, so that nothing is
// copied.
struct Command {
    // Leaves `room` as it is, so that a command costs no clearing: only the bytes of its text are
    // read, and the scan has written them.
    Command() noexcept { }

    // The line without the white space at either end, upper-cased: `length` bytes from
    // HEADROOM_BYTES on, with room on both sides for the scan's whole stores. Nothing when
    // `too_long`.
    std::array<char, HEADROOM_BYTES + LONGEST_UPPER_CASE_BYTES + SCRATCH_BYTES> room;
    std::uint8_t length = 0;
    // The trimmed line is longer than LONGEST_MATCHABLE_LINE_BYTES: it equals no menu word, and
    // was recognised as such without upper-casing it.
    bool too_long = false;

    std::string_view text() const { return { room.data() + HEADROOM_BYTES, length }; }
};

// Exact byte equality with a menu word; a line that is too long equals none.
inline bool operator==(Command const& command, std::string_view word)
{
    return !command.too_long && command.text() == word;
}

// What the line scan needs to know of a character outside ASCII, as ICU gives it.
struct CharacterData {
    char32_t code_point = 0;
    bool white_space = false;
    std::uint8_t upper_case_length = 0;
    std::array<char, CHARACTER_UPPER_CASE_BYTES> upper_case {};
};

// The data of the characters met lately, each in the slot its code point picks: text in one
// script uses few characters, and asking ICU costs tens of nanoseconds a character. A slot
// holding code point 0 is empty, since no ASCII character is kept here.
struct CharacterCache {
    // Enough that the letters of the scripts in common use fall in slots of their own: a slot is
    // picked by the low bits of the code point (mixed with its block), and each script's letters
    // lie side by side.
    static constexpr std::size_t SLOTS = 1024;
    std::array<CharacterData, SLOTS> slots {};
};

// How far a line has been taken, in bytes.
struct LineCounts {
    // From the first character that is not white space to the last one seen.
    std::uint64_t length = 0;
    // From the first character that is not white space through the last such character.
    std::uint64_t trimmed_length = 0;
    // The upper case kept of the first, and of the second.
    std::size_t upper_case_length = 0;
    std::size_t trimmed_upper_case_length = 0;
};

// The progress of one line that arrives in pieces. Its memory stays the same however long the
// line: only the upper case of the first LONGEST_MATCHABLE_LINE_BYTES from the first character
// that is not white space is kept, in the command being built.
struct LineScan {
    LineCounts counts {};
    // The line has ended: its line feed, or the end of input, has been taken.
    bool complete = false;
};

enum class LineEnd {
    // More input may follow `bytes`.
    Later,
    // `bytes` ends the input, and so the line.
    Here,
};

// Takes the whole characters of `bytes` into `scan` and the upper case kept into `command`,
// through the first line feed, and returns how many bytes it took: the line's bytes in `bytes`,
// except that with LineEnd::Later and no line feed a character cut off at the end (at most three
// bytes) is left for the caller to offer again together with what follows. Returns nothing when
// the line's bytes are not valid UTF-8 (an overlong form, a surrogate, a value past U+10FFFF, a
// stray or missing continuation byte).
//
// When the line has ended (its line feed, or the end of input, has been taken) sets
// `scan.complete` and completes `command`: the line trimmed of White_Space characters at both ends
// and upper-cased with the full Unicode mapping of the root locale (no language rules).
std::optional<std::size_t> scan_line(
    LineScan& scan, Command& command, CharacterCache& cache, std::string_view bytes, LineEnd end);

// The command of a whole line in one piece, up to its line feed if it has one, as scan_line
// completes it; nothing when the line is not valid UTF-8.
std::optional<Command> normalize_line(std::string_view line, CharacterCache& cache);

}
