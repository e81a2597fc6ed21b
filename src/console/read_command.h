#pragma once

#include "console/word_characters.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>

namespace console {

// One line of input as the menus compare it.
struct Command {
    // The menu word that the line equals once trimmed of White_Space at both ends and upper-cased
    // with the full Unicode mapping of the root locale, or empty where it equals none.
    std::string_view word;
};

inline bool operator==(Command const& command, std::string_view word)
{
    return !command.word.empty() && command.word == word;
}

// The reader looks at its bytes a block at a time. Bit i of each mask stands for byte i of a block.
inline constexpr std::size_t BLOCK_BYTES = 64;
struct Block {
    std::uint64_t line_feeds = 0;
    // The line feeds that end a line that may be a menu word: one made only of the bytes of
    // characters in word_characters.h, with a byte that may begin a character whose upper case
    // holds one of KEY_LETTERS.
    std::uint64_t maybe_words = 0;
    // Bytes at which the bytes up to them stop being UTF-8: the first byte that cannot come where
    // it does, or the byte that should have continued a character and does not.
    std::uint64_t invalid = 0;
};

// A character's bytes are checked against the three before them, as far back as it can begin.
inline constexpr std::size_t LOOK_BACK = 3;

// The instruction sets that the masks can be made with: vectors of GCC's and Clang's vector
// extension, on any machine, and on x86-64 the byte shuffles of SSSE3, AVX2 and AVX-512BW.
enum class Instructions { portable, ssse3, avx2, avx512bw };

// What the line that runs on from the bytes before a block holds: a byte of no character in
// word_characters.h, and a byte that may begin a character whose upper case holds one of
// KEY_LETTERS.
struct RunsOn {
    bool other = false;
    bool key = false;
};

// Makes the masks of `blocks` blocks of BLOCK_BYTES from `bytes`, which has LOOK_BACK bytes before
// it, into `masks`, from what the line that runs into the first block holds to what the line that
// runs out of the last does. Each instruction set has its own, and all make the same masks.
using Classify = void (*)(char const* bytes, std::size_t blocks, Block* masks, RunsOn& runs_on);
// The set's, or none where this build or this processor lacks it.
Classify classifier(Instructions instructions);
// The widest set's that this build and this processor have.
Classify best_classifier();

inline constexpr std::size_t INPUT_BUFFER_BYTES = std::size_t { 64 } * 1024;

// An input stream read a buffer at a time. Lines that end in the bytes read wait in the buffer for
// the calls that take them; a line of any length costs no more memory than the buffer.
struct Input {
    int fd = -1;
    Classify classify = best_classifier();
    // The block at hand, its bytes that no line taken yet holds, and the end of the bytes read.
    std::size_t block = LOOK_BACK;
    std::uint64_t ahead = 0;
    std::size_t end = LOOK_BACK;
    // Where the line that runs into the block at hand begins, just after the last line feed of the
    // blocks before it, or 0 where it began before the bytes read.
    std::size_t begin = 0;
    // What the bytes of the line being read before the last read have said about it, as a state of
    // the reader's automaton (0, the start of a line, before any), and whether there were any; and
    // what the line that runs on out of the bytes read holds, as far as the masks know.
    std::uint8_t state = 0;
    bool line_started = false;
    RunsOn runs_on;
    // The bytes read, after the last bytes of the read before, and room for a block past the end.
    std::array<char, LOOK_BACK + INPUT_BUFFER_BYTES + BLOCK_BYTES> buffer {};
    // The masks of every block of the bytes read, made once a read is done.
    std::array<Block, INPUT_BUFFER_BYTES / BLOCK_BYTES> blocks {};
};

// What read_line returns when there is no line to read, or when the line, with its line feed, is
// not valid UTF-8 (an overlong form, a surrogate, a value past U+10FFFF, a stray or missing
// continuation byte). The input is not read past such a line.
inline constexpr int END_OF_INPUT = -1;
inline constexpr int INVALID_UTF8 = -2;

// Which lines a read returns, a bit for each kind: bit 0 for the lines that equal no menu word, and
// bit i for those that equal MENU_WORDS[i - 1]. A menu that answers only some words asks for theirs
// alone, and the reader passes over every other line, still checking it as UTF-8 when it is reached.
enum class Lines : std::uint8_t { every = 0xFF };

// The lines that equal one of `words`, each a menu word: another stops the build here.
consteval Lines only(std::initializer_list<std::string_view> words)
{
    unsigned lines = 0;
    for (auto const word : words) {
        auto const index
            = static_cast<std::size_t>(std::find(MENU_WORDS.begin(), MENU_WORDS.end(), word) - MENU_WORDS.begin());
        lines |= MENU_WORDS.at(index).empty() ? 0 : 2U << index;
    }
    return static_cast<Lines>(lines);
}

// Reads the next line from `input`, up to its line feed or the end of input, into `command`, and
// returns 0; or END_OF_INPUT, INVALID_UTF8 or the error code of the read that failed. Allocates
// nothing.
int read_line(Input& input, Command& command, Lines lines = Lines::every);

// Reads the next command from `input` (see read_line), or nothing at the end of input. Stops the
// program when the read fails or the line is not valid UTF-8, with the report
// "<failure_message>: <kind of error>: <what went wrong>", and reports invalid UTF-8 from the same
// place in the source however the reads split the line.
std::optional<Command> read_command(Input& input, std::string_view failure_message, Lines lines = Lines::every);

}
