#include "support/checked.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

using support::checked_add;
using support::checked_multiply;
using support::checked_remainder;

__extension__ using UInt128 = unsigned __int128;
constexpr UInt128 UINT128_MAX_VALUE = ~UInt128 { 0 };
constexpr std::int32_t INT32_MAX_VALUE = std::numeric_limits<std::int32_t>::max();

TEST(Checked, ComputesRightUpToTheLimit)
{
    EXPECT_EQ(checked_add(INT32_MAX_VALUE - 6, std::int32_t { 6 }), INT32_MAX_VALUE);
    EXPECT_EQ(checked_add(UINT128_MAX_VALUE - 1, UInt128 { 1 }), UINT128_MAX_VALUE);
    EXPECT_EQ(checked_multiply(UINT128_MAX_VALUE / 3, UInt128 { 3 }), UINT128_MAX_VALUE);
    EXPECT_EQ(checked_remainder(UINT128_MAX_VALUE, UInt128 { 1 } << 31), (UInt128 { 1 } << 31) - 1);
}

using CheckedDeathTest = ::testing::Test;

TEST_F(CheckedDeathTest, StopsOneStepPastTheLimit)
{
    EXPECT_EXIT(checked_add(INT32_MAX_VALUE - 5, std::int32_t { 6 }), ::testing::ExitedWithCode(101),
        "\nattempt to add with overflow\n");
    EXPECT_EXIT(checked_add(UINT128_MAX_VALUE, UInt128 { 1 }), ::testing::ExitedWithCode(101),
        "\nattempt to add with overflow\n");
    EXPECT_EXIT(checked_multiply(UINT128_MAX_VALUE / 2 + 1, UInt128 { 2 }), ::testing::ExitedWithCode(101),
        "\nattempt to multiply with overflow\n");
    EXPECT_EXIT(checked_remainder(UInt128 { 7 }, UInt128 { 0 }), ::testing::ExitedWithCode(101),
        "\nattempt to calculate the remainder with a divisor of zero\n");
}

TEST_F(CheckedDeathTest, NamesThePlaceOfTheCall)
{
    EXPECT_EXIT(checked_add(INT32_MAX_VALUE, std::int32_t { 1 }), ::testing::ExitedWithCode(101),
        "^dice: fatal error in thread 'main' at tests/support/checked_test.cpp:[0-9]+:[0-9]+\n");
}

}
