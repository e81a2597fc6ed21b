#include "console/read_command.h"
#include "console/word_characters.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#if defined(__x86_64__) && !defined(DICE_PORTABLE)
#define DICE_X86_64_SETS 1
#include <immintrin.h>
#endif

// The masks are made by looking each byte up by its two halves in tables of 16, which one byte
// shuffle does for a whole vector of them.

namespace console {

namespace {

using Table = std::array<std::uint8_t, 16>;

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

// Carries each marked byte through the rest of its line into the line feed that ends it, and
// `runs_on`, whether the line begun before the block has one, in at its start: the line feeds of
// lines that have one come out set, and `runs_on` becomes whether the line that runs on has one.
std::uint64_t carry_to_line_ends(std::uint64_t marked, std::uint64_t line_feeds, bool& runs_on)
{
    std::uint64_t ends = 0;
    bool const carried = __builtin_add_overflow(marked, ~line_feeds, &ends);
    runs_on = __builtin_add_overflow(ends, std::uint64_t { runs_on }, &ends) || carried;
    return ends;
}

// Each set's `Set` gives the type of its vector registers (`Raw`), a byte shuffle of them
// (`shuffle`) and the gathering of their lanes' top bits (`lanes`), and may give a test of which
// lanes are zero (`zero_lanes`); the steps are compiled once for each, for that set alone.

// Every machine: 16 lanes of GCC's and Clang's vector extension, an instruction or two an operation
// where the machine has vector registers, lane by lane where not.
namespace portable {
struct Set {
    using Raw = std::uint8_t __attribute__((vector_size(16)));

    static Raw shuffle(Raw table, Raw index)
    {
#if defined(__GNUC__) && !defined(__clang__) && !defined(DICE_PORTABLE)
        // The machine's shuffle where it has one (NEON's TBL, VSX's VPERM).
        return __builtin_shuffle(table, index);
#else
        Raw looked_up;
        for (std::size_t lane = 0; lane < sizeof looked_up; ++lane)
            looked_up[lane] = table[index[lane] & 0x0F];
        return looked_up;
#endif
    }

    // Eight lanes at a time as a 64-bit word in little-endian order, whatever the machine's, so
    // that lane i is byte i. Each top bit, moved to the bottom of its lane, is multiplied up to
    // bit 56 + i, and no two of the products meet or carry.
    static std::uint64_t lanes(Raw truth)
    {
        auto const words = std::bit_cast<std::array<std::uint64_t, 2>>(truth);
        std::uint64_t gathered = 0;
        for (unsigned half = 0; half < 2; ++half) {
            std::uint64_t word = words[half] & 0x8080'8080'8080'8080;
            if constexpr (std::endian::native == std::endian::big)
                word = __builtin_bswap64(word);
            gathered |= (((word >> 7) * 0x0102'0408'1020'4080) >> 56) << (8 * half);
        }
        return gathered;
    }
};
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
struct Set {
    using Raw = __m128i;
    static Raw shuffle(Raw table, Raw index) { return _mm_shuffle_epi8(table, index); }
    static std::uint64_t lanes(Raw truth) { return static_cast<std::uint16_t>(_mm_movemask_epi8(truth)); }
};
#include "console/classify_block.inc"
}
DICE_INSTRUCTIONS_END

DICE_INSTRUCTIONS_BEGIN("avx2")
namespace avx2 {
struct Set {
    using Raw = __m256i;
    static Raw shuffle(Raw table, Raw index) { return _mm256_shuffle_epi8(table, index); }
    static std::uint64_t lanes(Raw truth) { return static_cast<std::uint32_t>(_mm256_movemask_epi8(truth)); }
};
#include "console/classify_block.inc"
}
DICE_INSTRUCTIONS_END

DICE_INSTRUCTIONS_BEGIN("avx512bw")
namespace avx512bw {
struct Set {
    using Raw = __m512i;
    static Raw shuffle(Raw table, Raw index) { return _mm512_shuffle_epi8(table, index); }
    static std::uint64_t lanes(Raw truth) { return _mm512_movepi8_mask(truth); }
    // A comparison's lanes would go from a mask register to a vector and back.
    static std::uint64_t zero_lanes(Raw vector) { return _mm512_testn_epi8_mask(vector, vector); }
};
#include "console/classify_block.inc"
}
DICE_INSTRUCTIONS_END
#endif

}

Classify classifier(Instructions instructions)
{
    auto const set = static_cast<std::size_t>(instructions);
#if defined(DICE_X86_64_SETS)
    std::array const has = { true, __builtin_cpu_supports("ssse3") != 0, __builtin_cpu_supports("avx2") != 0,
        __builtin_cpu_supports("avx512bw") != 0 };
    std::array const classifiers = { portable::classify, ssse3::classify, avx2::classify, avx512bw::classify };
    return set < has.size() && has[set] ? classifiers[set] : nullptr;
#else
    return set == 0 ? portable::classify : nullptr;
#endif
}

Classify best_classifier()
{
    // Every build has the portable steps, the first set.
    for (auto set = static_cast<int>(Instructions::avx512bw);; --set) {
        if (Classify const classify = classifier(static_cast<Instructions>(set)))
            return classify;
    }
}

}
