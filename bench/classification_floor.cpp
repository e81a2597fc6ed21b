// The least that a reader of dice's design does, for each instruction set: what is left of a correct
// reader once nothing is taken character by character. It reads as dice reads (64 KiB at a time,
// keeping the three bytes before the next block), makes of each block of 64 bytes the masks that
// dice makes (the line feeds, the bytes of no listed character, the bytes where UTF-8 breaks) and
// counts the lines that may be a menu word with the addition that dice's main menu passes over
// the others with. It neither trims nor upper-cases nor answers anything, so a correct reader of
// this design takes longer; its exit status is 1 if the input is not valid UTF-8.
//
// Built once with dice's own `console::classify` (SSE2 on x86-64: ranges of byte values compared
// one by one) and, on x86-64, once for each of SSSE3, AVX2 and AVX-512BW with FLOOR_LOOKUP: there a
// byte's classes are looked up by its two halves in tables of 16 with a byte shuffle, which SSE2
// does not have.

#include "console/read_command.h"
#include "console/word_characters.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#if defined(FLOOR_LOOKUP)
#include <immintrin.h>
#endif

namespace {

using console::Block;
using console::BLOCK_BYTES;
using console::LOOK_BACK;

#if defined(FLOOR_LOOKUP)

#if defined(__AVX512BW__)
constexpr std::size_t WIDTH = 64;
#elif defined(__AVX2__)
constexpr std::size_t WIDTH = 32;
#elif defined(__SSSE3__)
constexpr std::size_t WIDTH = 16;
#else
#error "FLOOR_LOOKUP needs a byte shuffle: build with -mssse3, -mavx2 or -mavx512bw"
#endif

using Vector = std::uint8_t __attribute__((vector_size(WIDTH)));
using Table = std::array<std::uint8_t, 16>;

Vector load(char const* bytes)
{
    Vector loaded;
    std::memcpy(&loaded, bytes, sizeof loaded);
    return loaded;
}

// A table of 16 in every 16 lanes, as the byte shuffles look up in each 16 lanes apart.
constexpr Vector repeated(Table const& table)
{
    std::array<Table, WIDTH / 16> tables {};
    tables.fill(table);
    return std::bit_cast<Vector>(tables);
}

// Entry `index` of `table` in each lane; every index is below 16.
Vector lookup(Vector table, Vector index)
{
#if defined(__AVX512BW__)
    return std::bit_cast<Vector>(_mm512_shuffle_epi8(std::bit_cast<__m512i>(table), std::bit_cast<__m512i>(index)));
#elif defined(__AVX2__)
    return std::bit_cast<Vector>(_mm256_shuffle_epi8(std::bit_cast<__m256i>(table), std::bit_cast<__m256i>(index)));
#else
    return std::bit_cast<Vector>(_mm_shuffle_epi8(std::bit_cast<__m128i>(table), std::bit_cast<__m128i>(index)));
#endif
}

// The lanes where `truth` holds, lane i at bit i.
template <typename Truth> std::uint64_t lanes(Truth truth)
{
#if defined(__AVX512BW__)
    return _mm512_movepi8_mask(std::bit_cast<__m512i>(truth));
#elif defined(__AVX2__)
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(std::bit_cast<__m256i>(truth)));
#else
    return static_cast<std::uint16_t>(_mm_movemask_epi8(std::bit_cast<__m128i>(truth)));
#endif
}

// A byte is part of a listed character exactly when the bits of its low half and of its high half
// share one: each bit stands for one set of low halves that some high halves have.
struct HalfTables {
    Table low {};
    Table high {};
};

