#include "support/checked.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace {

using support::checked_add;
using support::checked_multiply;
using support::checked_remainder;

constexpr std::int32_t INT32_MAX_VALUE = std::numeric_limits<std::int32_t>::max();

// High and low halves: written and compared that way, so neither body checks itself.
using Halves = std::pair<std::uint64_t, std::uint64_t>;

template <typename UInt128> UInt128 from_halves(Halves halves)
{
    return (UInt128(halves.first) << 64) | UInt128(halves.second);
}

template <typename UInt128> Halves halves_of(UInt128 value)
{
    return { static_cast<std::uint64_t>(value >> 64), static_cast<std::uint64_t>(value) };
}

// Sums and products wrapped as the built-in unsigned types wrap, with whether they overflowed.
struct Row {
    Halves a;
    Halves b;
    Halves sum;
    bool sum_overflows;
    Halves product;
    bool product_overflows;
    Halves quotient;
    Halves remainder;
};

constexpr std::uint64_t ALL = ~std::uint64_t { 0 };
constexpr std::uint64_t TOP = std::uint64_t { 1 } << 63;

// Expected values from arbitrary-precision arithmetic.
std::vector<Row> const ROWS = {
    // carries into the high half
    { { 0, ALL }, { 0, 1 }, { 1, 0 }, false, { 0, ALL }, false, { 0, ALL }, { 0, 0 } },
    // wraps to 0
    { { ALL, ALL }, { 0, 1 }, { 0, 0 }, true, { ALL, ALL }, false, { ALL, ALL }, { 0, 0 } },
    // reaches the largest value
    { { ALL, ALL - 1 }, { 0, 1 }, { ALL, ALL }, false, { ALL, ALL - 1 }, false, { ALL, ALL - 1 }, { 0, 0 } },
    // high halves alone overflow
    { { ALL, 0 }, { 1, 0 }, { 0, 0 }, true, { 0, 0 }, true, { 0, ALL }, { 0, 0 } },
    // the largest product of low halves
    { { 0, ALL }, { 0, ALL }, { 1, ALL - 1 }, false, { ALL - 1, 1 }, false, { 0, 1 }, { 0, 0 } },
    // a product that reaches the largest value
    { { 0x5555555555555555, 0x5555555555555555 }, { 0, 3 }, { 0x5555555555555555, 0x5555555555555558 }, false,
        { ALL, ALL }, false, { 0x1c71c71c71c71c71, 0xc71c71c71c71c71c }, { 0, 1 } },
    // a product one past the largest value
    { { TOP, 0 }, { 0, 2 }, { TOP, 2 }, false, { 0, 0 }, true, { TOP >> 1, 0 }, { 0, 0 } },
    // high halves that multiply
    { { 1, 0 }, { 1, 0 }, { 2, 0 }, false, { 0, 0 }, true, { 0, 1 }, { 0, 0 } },
    // a cross product that overflows, then one that fits
    { { 0, TOP }, { 2, 0 }, { 2, TOP }, false, { 0, 0 }, true, { 0, 0 }, { 0, TOP } },
    { { 0, TOP }, { 1, 0 }, { 1, TOP }, false, { TOP, 0 }, false, { 0, 0 }, { 0, TOP } },
    // the die's modulus, 2^31
    { { ALL, ALL }, { 0, 0x80000000 }, { 0, 0x7fffffff }, true, { ALL, 0xffffffff80000000 }, true, { 0x1ffffffff, ALL },
        { 0, 0x7fffffff } },
    // a decimal digit
    { { ALL, ALL }, { 0, 10 }, { 0, 9 }, true, { ALL, ALL - 9 }, true, { 0x1999999999999999, 0x9999999999999999 },
        { 0, 5 } },
    // a die's state, 1700000000000000000 * 1103515245 + 12345, by the multiplier
    { { 0x60fc55a, 0x35c1db39dbe23039 }, { 0, 0x41c64e6d }, { 0x60fc55a, 0x35c1db3a1da87ea6 }, false,
        { 0x18eb329ee445063, 0x33ea77d14f15e645 }, false, { 0, 0x17979cfe362a0000 }, { 0, 0x3039 } },
    // a divisor with its top bit set
    { { ALL, ALL }, { TOP, 1 }, { TOP, 0 }, true, { TOP - 1, ALL }, true, { 0, 1 }, { TOP - 1, ALL - 1 } },
    // a divisor above 64 bits
    { { 0x1000000000, 0x3039 }, { 1, 3 }, { 0x1000000001, 0x303c }, false, { 0x3000003039, 0x90ab }, true,
        { 0, 0xfffffffff }, { 0, 0xffffffd00000303c } },
    // a divisor above the dividend
    { { 0, 5 }, { ALL, ALL }, { 0, 4 }, true, { ALL, ALL - 4 }, true, { 0, 0 }, { 0, 5 } },
    // adding or multiplying by 0 never overflows (there is no quotient to give)
    { { 0, 1 }, { 0, 0 }, { 0, 1 }, false, { 0, 0 }, false, { 0, 0 }, { 0, 0 } },
    { { 0, TOP }, { 0, 0 }, { 0, TOP }, false, { 0, 0 }, false, { 0, 0 }, { 0, 0 } },
    { { ALL, ALL }, { 0, 0 }, { ALL, ALL }, false, { 0, 0 }, false, { 0, 0 }, { 0, 0 } },
    // 1 and 2^63 with the largest low half
    { { 0, 1 }, { 0, ALL }, { 1, 0 }, false, { 0, ALL }, false, { 0, 0 }, { 0, 1 } },
    { { 0, TOP }, { 0, ALL }, { 1, TOP - 1 }, false, { TOP - 1, TOP }, false, { 0, 0 }, { 0, TOP } },
    { { 1, 0 }, { 0, ALL }, { 1, ALL }, false, { ALL, 0 }, false, { 0, 1 }, { 0, 1 } },
    { { TOP, ALL }, { 0, ALL }, { TOP + 1, ALL - 1 }, false, { TOP - 2, 1 }, true, { 0, TOP + 1 }, { 0, TOP } },
    // a cross product that carries out of the high half, on either side
    { { 1, ALL }, { 0, ALL }, { 2, ALL - 1 }, false, { ALL - 2, 1 }, true, { 0, 2 }, { 0, 1 } },
    { { 0, ALL }, { 1, ALL }, { 2, ALL - 1 }, false, { ALL - 2, 1 }, true, { 0, 0 }, { 0, ALL } },
    // a carry out of the low half that carries the high half out too
    { { 1, ALL }, { ALL, 1 }, { 1, 0 }, true, { 2, ALL }, true, { 0, 0 }, { 1, ALL } },
    { { TOP, ALL }, { TOP - 1, 1 }, { 0, 0 }, true, { 1, ALL }, true, { 0, 1 }, { 1, ALL - 1 } },
};

