#include "dice/die.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <vector>

namespace {

using namespace std::chrono_literals;

using dice::UInt128;
using dice::WallTime;

constexpr UInt128 UINT128_MAX_VALUE = ~UInt128 { 0 };

// Gives the readings it was made with, in order, and counts them.
struct FixedClock {
    explicit FixedClock(std::vector<WallTime> chosen)
        : readings(std::move(chosen))
    {
    }
    WallTime now() { return readings.at(taken++); }
    // Real time stands still: the die never takes a reading for a stopped clock.
    int real_now() const { return 0; }
    std::chrono::milliseconds real_time_since(int /*start*/) const { return {}; }

    std::vector<WallTime> readings;
    std::size_t taken = 0;
};

TEST(Die, FollowsTheFormulaOnWorkedValues)
{
    struct Row {
        UInt128 clock_nanos;
        std::int8_t face;
    };
    // face = ((t * 1103515245 + 12345) mod 2^31) mod 7, where 0 means no face.
    for (auto const [nanos, face] : std::vector<Row> {
             { 0, 4 },
             { 100, 0 },
             { 200, 3 },
             { 2'100, 2 },
             { 1'000'000'000, 6 },
             { 1'700'000'000'000'000'000, 1 },
         }) {
        // Streams have no output for 128-bit integers, hence the cast; the values in the table all
        // fit in 64 bits.
        EXPECT_EQ(dice::die_face(nanos, 7), face) << static_cast<unsigned long long>(nanos);
    }
}

TEST(Die, TakesTheClockAsNanosecondsSinceTheEpoch)
{
    EXPECT_EQ(dice::clock_nanos({ .seconds = 0, .nanoseconds = 0 }), 0U);
    EXPECT_EQ(dice::clock_nanos({ .seconds = 1'700'000'000, .nanoseconds = 999'999'999 }),
        UInt128 { 1'700'000'000'999'999'999 });
}

TEST(Die, RejectsAZeroAndReadsTheClockAgain)
{
    // The readings of 100 ns give 0 and are both rejected; 200 ns gives 3. The repeated reading
    // shows that an unchanged clock is simply asked again.
    FixedClock clock({ { .seconds = 0, .nanoseconds = 100 }, { .seconds = 0, .nanoseconds = 100 },
        { .seconds = 0, .nanoseconds = 200 } });
    EXPECT_EQ(dice::roll_die(clock, 7), 3);
    EXPECT_EQ(clock.taken, 3U);
}

TEST(Die, OfModulusTwoShowsOnlyOne)
{
    // The multiplier and the increment are odd, so an even clock value gives an odd state and the
    // face 1; an odd one gives 0, no face.
    for (UInt128 nanos = 0; nanos < 1000; nanos += 7)
        EXPECT_EQ(dice::die_face(nanos, 2), nanos % 2 == 0 ? 1 : 0) << static_cast<unsigned long long>(nanos);
    FixedClock clock({ { .seconds = 0, .nanoseconds = 0 }, { .seconds = 0, .nanoseconds = 1 } });
    EXPECT_EQ(dice::roll_die(clock, 2), 1);
}

// Reads the same moment again and again, `real_step` of real time apart, until it moves on to
// `moved_on` after `still_readings`.
struct StoppedClock {
    WallTime still;
    WallTime moved_on;
    std::size_t still_readings = 0;
    std::chrono::milliseconds real_step {};
    std::size_t taken = 0;

    WallTime now() { return taken++ < still_readings ? still : moved_on; }
    std::size_t real_now() const { return taken; }
    std::chrono::milliseconds real_time_since(std::size_t start) const
    {
        return real_step * static_cast<long>(taken - start);
    }
};

constexpr WallTime NO_FACE { .seconds = 0, .nanoseconds = 100 };
constexpr WallTime FACE_3 { .seconds = 0, .nanoseconds = 200 };

TEST(Die, WaitsForAClockStillForLessThanASecond)
{
    // A coarse clock repeats itself until its tick is over.
    StoppedClock clock { .still = NO_FACE, .moved_on = FACE_3, .still_readings = 999, .real_step = 1ms };
    EXPECT_EQ(dice::roll_die(clock, 7), 3);
    EXPECT_EQ(clock.taken, 1000U);
}

using DieDeathTest = ::testing::Test;

TEST_F(DieDeathTest, StopsOnAClockStillForMoreThanASecondAtNoFace)
{
    StoppedClock clock { .still = NO_FACE, .moved_on = FACE_3, .still_readings = 100'000, .real_step = 1ms };
    EXPECT_EXIT(dice::roll_die(clock, 7), ::testing::ExitedWithCode(101),
        "\nthe wall clock stands still at 0.000000100 s after 1970-01-01T00:00:00Z, where the die shows no face\n");
}

TEST_F(DieDeathTest, StopsOnAClockBeforeTheEpoch)
{
    EXPECT_EXIT(dice::clock_nanos({ .seconds = -1, .nanoseconds = 0 }), ::testing::ExitedWithCode(101),
        "\nan operation that was expected to succeed failed: the wall clock reads 1.000000000 s before "
        "1970-01-01T00:00:00Z\n");
    EXPECT_EXIT(dice::clock_nanos({ .seconds = -60, .nanoseconds = 835'067'281 }), ::testing::ExitedWithCode(101),
        "the wall clock reads 59.164932719 s before");
    // The earliest moment a 64-bit clock can show, whose distance from the epoch no int64_t holds.
    EXPECT_EXIT(dice::clock_nanos({ .seconds = INT64_MIN, .nanoseconds = 0 }), ::testing::ExitedWithCode(101),
        "the wall clock reads 9223372036854775808.000000000 s before 1970-01-01T00:00:00Z\n");
}

TEST_F(DieDeathTest, StopsOnAZeroModulus)
{
    EXPECT_EXIT(dice::die_face(0, 0), ::testing::ExitedWithCode(101),
        "\nattempt to calculate the remainder with a divisor of zero\n");
}

TEST_F(DieDeathTest, StopsOnAModulusOfOneInsteadOfThrowingForever)
{
    // Any remainder by 1 is 0, so without the stop every reading would be rejected.
    FixedClock clock({ { .seconds = 0, .nanoseconds = 0 } });
    EXPECT_EXIT(dice::roll_die(clock, 1), ::testing::ExitedWithCode(101), "\na die of modulus 1 has no faces");
}

TEST_F(DieDeathTest, StopsOnAFaceTooLargeForASignedByte)
{
    // x = 12345 at t = 0, and 12345 mod 1000 = 345; 12345 mod 128 = 57 still fits. Both sides of
    // the limit: t = 30 gives 127 of a modulus of 128, t = 93 gives 128 of one of 129.
    EXPECT_EQ(dice::die_face(0, 128), 57);
    EXPECT_EQ(dice::die_face(30, 128), 127);
    // At t = 93 the state is 1695198674, and its remainder by 129 is 128, one more than a signed
    // byte holds.
    EXPECT_EXIT(dice::die_face(93, 129), ::testing::ExitedWithCode(101),
        "\nan operation that was expected to succeed "
        "failed: the die value 128 does not fit in a signed 8-bit integer\n");
    EXPECT_EXIT(dice::die_face(0, 1000), ::testing::ExitedWithCode(101),
        "\nan operation that was expected to succeed failed: the die value 345 does not fit in a signed "
        "8-bit integer\n");
}

TEST_F(DieDeathTest, StopsOnOverflowInsteadOfWrappingAround)
{
    // The division rounds down, so this clock value times the multiplier still fits in 128 bits,
    // while the next one up does not.
    UInt128 const largest_without_overflow = UINT128_MAX_VALUE / dice::LCG_MULTIPLIER;
    EXPECT_LT(dice::die_face(largest_without_overflow, 7), 7);
    EXPECT_EXIT(dice::die_face(largest_without_overflow + 1, 7), ::testing::ExitedWithCode(101),
        "\nattempt to multiply with overflow\n");
}

}