constexpr HalfTables WORD_BYTES = [] {
    std::array<bool, 0x100> in {};
    auto const mark = [&](char32_t code_point) {
        unsigned const length = code_point < 0x80 ? 1 : code_point < 0x800 ? 2 : code_point < 0x10000 ? 3 : 4;
        in[length == 1 ? code_point : ((0xFF00U >> length) & 0xFFU) | code_point >> (6 * (length - 1))] = true;
        // Any continuation byte counts, as in dice: the lead bytes keep the sets few.
        if (length > 1)
            std::fill(in.begin() + 0x80, in.begin() + 0xC0, true);
    };
    for (char32_t const code_point : console::WHITE_SPACE)
        mark(code_point);
    for (auto const& [code_point, upper_case] : console::WORD_LETTERS)
        mark(code_point);
    HalfTables tables;
    std::array<std::uint16_t, 8> sets {};
    unsigned count = 0;
    for (unsigned high = 0; high < 16; ++high) {
        std::uint16_t set = 0;
        for (unsigned low = 0; low < 16; ++low)
            set = static_cast<std::uint16_t>(set | (in[high * 16 + low] ? 1U << low : 0U));
        if (set == 0)
            continue;
        unsigned bit = 0;
        while (bit < count && sets[bit] != set)
            ++bit;
        if (bit == count)
            sets.at(count++) = set; // more than eight sets cannot be tables of bytes
        tables.high[high] = static_cast<std::uint8_t>(tables.high[high] | 1U << bit);
        for (unsigned low = 0; low < 16; ++low)
            tables.low[low] = static_cast<std::uint8_t>(tables.low[low] | ((set >> low) & 1U ? 1U << bit : 0U));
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

constexpr Table FIRST_HIGH = { TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG,
    TWO_CONTINUATIONS, TWO_CONTINUATIONS, TWO_CONTINUATIONS, TWO_CONTINUATIONS, TOO_SHORT | OVERLONG_2, TOO_SHORT,
    TOO_SHORT | OVERLONG_3 | SURROGATE, TOO_SHORT | TOO_LARGE | TOO_LARGE_1000 | OVERLONG_4 };
constexpr Table FIRST_LOW = { CARRY | OVERLONG_3 | OVERLONG_2 | OVERLONG_4, CARRY | OVERLONG_2, CARRY, CARRY,
    CARRY | TOO_LARGE, LARGE, LARGE, LARGE, LARGE, LARGE, LARGE, LARGE, LARGE, LARGE | SURROGATE, LARGE, LARGE };
constexpr std::uint8_t CONTINUATION = TOO_LONG | OVERLONG_2 | TWO_CONTINUATIONS;
constexpr Table SECOND_HIGH = { TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT,
    CONTINUATION | OVERLONG_3 | TOO_LARGE_1000 | OVERLONG_4, CONTINUATION | OVERLONG_3 | TOO_LARGE,
    CONTINUATION | SURROGATE | TOO_LARGE, CONTINUATION | SURROGATE | TOO_LARGE, TOO_SHORT, TOO_SHORT, TOO_SHORT,
    TOO_SHORT };

// As console::classify: a line already settled as no word that runs through the block needs no
// `others`.
Block classify(char const* bytes, bool settled)
{
    Block block;
    std::uint64_t outside_ascii = 0;
    for (std::size_t step = 0; step < BLOCK_BYTES; step += WIDTH) {
        Vector const byte = load(bytes + step);
        block.line_feeds |= lanes(byte == '\n') << step;
        outside_ascii |= lanes(byte) << step;
    }
    if (!settled || block.line_feeds != 0) {
        for (std::size_t step = 0; step < BLOCK_BYTES; step += WIDTH) {
            Vector const byte = load(bytes + step);
            block.others
                |= lanes((lookup(repeated(WORD_BYTES.low), byte & 0x0F) & lookup(repeated(WORD_BYTES.high), byte >> 4))
                       == 0)
                << step;
        }
    }
    if (outside_ascii == 0 && ((bytes[-1] | bytes[-2] | bytes[-3]) & 0x80) == 0)
        return block;
    for (std::size_t step = 0; step < BLOCK_BYTES; step += WIDTH) {
        Vector const byte = load(bytes + step);
        Vector const one_before = load(bytes + step - 1);
        Vector const breaks = lookup(repeated(FIRST_HIGH), one_before >> 4)
            & lookup(repeated(FIRST_LOW), one_before & 0x0F) & lookup(repeated(SECOND_HIGH), byte >> 4);
        auto const owed = (load(bytes + step - 2) >= 0xE0) | (load(bytes + step - 3) >= 0xF0);
        block.invalid |= lanes((breaks ^ (std::bit_cast<Vector>(owed) & 0x80)) != 0) << step;
    }
    return block;
}

#else

Block classify(char const* bytes, bool settled)
{
    return console::classify(bytes, settled);
}

#endif

}

int main()
{
    // Past the bytes read, room for the line feed and the white space that end the input.
    static std::array<char, LOOK_BACK + console::INPUT_BUFFER_BYTES + BLOCK_BYTES> buffer {};
    std::size_t end = LOOK_BACK;
    std::uint64_t carry = 0;
    std::uint64_t invalid = 0;
    std::uint64_t words = 0;
    bool read_any = false;
    for (bool more = true; more;) {
        ssize_t const count = read(STDIN_FILENO, buffer.data() + end, buffer.size() - BLOCK_BYTES - end);
        if (count < 0)
            return 2;
        more = count > 0;
        read_any |= more;
        end += static_cast<std::size_t>(count);
        // As in dice, the end of input ends the last line as a line feed would, even when the bytes
        // still to be checked are only the three kept; white space then fills up the last block,
        // and ends no line.
        if (!more && read_any) {
            std::memset(buffer.data() + end, ' ', BLOCK_BYTES);
            if (buffer[end - 1] != '\n')
                buffer[end++] = '\n';
            end += (BLOCK_BYTES - (end - LOOK_BACK) % BLOCK_BYTES) % BLOCK_BYTES;
        }
        std::size_t block = LOOK_BACK;
        for (; end - block >= BLOCK_BYTES; block += BLOCK_BYTES) {
            Block const masks = classify(buffer.data() + block, carry != 0);
            // Each other byte carries through the rest of its line into the line feed that ends it.
            std::uint64_t other_ends = 0;
            std::uint64_t const carried = __builtin_add_overflow(masks.others, ~masks.line_feeds, &other_ends);
            carry = carried | __builtin_add_overflow(other_ends, carry, &other_ends);
            words += static_cast<std::uint64_t>(std::popcount(masks.line_feeds & ~other_ends));
            invalid |= masks.invalid;
        }
        std::memmove(buffer.data(), buffer.data() + block - LOOK_BACK, end - block + LOOK_BACK);
        end -= block - LOOK_BACK;
    }
    std::printf("%llu lines may be a menu word\n", static_cast<unsigned long long>(words));
    return invalid != 0 ? 1 : 0;
}
