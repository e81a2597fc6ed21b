#include "console/normalize.h"

#include "console/word_characters.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#if defined(__SSE2__) && !defined(DICE_PORTABLE)
#include <emmintrin.h>
#endif

namespace console {

namespace {

// A line is taken a step of sixteen bytes at a time, as one vector: each operation on it below is
// an instruction or two where the machine has vector registers, and the compiler spells it out
// lane by lane where it has none. Most typed lines are one step.
constexpr std::size_t STEP_BYTES = 16;
static_assert(BLOCK_BYTES % STEP_BYTES == 0);
using Lanes = std::uint8_t __attribute__((vector_size(STEP_BYTES)));
// What a comparison of lanes gives: all ones in a lane where it holds, zero where not.
using LaneTruth = std::int8_t __attribute__((vector_size(STEP_BYTES)));

// The high bit of each lane as sixteen bits, lane i's at bit i.
unsigned high_bits(Lanes const& lanes)
{
#if defined(__SSE2__) && !defined(DICE_PORTABLE)
    return static_cast<unsigned>(_mm_movemask_epi8(std::bit_cast<__m128i>(lanes)));
#else
    // Eight lanes at a time as one 64-bit word, read in little-endian order on every machine so
    // that lane i is byte i. Each lane's high bit, moved down to the bottom of the lane, is
    // multiplied up to bit 56 + i, and no two of the products meet or carry.
    constexpr std::size_t WORD_BYTES = 8;
    auto const gather = [](std::uint64_t word) {
        if constexpr (std::endian::native == std::endian::big)
            word = __builtin_bswap64(word);
        constexpr std::uint64_t HIGH_BITS = 0x8080'8080'8080'8080;
        constexpr unsigned TO_LANE_BOTTOM = 7;
        constexpr std::uint64_t GATHER = 0x0102'0408'1020'4080;
        constexpr unsigned TOP_BYTE = 56;
        return static_cast<unsigned>((((word & HIGH_BITS) >> TO_LANE_BOTTOM) * GATHER) >> TOP_BYTE);
    };
    std::array<std::uint64_t, 2> words {};
    std::memcpy(words.data(), &lanes, sizeof lanes);
    return gather(words[0]) | (gather(words[1]) << WORD_BYTES);
#endif
}

// The lanes where `truth` holds, as sixteen bits.
unsigned lanes_where(LaneTruth truth)
{
    return high_bits(std::bit_cast<Lanes>(truth));
}

// The first `count` lanes, as sixteen bits.
unsigned first_lanes(std::size_t count)
{
    return (1U << count) - 1;
}

// The first `size` bytes, or sixteen if there are more; the lanes past them hold 0.
Lanes load_step(std::uint8_t const* bytes, std::size_t size)
{
    Lanes lanes {};
    if (size >= STEP_BYTES) {
        std::memcpy(&lanes, bytes, sizeof lanes);
        return lanes;
    }
    for (std::size_t i = 0; i < size; ++i)
        lanes[i] = bytes[i];
    return lanes;
}

// The lanes where a byte breaks UTF-8, each byte checked against the three before it, which is
// as far back as its character can begin.
unsigned invalid_lanes(Lanes const& byte, Lanes const& one_before, Lanes const& two_before, Lanes const& three_before)
{
    // A byte must be a continuation byte (10xxxxxx) exactly where a lead byte is still owed one:
    // just after a lead of two or more bytes, two after a lead of three or four, three after a
    // lead of four. Characters that would overlap are caught too: the later lead byte, not being a
    // continuation byte, falls where the earlier one owes one.
    auto const continuation = (byte & 0xC0) == 0x80;
    auto const owed = (one_before >= 0xC0) | (two_before >= 0xE0) | (three_before >= 0xF0);
    // C0 and C1 could only start overlong forms, and F5 to FF values past U+10FFFF.
    auto const never_valid = (byte >= 0xF5) | ((byte & 0xFE) == 0xC0);
    // The leads whose next byte has a narrower range: E0 (no overlong forms), ED (no surrogates),
    // F0 (no overlong forms) and F4 (nothing past U+10FFFF).
    auto const out_of_range = ((one_before == 0xE0) & (byte < 0xA0)) | ((one_before == 0xED) & (byte > 0x9F))
        | ((one_before == 0xF0) & (byte < 0x90)) | ((one_before == 0xF4) & (byte > 0x8F));
    return lanes_where((continuation != owed) | never_valid | out_of_range);
}

// The first `count` bytes of a block, as bits.
std::uint64_t first_bytes(std::size_t count)
{
    return count >= BLOCK_BYTES ? ~std::uint64_t { 0 } : (std::uint64_t { 1 } << count) - 1;
}

// The block of `text` from `offset`, up to BLOCK_BYTES of it. `before` holds the three bytes of the
// line that came before the text, against which its first bytes are checked.
Block read_block(std::uint8_t const* text, std::size_t offset, std::size_t size,
    std::array<std::uint8_t, LOOK_BACK_BYTES> const& before)
{
    Block block { .start = text + offset, .size = std::min(size - offset, BLOCK_BYTES) };
    for (std::size_t step = 0; step < block.size; step += STEP_BYTES) {
        std::size_t const count = std::min(block.size - step, STEP_BYTES);
        std::uint8_t const* const at = block.start + step;
        Lanes const lanes = load_step(at, count);
        // Only a block at the very start of the text looks back past it, and then from a copy.
        std::array<std::uint8_t, LOOK_BACK_BYTES + STEP_BYTES> copy;
        std::uint8_t const* back = at;
        if (offset + step < LOOK_BACK_BYTES) {
            std::size_t const in_text = offset + step;
            std::copy(before.begin() + static_cast<std::ptrdiff_t>(in_text), before.end(), copy.begin());
            std::copy(text, at + count, copy.begin() + static_cast<std::ptrdiff_t>(LOOK_BACK_BYTES - in_text));
            back = copy.data() + LOOK_BACK_BYTES;
        }
        // From three bytes before the step through its end, so that it shows every byte the step
        // is checked against.
        Lanes const three_before = load_step(back - 3, std::min(count + LOOK_BACK_BYTES, STEP_BYTES));
        unsigned const in_step = first_lanes(count);
        block.line_feeds |= std::uint64_t { lanes_where(lanes == '\n') & in_step } << step;
        // ASCII after ASCII is valid as it stands.
        if (high_bits(lanes | three_before) == 0)
            continue;
        unsigned const invalid
            = invalid_lanes(lanes, load_step(back - 1, count), load_step(back - 2, count), three_before);
        block.invalid |= std::uint64_t { invalid & in_step } << step;
    }
    return block;
}

// The characters of word_characters.h, as a tree of their UTF-8 bytes: a table for each place
// inside an encoding, giving what a byte leads to from there. A byte of no listed character leads
// to NO_WORD, so a line's first other character settles it.
constexpr std::uint8_t NO_WORD = 0xFF;
constexpr std::uint8_t WHITE = 0xFE;
// A byte that ends the encoding of WORD_LETTERS[i] leads to FIRST_LETTER + i; one that leads
// further into an encoding, to the place there, from 1 on.
constexpr std::uint8_t FIRST_LETTER = 0x80;
static_assert(WORD_LETTERS.size() < WHITE - FIRST_LETTER);

struct Encoding {
    std::array<std::uint8_t, 4> bytes {};
    std::size_t length = 0;
};

constexpr Encoding encode(char32_t code_point)
{
    Encoding encoding;
    auto const byte = [](char32_t bits) { return static_cast<std::uint8_t>(bits); };
    if (code_point < 0x80) {
        encoding.bytes = { byte(code_point) };
        encoding.length = 1;
    } else if (code_point < 0x800) {
        encoding.bytes = { byte(0xC0 | (code_point >> 6)), byte(0x80 | (code_point & 0x3F)) };
        encoding.length = 2;
    } else if (code_point < 0x10000) {
        encoding.bytes = { byte(0xE0 | (code_point >> 12)), byte(0x80 | ((code_point >> 6) & 0x3F)),
            byte(0x80 | (code_point & 0x3F)) };
        encoding.length = 3;
    } else {
        encoding.bytes = { byte(0xF0 | (code_point >> 18)), byte(0x80 | ((code_point >> 12) & 0x3F)),
            byte(0x80 | ((code_point >> 6) & 0x3F)), byte(0x80 | (code_point & 0x3F)) };
        encoding.length = 4;
    }
    return encoding;
}

// Enough places for the encodings of word_characters.h: a tree that outgrew them would index its
// table past the end, which stops the compiler.
constexpr std::size_t PLACES = 32;
constexpr std::size_t BYTE_VALUES = 256;
using Tree = std::array<std::array<std::uint8_t, BYTE_VALUES>, PLACES>;

constexpr void add_to_tree(Tree& tree, std::size_t& places, char32_t code_point, std::uint8_t ending)
{
    Encoding const encoding = encode(code_point);
    std::size_t place = 0;
    for (std::size_t i = 0; i + 1 < encoding.length; ++i) {
        std::uint8_t& next = tree[place][encoding.bytes[i]];
        if (next == NO_WORD)
            next = static_cast<std::uint8_t>(places++);
        place = next;
    }
    tree[place][encoding.bytes[encoding.length - 1]] = ending;
}

constexpr Tree WORD_CHARACTER_TREE = [] {
    Tree tree {};
    for (auto& place : tree)
        place.fill(NO_WORD);
    std::size_t places = 1;
    for (char32_t const code_point : WHITE_SPACE)
        add_to_tree(tree, places, code_point, WHITE);
    std::uint8_t letter = FIRST_LETTER;
    for (auto const& character : WORD_LETTERS)
        add_to_tree(tree, places, character.code_point, letter++);
    return tree;
}();

// Takes `count` bytes of the line, none of them its line feed, into the command, until a
// character settles that the line is no word.
void take_letters(LineScan& scan, Command& command, std::uint8_t const* bytes, std::size_t count)
{
    // Worked on in locals, which the stores of letters cannot reach, so that they stay in registers.
    std::uint8_t partial = scan.partial;
    std::size_t length = command.length;
    for (std::size_t i = 0; i < count; ++i) {
        std::uint8_t const next = WORD_CHARACTER_TREE[partial][bytes[i]];
        partial = next < FIRST_LETTER ? next : 0;
        if (next < FIRST_LETTER)
            continue;
        if (next == WHITE) {
            scan.after_letters = length != 0;
            continue;
        }
        std::string_view const upper_case = next == NO_WORD ? "" : WORD_LETTERS[next - FIRST_LETTER].upper_case;
        if (next == NO_WORD || scan.after_letters || length + upper_case.size() > LONGEST_COMMAND_BYTES) {
            command.no_word = true;
            length = 0;
            break;
        }
        for (char const letter : upper_case)
            command.letters[length++] = letter;
    }
    scan.partial = partial;
    command.length = static_cast<std::uint8_t>(length);
}

// Keeps the last three bytes of the line so far, the first `count` of `bytes` after those kept
// before, for the bytes offered next to be checked against. Out of line, as most lines end in
// the bytes first offered.
[[gnu::noinline]] void remember_last_bytes(LineScan& scan, std::uint8_t const* bytes, std::size_t count)
{
    std::array<std::uint8_t, LOOK_BACK_BYTES + LOOK_BACK_BYTES> last {};
    std::copy(scan.before.begin(), scan.before.end(), last.begin());
    std::size_t const recent = std::min(count, LOOK_BACK_BYTES);
    std::copy(bytes + count - recent, bytes + count, last.begin() + LOOK_BACK_BYTES);
    std::copy(last.begin() + static_cast<std::ptrdiff_t>(recent),
        last.begin() + static_cast<std::ptrdiff_t>(recent + LOOK_BACK_BYTES), scan.before.begin());
}

}

std::optional<std::size_t> scan_line(LineScan& scan, Command& command, Block& block, std::string_view text, LineEnd end)
{
    auto const* const bytes = reinterpret_cast<std::uint8_t const*>(text.data());
    std::size_t next = 0;
    while (next < text.size() && !scan.complete) {
        // A block holds several short lines, and is read once for all of them.
        std::less<> const before;
        if (before(bytes + next, block.start) || !before(bytes + next, block.start + block.size))
            block = read_block(bytes, next, text.size(), scan.before);
        auto const offset = static_cast<std::size_t>(bytes + next - block.start);
        std::uint64_t const line_feed = (block.line_feeds >> offset) & first_bytes(block.size - offset);
        std::size_t const taken
            = line_feed != 0 ? static_cast<std::size_t>(std::countr_zero(line_feed)) + 1 : block.size - offset;
        if (((block.invalid >> offset) & first_bytes(taken)) != 0)
            return std::nullopt;
        // Once a character settles that the line is no word, the rest of it is only checked.
        if (!command.no_word)
            take_letters(scan, command, bytes + next, line_feed != 0 ? taken - 1 : taken);
        next += taken;
        scan.complete = line_feed != 0;
    }
    if (scan.complete)
        return next;
    remember_last_bytes(scan, bytes, next);
    if (end == LineEnd::Here) {
        // The end of input ends the line as a line feed would, and must not cut a character short.
        if (scan.before[2] >= 0xC0 || scan.before[1] >= 0xE0 || scan.before[0] >= 0xF0)
            return std::nullopt;
        scan.complete = true;
    }
    return next;
}

std::optional<Command> normalize_line(std::string_view line)
{
    std::optional<Command> command(std::in_place);
    LineScan scan;
    Block block;
    if (!scan_line(scan, *command, block, line, LineEnd::Here))
        command.reset();
    return command;
}

}