// Both bodies of the 128-bit type give the same answers, so the one that 32-bit targets use is
// tested on this machine too, not only under an emulator.
template <typename Check> void on_both_bodies(Check const& check)
{
    check(support::PortableUInt128 {}, "portable");
#if defined(__SIZEOF_INT128__)
    check(support::NativeUInt128 {}, "native");
#endif
}

template <typename UInt128> void expect_answers_of_arbitrary_precision(UInt128 /*of the body*/, char const* body)
{
    SCOPED_TRACE(body);
    for (Row const& row : ROWS) {
        auto const a = from_halves<UInt128>(row.a);
        auto const b = from_halves<UInt128>(row.b);
        std::string const name = "row " + std::to_string(&row - ROWS.data());
        EXPECT_EQ(halves_of<UInt128>(a + b), row.sum) << name;
        EXPECT_EQ(halves_of<UInt128>(a * b), row.product) << name;
        if (b != 0) {
            EXPECT_EQ(halves_of<UInt128>(a / b), row.quotient) << name;
            EXPECT_EQ(halves_of<UInt128>(checked_remainder(a, b)), row.remainder) << name;
        }
        UInt128 result;
        EXPECT_EQ(support::add_overflow(a, b, &result), row.sum_overflows) << name;
        EXPECT_EQ(halves_of(result), row.sum) << name;
        EXPECT_EQ(support::multiply_overflow(a, b, &result), row.product_overflows) << name;
        EXPECT_EQ(halves_of(result), row.product) << name;
        if (!row.sum_overflows) {
            EXPECT_EQ(halves_of(checked_add(a, b)), row.sum) << name;
        }
        if (!row.product_overflows) {
            EXPECT_EQ(halves_of(checked_multiply(a, b)), row.product) << name;
        }
    }
}

