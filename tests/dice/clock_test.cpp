#include "dice/clock.h"

#include <gtest/gtest.h>

#include <ctime>
#include <utility>

namespace {

std::pair<std::int64_t, std::int64_t> real_time_now()
{
    timespec reading {};
    EXPECT_EQ(::clock_gettime(CLOCK_REALTIME, &reading), 0);
    return { reading.tv_sec, reading.tv_nsec };
}

TEST(SystemClock, ReadsTheRealTimeClockToTheNanosecond)
{
    // A reading cut to whole seconds or microseconds, or taken from a coarser clock, falls before
    // the first of the two readings around it; a few rounds make a lucky pass unlikely.
    for (int round = 0; round < 10; ++round) {
        auto const before = real_time_now();
        dice::WallTime const reading = dice::SystemClock {}.now();
        auto const after = real_time_now();
        std::pair const read(reading.seconds, reading.nanoseconds);
        ASSERT_LE(before, read) << read.first << " s " << read.second << " ns";
        ASSERT_LE(read, after) << read.first << " s " << read.second << " ns";
    }
}

}
