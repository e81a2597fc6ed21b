#include "console/normalize.h"

#include "console/word_characters.h"

#include <algorithm>
#include <bit>
#include <cstring>
#if defined(__SSE2__) && !defined(DICE_PORTABLE)
#include <emmintrin.h>
#endif

namespace console {

namespace {

// A line is taken a step of sixteen bytes at a time, as one vector: each operation on it below is
// an instruction or two where the machine has vector registers, and the compiler spells it out
// lane by lane where it has none. Most typed lines are one step.
constexpr std::size_t STEP_BYTES = 16;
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

// `lanes` moved on by COUNT lanes, the first COUNT filled from the end of `previous`: each lane
// then holds the byte COUNT before its own. It is done as shifts of 64-bit words, which every
// machine has, in the direction the byte order puts the earlier bytes.
template <unsigned COUNT> Lanes bytes_before(Lanes const& previous, Lanes const& lanes)
{
    using Words = std::uint64_t __attribute__((vector_size(STEP_BYTES)));
    constexpr unsigned SHIFT = 8 * COUNT;
    constexpr unsigned WORD_BITS = 64;
    auto const now = std::bit_cast<Words>(lanes);
    // The word before each word of `now`.
    Words const earlier = __builtin_shufflevector(std::bit_cast<Words>(previous), now, 1, 2);
    if constexpr (std::endian::native == std::endian::little)
        return std::bit_cast<Lanes>((now << SHIFT) | (earlier >> (WORD_BITS - SHIFT)));
    else
        return std::bit_cast<Lanes>((now >> SHIFT) | (earlier << (WORD_BITS - SHIFT)));
}

// The lanes where a byte breaks UTF-8, each byte checked against the three before it, which is
// as far back as its character can begin: those of `previous` come before the first lanes.
[[gnu::always_inline]] inline unsigned invalid_lanes(Lanes const& previous, Lanes const& byte)
{
    Lanes const one_before = bytes_before<1>(previous, byte);
    Lanes const two_before = bytes_before<2>(previous, byte);
    Lanes const three_before = bytes_before<3>(previous, byte);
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

// The sixteen bytes that end with the first `count` lanes of `lanes`, for a step cut short by the
// end of the bytes offered.
Lanes last_sixteen(Lanes const& previous, Lanes const& lanes, std::size_t count)
{
    std::array<std::uint8_t, 2 * STEP_BYTES> both {};
    std::memcpy(both.data(), &previous, STEP_BYTES);
    std::memcpy(both.data() + STEP_BYTES, &lanes, STEP_BYTES);
    Lanes last;
    std::memcpy(&last, both.data() + count, STEP_BYTES);
    return last;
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
    for (std::size_t i = 0; i < WORD_LETTERS.size(); ++i)
        add_to_tree(tree, places, WORD_LETTERS[i].code_point, static_cast<std::uint8_t>(FIRST_LETTER + i));
    return tree;
}();

// Takes `count` bytes of the line, none of them its line feed, into the command, until a
// character settles that the line is no word.
void take_letters(LineScan& scan, Command& command, std::uint8_t const* bytes, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        std::uint8_t const next = WORD_CHARACTER_TREE[scan.partial][bytes[i]];
        scan.partial = next < FIRST_LETTER ? next : 0;
        if (next < FIRST_LETTER)
            continue;
        if (next == WHITE) {
            scan.after_letters = command.length != 0;
            continue;
        }
        std::string_view const upper_case = next == NO_WORD ? "" : WORD_LETTERS[next - FIRST_LETTER].upper_case;
        if (next == NO_WORD || scan.after_letters || command.length + upper_case.size() > LONGEST_COMMAND_BYTES) {
            command.no_word = true;
            command.length = 0;
            return;
        }
        for (char const letter : upper_case)
            command.letters[command.length++] = letter;
    }
}

}

std::optional<std::size_t> scan_line(LineScan& scan, Command& command, std::string_view text, LineEnd end)
{
    auto const* const bytes = reinterpret_cast<std::uint8_t const*>(text.data());
    Lanes previous = std::bit_cast<Lanes>(scan.previous);
    std::size_t next = 0;
    while (next < text.size() && !scan.complete) {
        std::size_t const available = std::min(text.size() - next, STEP_BYTES);
        Lanes const lanes = load_step(bytes + next, available);
        unsigned const line_feed = lanes_where(lanes == '\n') & first_lanes(available);
        std::size_t const taken
            = line_feed != 0 ? static_cast<std::size_t>(std::countr_zero(line_feed)) + 1 : available;
        // ASCII after whole characters is valid as it stands.
        unsigned const in_line = first_lanes(taken);
        bool const ascii = ((high_bits(lanes) & in_line) | high_bits(previous)) == 0;
        if (!ascii && (invalid_lanes(previous, lanes) & in_line) != 0)
            return std::nullopt;
        // Once a character settles that the line is no word, the rest of it is only checked.
        if (!command.no_word)
            take_letters(scan, command, bytes + next, line_feed != 0 ? taken - 1 : taken);
        next += taken;
        scan.complete = line_feed != 0;
        previous = taken == STEP_BYTES ? lanes : last_sixteen(previous, lanes, taken);
    }
    if (!scan.complete && end == LineEnd::Here) {
        // The end of input ends the line as a line feed would, and must not cut a character short:
        // a byte after it, not being a continuation byte, shows one that is.
        if ((invalid_lanes(previous, Lanes {}) & 1U) != 0)
            return std::nullopt;
        scan.complete = true;
    }
    scan.previous = std::bit_cast<std::array<std::uint8_t, STEP_BYTES>>(previous);
    return next;
}

std::optional<Command> normalize_line(std::string_view line)
{
    std::optional<Command> command(std::in_place);
    LineScan scan;
    if (!scan_line(scan, *command, line, LineEnd::Here))
        command.reset();
    return command;
}

}
