#include "console/read_command.h"
#include "console/word_characters.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#if defined(__x86_64__) && !defined(DICE_PORTABLE)
#define DICE_X86_64_SETS 1
#include <immintrin.h>
#elif defined(__SSE2__) && !defined(DICE_PORTABLE)
#include <emmintrin.h>
#endif

// The masks are made by looking each byte up by its two halves in tables of 16, which one byte
// shuffle does for a whole vector of them.

namespace console {

namespace {

using Table = std::array<std::uint8_t, 16>;

// The kind of a byte, looked up by its two halves: its bits are those that the entries of its low
// half and of its high half share, and it is of no kind where they share none. Each bit stands
// for the bytes of one kind that have one set of low halves, which some high halves have.
struct HalfTables {
    Table low {};
    Table high {};
};

// The bits of a table of bytes, each given to one kind of entry as it first comes.
struct Bits {
    std::array<unsigned, 8> kinds {};
    unsigned count = 0;

    constexpr unsigned of(unsigned kind)
    {
        unsigned bit = 0;
        while (bit < count && kinds[bit] != kind)
            ++bit;
        if (bit == count)
            kinds.at(count++) = kind; // more than eight kinds cannot be tables of bytes
        return bit;
    }
};

constexpr void set_bit(Table& table, unsigned half, unsigned bit)
{
    table[half] = static_cast<std::uint8_t>(table[half] | 1U << bit);
}

// Kinds are numbered from 1; 0 is none.
constexpr HalfTables half_tables(std::array<std::uint8_t, 0x100> const& kinds)
{
    HalfTables tables;
    Bits sets;
    for (unsigned high = 0; high < 16; ++high) {
        for (unsigned kind = 1; kind <= 0xFF; ++kind) {
            unsigned set = 0;
            for (unsigned low = 0; low < 16; ++low)
                set |= kinds[high * 16 + low] == kind ? 1U << low : 0U;
            if (set == 0)
                continue;
            unsigned const bit = sets.of(kind << 16 | set);
            set_bit(tables.high, high, bit);
            for (unsigned low = 0; low < 16; ++low) {
                if ((set >> low) & 1U)
                    set_bit(tables.low, low, bit);
            }
        }
    }
    return tables;
}

constexpr std::uint8_t bits_of(HalfTables const& tables, unsigned byte)
{
    return tables.low[byte & 0x0FU] & tables.high[byte >> 4];
}

// The lead byte of each character's UTF-8.
constexpr unsigned lead_byte(char32_t code_point)
{
    unsigned const length = code_point < 0x80 ? 1 : code_point < 0x800 ? 2 : code_point < 0x10000 ? 3 : 4;
    return length == 1 ? code_point : ((0xFF00U >> length) & 0xFFU) | code_point >> (6 * (length - 1));
}

// The bytes of listed characters, and among them the words' letters in ASCII, which have bits of
// their own. Any continuation byte counts, which keeps the sets few; the pairs below narrow them,
// and the check by characters tells apart the lines that hold others.
constexpr std::uint8_t LISTED_BYTE = 1;
constexpr std::uint8_t ASCII_LETTER = 2;

constexpr HalfTables WORD_BYTES = [] {
    std::array<std::uint8_t, 0x100> kinds {};
    for (char32_t const code_point : WHITE_SPACE)
        kinds[lead_byte(code_point)] = LISTED_BYTE;
    std::fill(kinds.begin() + 0x80, kinds.begin() + 0xC0, LISTED_BYTE);
    for (auto const& letter : WORD_LETTERS)
        kinds[lead_byte(letter.code_point)] = letter.code_point < 0x80 ? ASCII_LETTER : LISTED_BYTE;
    return half_tables(kinds);
}();

constexpr std::uint8_t ASCII_LETTER_BITS = [] {
    std::uint8_t bits = 0;
    for (auto const& letter : WORD_LETTERS) {
        if (letter.code_point < 0x80)
            bits = static_cast<std::uint8_t>(bits | bits_of(WORD_BYTES, letter.code_point));
    }
    return bits;
}();

// The first two bytes of listed characters of more than one, by their halves: a pair whose first
// byte leads a character is of a listed one only where the four tables share a bit. Each lead byte
// has a bit; its second bytes are taken as every pairing of their two halves, which may let a few
// more pass, never fewer. The check by characters tells those apart.
struct PairTables {
    HalfTables first;
    HalfTables second;
};

constexpr PairTables LISTED_PAIRS = [] {
    PairTables tables;
    Bits leads;
    auto const add = [&](char32_t code_point) {
        if (code_point < 0x80)
            return;
        unsigned const lead = lead_byte(code_point);
        unsigned const length = code_point < 0x800 ? 2 : code_point < 0x10000 ? 3 : 4;
        unsigned const second = 0x80U | ((code_point >> (6 * (length - 2))) & 0x3FU);
        unsigned const bit = leads.of(lead);
        set_bit(tables.first.high, lead >> 4, bit);
        set_bit(tables.first.low, lead & 0x0FU, bit);
        set_bit(tables.second.high, second >> 4, bit);
        set_bit(tables.second.low, second & 0x0FU, bit);
    };
    for (auto const& letter : WORD_LETTERS)
        add(letter.code_point);
    for (char32_t const code_point : WHITE_SPACE)
        add(code_point);
    return tables;
}();

// The white space outside ASCII, by the halves of the three bytes that end at each byte: a byte
// ends such a character exactly where the six tables share a bit. Each bit stands for the
// characters that share all but the low half of their last byte; two-byte characters have the bits
// of every half of the byte before theirs.
struct SpaceTables {
    HalfTables first;
    HalfTables second;
    HalfTables third;
    std::uint8_t three_bytes = 0; // the bits of three-byte characters
};

constexpr SpaceTables SPACE_ENDS = [] {
    SpaceTables tables;
    Bits kinds;
    for (char32_t const code_point : WHITE_SPACE) {
        if (code_point < 0x80)
            continue;
        // The last byte, the one before it, and the first of three (0x100 where any byte may be);
        // all White_Space lies in the Basic Multilingual Plane.
        bool const three = code_point >= 0x800;
        unsigned const last = 0x80U | (code_point & 0x3FU);
        unsigned const before_last = three ? 0x80U | ((code_point >> 6) & 0x3FU) : lead_byte(code_point);
        unsigned const first = three ? lead_byte(code_point) : 0x100U;
        unsigned const bit = kinds.of(first << 16 | before_last << 8 | last >> 4);
        for (unsigned half = 0; half < 16; ++half) {
            if (!three || half == first >> 4)
                set_bit(tables.first.high, half, bit);
            if (!three || half == (first & 0x0FU))
                set_bit(tables.first.low, half, bit);
        }
        set_bit(tables.second.high, before_last >> 4, bit);
        set_bit(tables.second.low, before_last & 0x0FU, bit);
        set_bit(tables.third.high, last >> 4, bit);
        set_bit(tables.third.low, last & 0x0FU, bit);
        if (three)
            tables.three_bytes = static_cast<std::uint8_t>(tables.three_bytes | 1U << bit);
    }
    return tables;
}();

// UTF-8 checked by pairs of bytes: each of three tables, of the high and low half of the byte
// before and of the high half of this byte, has a bit for each way a pair can break, and the pair
// breaks where all three have it. The bit TWO_CONTINUATIONS must be set exactly where an earlier
// lead byte still owes a continuation byte.
constexpr std::uint8_t TOO_SHORT = 1 << 0; // a lead byte without its continuation
constexpr std::uint8_t TOO_LONG = 1 << 1; // a continuation byte after ASCII
constexpr std::uint8_t OVERLONG_3 = 1 << 2; // E0 80..9F
constexpr std::uint8_t TOO_LARGE = 1 << 3; // F4 90..BF, F5..FF
constexpr std::uint8_t SURROGATE = 1 << 4; // ED A0..BF
constexpr std::uint8_t OVERLONG_2 = 1 << 5; // C0, C1
constexpr std::uint8_t TOO_LARGE_1000 = 1 << 6; // F5..FF 80..8F
constexpr std::uint8_t OVERLONG_4 = 1 << 6; // F0 80..8F
constexpr std::uint8_t TWO_CONTINUATIONS = 1 << 7;
constexpr std::uint8_t CARRY = TOO_SHORT | TOO_LONG | TWO_CONTINUATIONS;
constexpr std::uint8_t LARGE = CARRY | TOO_LARGE | TOO_LARGE_1000;
constexpr std::uint8_t CONTINUATION = TOO_LONG | OVERLONG_2 | TWO_CONTINUATIONS;

constexpr Table FIRST_HIGH = { TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG,
    TWO_CONTINUATIONS, TWO_CONTINUATIONS, TWO_CONTINUATIONS, TWO_CONTINUATIONS, TOO_SHORT | OVERLONG_2, TOO_SHORT,
    TOO_SHORT | OVERLONG_3 | SURROGATE, TOO_SHORT | TOO_LARGE | TOO_LARGE_1000 | OVERLONG_4 };
constexpr Table FIRST_LOW = { CARRY | OVERLONG_3 | OVERLONG_2 | OVERLONG_4, CARRY | OVERLONG_2, CARRY, CARRY,
    CARRY | TOO_LARGE, LARGE, LARGE, LARGE, LARGE, LARGE, LARGE, LARGE, LARGE, LARGE | SURROGATE, LARGE, LARGE };
constexpr Table SECOND_HIGH = { TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT,
    CONTINUATION | OVERLONG_3 | TOO_LARGE_1000 | OVERLONG_4, CONTINUATION | OVERLONG_3 | TOO_LARGE,
    CONTINUATION | SURROGATE | TOO_LARGE, CONTINUATION | SURROGATE | TOO_LARGE, TOO_SHORT, TOO_SHORT, TOO_SHORT,
    TOO_SHORT };

// Each set gives the type of its vector registers (`Raw`), a byte shuffle of them and the gathering
// of their lanes' top bits, and the steps are compiled once for each, for that set alone.

// Every machine: 16 lanes of GCC's and Clang's vector extension, an instruction or two an operation
// where the machine has vector registers, lane by lane where not.
namespace portable {
using Raw = std::uint8_t __attribute__((vector_size(16)));

Raw shuffle_raw(Raw table, Raw index)
{
#if defined(__GNUC__) && !defined(__clang__) && !defined(DICE_PORTABLE)
    // The machine's shuffle where it has one (SSSE3's PSHUFB, NEON's TBL, VSX's VPERM).
    return __builtin_shuffle(table, index);
#else
    Raw looked_up;
    for (std::size_t lane = 0; lane < sizeof looked_up; ++lane)
        looked_up[lane] = table[index[lane] & 0x0F];
    return looked_up;
#endif
}

std::uint64_t lanes_raw(Raw truth)
{
#if defined(__SSE2__) && !defined(DICE_PORTABLE)
    return static_cast<std::uint16_t>(_mm_movemask_epi8(reinterpret_cast<__m128i>(truth)));
#else
    // Eight lanes at a time as a 64-bit word in little-endian order, whatever the machine's, so
    // that lane i is byte i. Each top bit, moved to the bottom of its lane, is multiplied up to
    // bit 56 + i, and no two of the products meet or carry.
    auto const words = std::bit_cast<std::array<std::uint64_t, 2>>(truth);
    std::uint64_t gathered = 0;
    for (unsigned half = 0; half < 2; ++half) {
        std::uint64_t word = words[half] & 0x8080'8080'8080'8080;
        if constexpr (std::endian::native == std::endian::big)
            word = __builtin_bswap64(word);
        gathered |= (((word >> 7) * 0x0102'0408'1020'4080) >> 56) << (8 * half);
    }
    return gathered;
#endif
}

#include "console/classify_block.inc"
}

#if defined(DICE_X86_64_SETS)
// x86-64 processors may have wider shuffles than the SSE2 that a build may assume; each set's
// steps are called only where the processor has it.
#if defined(__clang__)
#define DICE_INSTRUCTIONS_BEGIN(set)                                                                                   \
    _Pragma(DICE_STRING(clang attribute push(__attribute__((target(set))), apply_to = function)))
#define DICE_INSTRUCTIONS_END _Pragma("clang attribute pop")
#else
#define DICE_INSTRUCTIONS_BEGIN(set) _Pragma("GCC push_options") _Pragma(DICE_STRING(GCC target(set)))
#define DICE_INSTRUCTIONS_END _Pragma("GCC pop_options")
#endif
#define DICE_STRING(...) #__VA_ARGS__

DICE_INSTRUCTIONS_BEGIN("ssse3")
namespace ssse3 {
using Raw = __m128i;
Raw shuffle_raw(Raw table, Raw index)
{
    return _mm_shuffle_epi8(table, index);
}
std::uint64_t lanes_raw(Raw truth)
{
    return static_cast<std::uint16_t>(_mm_movemask_epi8(truth));
}
#include "console/classify_block.inc"
}
DICE_INSTRUCTIONS_END

DICE_INSTRUCTIONS_BEGIN("avx2")
namespace avx2 {
using Raw = __m256i;
Raw shuffle_raw(Raw table, Raw index)
{
    return _mm256_shuffle_epi8(table, index);
}
std::uint64_t lanes_raw(Raw truth)
{
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(truth));
}
#include "console/classify_block.inc"
}
DICE_INSTRUCTIONS_END

DICE_INSTRUCTIONS_BEGIN("avx512bw")
namespace avx512bw {
using Raw = __m512i;
Raw shuffle_raw(Raw table, Raw index)
{
    return _mm512_shuffle_epi8(table, index);
}
std::uint64_t lanes_raw(Raw truth)
{
    return _mm512_movepi8_mask(truth);
}
#include "console/classify_block.inc"
}
DICE_INSTRUCTIONS_END
#endif

}

bool has(Instructions instructions)
{
    switch (instructions) {
#if defined(DICE_X86_64_SETS)
    case Instructions::avx512bw:
        return __builtin_cpu_supports("avx512bw");
    case Instructions::avx2:
        return __builtin_cpu_supports("avx2");
    case Instructions::ssse3:
        return __builtin_cpu_supports("ssse3");
#endif
    default:
        return instructions == Instructions::portable;
    }
}

Instructions best_instructions()
{
    for (auto const instructions : { Instructions::avx512bw, Instructions::avx2, Instructions::ssse3 }) {
        if (has(instructions))
            return instructions;
    }
    return Instructions::portable;
}

Classify classifier(Instructions instructions)
{
    switch (instructions) {
#if defined(DICE_X86_64_SETS)
    case Instructions::avx512bw:
        return avx512bw::classify;
    case Instructions::avx2:
        return avx2::classify;
    case Instructions::ssse3:
        return ssse3::classify;
#endif
    default:
        return portable::classify;
    }
}

}