template <typename UInt128>
void expect_conversions_and_order_of_a_built_in_type(UInt128 /*of the body*/, char const* body)
{
    SCOPED_TRACE(body);
    EXPECT_EQ(halves_of(UInt128(-1)), Halves(ALL, ALL)) << "sign-extended";
    EXPECT_EQ(halves_of(UInt128(std::int8_t { -2 })), Halves(ALL, ALL - 1));
    EXPECT_EQ(static_cast<std::int8_t>(from_halves<UInt128>({ 1, 0x17f })), 127) << "low bits kept";
    EXPECT_LT(from_halves<UInt128>({ 0, ALL }), from_halves<UInt128>({ 1, 0 }));
    EXPECT_GT(from_halves<UInt128>({ 1, 0 }), from_halves<UInt128>({ 0, ALL }));
    EXPECT_EQ(halves_of(from_halves<UInt128>({ 0x0123, TOP + 1 }) >> 1), Halves(0x91, 0xc000000000000000));
    EXPECT_EQ(halves_of(from_halves<UInt128>({ 3, TOP + 1 }) << 65), Halves(2, 0));
    EXPECT_EQ(halves_of(from_halves<UInt128>({ 1, 2 }) - UInt128(3)), Halves(0, ALL));
}

TEST(Checked128, AgreesWithArbitraryPrecision)
{
    on_both_bodies([](auto zero, char const* body) { expect_answers_of_arbitrary_precision(zero, body); });
}

TEST(Checked128, ConvertsAndComparesLikeABuiltInType)
{
    on_both_bodies([](auto zero, char const* body) { expect_conversions_and_order_of_a_built_in_type(zero, body); });
}

TEST(Checked, ComputesRightUpToTheLimit)
{
    EXPECT_EQ(checked_add(INT32_MAX_VALUE - 6, std::int32_t { 6 }), INT32_MAX_VALUE);
    EXPECT_EQ(checked_multiply(std::int32_t { 46'340 }, std::int32_t { 46'340 }), 2'147'395'600);
}

template <typename UInt128>
void expect_stops_where_the_true_result_does_not_fit(UInt128 /*of the body*/, char const* body)
{
    SCOPED_TRACE(body);
    for (Row const& row : ROWS) {
        auto const a = from_halves<UInt128>(row.a);
        auto const b = from_halves<UInt128>(row.b);
        std::string const name = "row " + std::to_string(&row - ROWS.data());
        if (row.sum_overflows) {
            EXPECT_EXIT(checked_add(a, b), ::testing::ExitedWithCode(101), "\nattempt to add with overflow\n") << name;
        }
        if (row.product_overflows) {
            EXPECT_EXIT(checked_multiply(a, b), ::testing::ExitedWithCode(101), "\nattempt to multiply with overflow\n")
                << name;
        }
    }
    EXPECT_EXIT(checked_remainder(UInt128(7), UInt128(0)), ::testing::ExitedWithCode(101),
        "\nattempt to calculate the remainder with a divisor of zero\n");
}

using CheckedDeathTest = ::testing::Test;

TEST_F(CheckedDeathTest, StopsWhereATrueResultOf128BitsDoesNotFit)
{
    on_both_bodies([](auto zero, char const* body) { expect_stops_where_the_true_result_does_not_fit(zero, body); });
}

TEST_F(CheckedDeathTest, StopsOneStepPastTheLimit)
{
    EXPECT_EXIT(checked_add(INT32_MAX_VALUE - 5, std::int32_t { 6 }), ::testing::ExitedWithCode(101),
        "\nattempt to add with overflow\n");
    EXPECT_EXIT(checked_multiply(std::int32_t { 46'341 }, std::int32_t { 46'341 }), ::testing::ExitedWithCode(101),
        "\nattempt to multiply with overflow\n");
}

// GoogleTest's own simple expressions, which it uses on Windows, have \d and no brackets; POSIX's
// have brackets and no \d.
#if GTEST_USES_POSIX_RE
#define DICE_NUMBER "[0-9]+"
#else
#define DICE_NUMBER "\\d+"
#endif

TEST_F(CheckedDeathTest, NamesThePlaceOfTheCall)
{
    EXPECT_EXIT(checked_add(INT32_MAX_VALUE, std::int32_t { 1 }), ::testing::ExitedWithCode(101),
        "^dice: fatal error in thread 'main' at tests/support/checked_test.cpp:" DICE_NUMBER ":" DICE_NUMBER "\n");
    EXPECT_EXIT(checked_multiply(support::PortableUInt128(1) << 127, support::PortableUInt128(2)),
        ::testing::ExitedWithCode(101),
        "^dice: fatal error in thread 'main' at tests/support/checked_test.cpp:" DICE_NUMBER ":" DICE_NUMBER "\n");
}

}
