#include "dice/pig.h"

#include "testing/memory_file.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace {

using dice::WallTime;
using testing_support::file_contents;
using testing_support::memory_file;
using testing_support::ScopedFd;

// Readings chosen for their faces: ((t * 1103515245 + 12345) mod 2^31) mod 7.
constexpr WallTime FACE_0 { .seconds = 0, .nanoseconds = 100 };
constexpr WallTime FACE_1 { .seconds = 1'700'000'000, .nanoseconds = 0 };
constexpr WallTime FACE_2 { .seconds = 0, .nanoseconds = 2'100 };
constexpr WallTime FACE_4 { .seconds = 0, .nanoseconds = 0 };
constexpr WallTime FACE_6 { .seconds = 1, .nanoseconds = 0 };

struct ScriptedClock {
    std::vector<WallTime> readings;
    std::size_t taken = 0;
    std::vector<std::chrono::seconds> pauses;

    WallTime now() { return readings.at(taken++); }
    void pause(std::chrono::seconds duration) { pauses.push_back(duration); }
    int real_now() const { return 0; }
    std::chrono::milliseconds real_time_since(int /*start*/) const { return {}; }
};

std::string play(ScriptedClock& clock)
{
    ScopedFd const file(memory_file());
    support::Writer output { .fd = file.fd, .name = "test" };
    dice::play_pig(output, clock);
    return file_contents(file.fd);
}

TEST(Pig, AddsEachThrowUntilAOneLoses)
{
    ScriptedClock clock;
    // FACE_0 is thrown again and writes no line: five readings give three totals, 4, 4 + 2 = 6 and
    // 6 + 6 = 12, and then the loss.
    clock.readings = { FACE_4, FACE_0, FACE_2, FACE_6, FACE_1 };
    EXPECT_EQ(play(clock),
        "total: 4, the roll: 4\n"
        "total: 6, the roll: 2\n"
        "total: 12, the roll: 6\n"
        "you rolled a 1 you lost your points\n");
    EXPECT_EQ(clock.taken, clock.readings.size());
    // One pause for the whole game, not one for each throw.
    EXPECT_EQ(clock.pauses, (std::vector<std::chrono::seconds> { std::chrono::seconds { 3 } }));
}

TEST(Pig, WritesOnlyTheLossWhenTheFirstThrowIsOne)
{
    ScriptedClock clock;
    clock.readings = { FACE_1 };
    EXPECT_EQ(play(clock), "you rolled a 1 you lost your points\n");
    EXPECT_EQ(clock.pauses.size(), 1U);
}

TEST(Pig, WritesEachLineAsItIsThrown)
{
    ScopedFd const file(memory_file());
    support::Writer output { .fd = file.fd, .name = "test" };
    // What the player has seen when the pause begins.
    struct WatchedClock : ScriptedClock {
        int fd = -1;
        std::string seen;
        void pause(std::chrono::seconds /*duration*/) { seen = file_contents(fd); }
    } clock;
    clock.readings = { FACE_6, FACE_1 };
    clock.fd = file.fd;
    dice::play_pig(output, clock);
    EXPECT_EQ(clock.seen, "total: 6, the roll: 6\nyou rolled a 1 you lost your points\n");
    EXPECT_EQ(output.used, 0U) << "nothing waits in the buffer during the pause";
}

TEST(Pig, AddsAThrowUpToTheLargestTotal)
{
    EXPECT_EQ(dice::add_throw(0, 4), 4);
    EXPECT_EQ(
        dice::add_throw(std::numeric_limits<std::int32_t>::max() - 6, 6), std::numeric_limits<std::int32_t>::max());
}

using PigDeathTest = ::testing::Test;

TEST_F(PigDeathTest, StopsWhereTheTotalWouldWrapAround)
{
    // The largest total less 5, plus 6, is one past the limit; the test above stops exactly on it.
    EXPECT_EXIT(dice::add_throw(std::numeric_limits<std::int32_t>::max() - 5, 6), ::testing::ExitedWithCode(101),
        "\nattempt to add with overflow\n");
}

// The lines are made in place, so the longest numbers must fit whole.
TEST(Pig, FormatsTotalsAsPlainDecimals)
{
    EXPECT_EQ(std::string_view(dice::total_line(2'147'483'647, 6)), "total: 2147483647, the roll: 6\n");
    EXPECT_EQ(std::string_view(dice::total_line(0, 0)), "total: 0, the roll: 0\n");
    EXPECT_EQ(std::string_view(dice::total_line(-2'147'483'647 - 1, -128)), "total: -2147483648, the roll: -128\n");
    EXPECT_EQ(std::string_view(dice::loss_line(-128)), "you rolled a -128 you lost your points\n");
}

}
