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
    // are no more than the longest word has; word_characters.h lists those characters. Aligned so
    // that a command is two machine words, which the compiler moves whole.
    alignas(8) std::array<char, LONGEST_COMMAND_BYTES> letters {};
    std::uint8_t length = 0;
    // The line holds some other character, or too many letters: it equals no menu word, whatever
    // its upper case, and `length` is 0.
    bool no_word = false;

    std::string_view text() const { return { letters.data(), length }; }
};

// Exact byte equality with a menu word; a line that is no word equals none.
inline bool operator==(Command const& command, std::string_view word)
{
    return !command.no_word && command.text() == word;
}

// The reader looks at its bytes a block at a time. Bit i of each mask stands for byte i of a block.
// Through a block without a line feed that a line holding another byte runs through whole, only
// `line_feeds` and `invalid` are made, and every byte is marked as another.
inline constexpr std::size_t BLOCK_BYTES = 64;
struct Block {
    std::uint64_t line_feeds = 0;
    // Bytes that are part of no character in word_characters.h: a line that holds one is no word.
    std::uint64_t others = 0;
    // Bytes at which the bytes up to them stop being UTF-8: the first byte that cannot come where
    // it does, or the byte that should have continued a character and does not.
    std::uint64_t invalid = 0;
    // Bytes outside ASCII but for those of white space, and the words' letters in ASCII: a line of
    // listed characters without the first is those letters and white space.
    std::uint64_t not_ascii_or_space = 0;
    std::uint64_t ascii_letters = 0;
};

// Carries each marked byte through the rest of its line into the line feed that ends it, and
// `line_runs_on`, whether the line begun before the block has one, in at its start: the line feeds
// of lines that have one come out set in `ends`, and the carry out of the block, returned, is
// whether the line that runs on has one.
inline bool carry_to_line_ends(std::uint64_t marked, std::uint64_t line_feeds, bool line_runs_on, std::uint64_t& ends)
{
    bool const carried = __builtin_add_overflow(marked, ~line_feeds, &ends);
    return __builtin_add_overflow(ends, std::uint64_t { line_runs_on }, &ends) || carried;
}

// A character's bytes are checked against the three before them, as far back as it can begin.
inline constexpr std::size_t LOOK_BACK = 3;

// The instruction sets that the masks can be made with: vectors of GCC's and Clang's vector
// extension, on any machine, and on x86-64 the byte shuffles of SSSE3, AVX2 and AVX-512BW.
enum class Instructions { portable, ssse3, avx2, avx512bw };
// Whether this build and this processor have the set.
bool has(Instructions instructions);
// The widest set that this build and this processor have.
Instructions best_instructions();

// Makes the masks of `blocks` blocks of BLOCK_BYTES from `bytes`, which has LOOK_BACK bytes before
// it, into `masks`. Each instruction set has its own, and all make the same masks.
using Classify = void (*)(char const* bytes, std::size_t blocks, Block* masks);
Classify classifier(Instructions instructions = best_instructions());

inline constexpr std::size_t INPUT_BUFFER_BYTES = std::size_t { 64 } * 1024;

// An input stream read a buffer at a time. Lines that end in the bytes read wait in the buffer for
// the calls that take them; a line of any length costs no more memory than the buffer.
struct Input {
    int fd = -1;
    // The masks are made with the widest instruction set that the processor has.
    Classify classify = classifier();
    // The block at hand, and the bytes of it that no line taken yet holds.
    std::size_t block = LOOK_BACK;
    std::uint64_t ahead = 0;
    std::size_t begin = LOOK_BACK;
    std::size_t end = LOOK_BACK;
    // The line being read: whether bytes of it were taken before the last read, and whether white
    // space has followed its letters.
    bool line_started = false;
    bool after_letters = false;
    // The bytes read, after the last bytes of the read before, and room for a block past the end.
    std::array<char, LOOK_BACK + INPUT_BUFFER_BYTES + BLOCK_BYTES> buffer {};
    // The masks of every block of the bytes read, made once a read is done. A line feed that ends
    // the input may take one block more than the buffer holds.
    std::array<Block, INPUT_BUFFER_BYTES / BLOCK_BYTES + 1> blocks {};
};

// What read_line returns when there is no line to read, or when the line, with its line feed, is
// not valid UTF-8 (an overlong form, a surrogate, a value past U+10FFFF, a stray or missing
// continuation byte). The input is not read past such a line.
inline constexpr int END_OF_INPUT = -1;
inline constexpr int INVALID_UTF8 = -2;

// Which lines a read returns: every line, or only the menu words, for a menu that answers no
// other line. Lines passed over are still checked as UTF-8 when they are reached.
enum class Lines { every, words };

// Reads the next line from `input`, up to its line feed or the end of input, into `command`, as
// the menus compare it, and returns 0; or END_OF_INPUT, INVALID_UTF8 or the error code of the read
// that failed. Allocates nothing.
int read_line(Input& input, Command& command, Lines lines = Lines::every);

// Reads the next command from `input` (see read_line), or nothing at the end of input. Stops the
// program when the read fails or the line is not valid UTF-8, with the report
// "<failure_message>: <kind of error>: <what went wrong>", and reports invalid UTF-8 from the same
// place in the source however the reads split the line.
std::optional<Command> read_command(Input& input, std::string_view failure_message, Lines lines = Lines::every);

}
