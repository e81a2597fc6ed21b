#include "platform/platform.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <io.h>
#include <string>
#include <string_view>
#include <windows.h>

namespace {

using namespace std::chrono_literals;

std::int64_t nanoseconds_since_1970(platform::WallTime time)
{
    return time.seconds * 1'000'000'000 + time.nanoseconds;
}

TEST(PlatformWindows, ReadsTheWallClockAsNanosecondsSince1970InStepsOf100)
{
    auto const before = std::chrono::system_clock::now();
    platform::WallClockReading const reading = platform::read_wall_clock();
    auto const after = std::chrono::system_clock::now();
    ASSERT_EQ(reading.error, 0);
    EXPECT_GE(reading.time.nanoseconds, 0);
    EXPECT_LT(reading.time.nanoseconds, 1'000'000'000);
    EXPECT_EQ(reading.time.nanoseconds % 100, 0) << "the system's ticks are 100 ns";
    // The C++ library reads the same clock, in its own units; the epoch is where they may differ.
    auto const since_epoch = [](auto time) {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
    };
    EXPECT_LE(since_epoch(before) - 1'000'000, nanoseconds_since_1970(reading.time));
    EXPECT_LE(nanoseconds_since_1970(reading.time), since_epoch(after) + 1'000'000);
}

TEST(PlatformWindows, PausesForAtLeastTheDuration)
{
    auto const started = std::chrono::steady_clock::now();
    EXPECT_EQ(platform::pause(1s).error, 0);
    auto const paused = std::chrono::steady_clock::now() - started;
    EXPECT_GE(paused, 1s);
    EXPECT_LT(paused, 2s);
}

TEST(PlatformWindows, SleepsInRealTimeForAtLeastTheDurationAndCountsNoMore)
{
    auto const started = std::chrono::steady_clock::now();
    platform::RealMoment const start = platform::real_now();
    EXPECT_EQ(platform::sleep_real_time(200ms), 0);
    auto const slept = std::chrono::steady_clock::now() - started;
    EXPECT_GE(slept, 200ms);
    EXPECT_LT(slept, 1s);
    EXPECT_LE(platform::real_time_since(start), std::chrono::duration_cast<std::chrono::milliseconds>(slept));
    EXPECT_GE(platform::real_time_since(start), 150ms);
}

struct Pipe {
    int reading = -1;
    int writing = -1;
    Pipe()
    {
        std::array<int, 2> ends {};
        EXPECT_EQ(::_pipe(ends.data(), 1 << 16, _O_BINARY), 0);
        reading = ends[0];
        writing = ends[1];
    }
    ~Pipe()
    {
        if (reading >= 0)
            ::_close(reading);
        if (writing >= 0)
            ::_close(writing);
    }
};

TEST(PlatformWindows, PassesEveryByteAsItIsBothWays)
{
    // Text mode would add a carriage return before each line feed and end the input at 0x1A.
    std::string_view const bytes = "start\n\r\n\x1A\npig\n";
    Pipe pipe;
    ASSERT_EQ(platform::write_all(pipe.writing, bytes), 0);
    ::_close(pipe.writing);
    pipe.writing = -1;
    std::string received;
    std::array<char, 4> chunk {};
    while (true) {
        platform::ReadResult const result = platform::read_some(pipe.reading, chunk);
        ASSERT_EQ(result.error, 0);
        if (result.count == 0)
            break;
        received.append(chunk.data(), result.count);
    }
    EXPECT_EQ(received, bytes) << "and the end of a pipe whose writer has gone is the end of input";
}

TEST(PlatformWindows, ABrokenPipeIsAnErrorInWindowsOwnWords)
{
    Pipe pipe;
    ::_close(pipe.reading);
    pipe.reading = -1;
    platform::ErrorCode const error = platform::write_all(pipe.writing, "total: 4, the roll: 4\n");
    EXPECT_TRUE(error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE) << error;
    EXPECT_EQ(platform::error_kind(error), "broken pipe");
    EXPECT_FALSE(platform::is_missing_stream(error));
    std::string const description(platform::describe_error(ERROR_BROKEN_PIPE));
    EXPECT_FALSE(description.empty());
    EXPECT_NE(description.back(), '\n') << description;
    EXPECT_NE(description.back(), '\r') << description;
}

TEST(PlatformWindows, ClosingAStreamEndsTheInputOfItsReader)
{
    Pipe pipe;
    ASSERT_EQ(platform::write_all(pipe.writing, "start\n"), 0);
    EXPECT_EQ(platform::close_stream(pipe.writing), 0);
    // The handle is closed, not the C library's descriptor, which is left unused.
    pipe.writing = -1;
    std::array<char, 16> chunk {};
    EXPECT_EQ(platform::read_some(pipe.reading, chunk).count, 6u);
    EXPECT_EQ(platform::read_some(pipe.reading, chunk).count, 0u);
}

TEST(PlatformWindows, AHandleThatIsNotThereIsAMissingStream)
{
    platform::ErrorCode const error = platform::write_all(12345, "discarded\n");
    EXPECT_TRUE(platform::is_missing_stream(error)) << error;
    std::array<char, 4> chunk {};
    EXPECT_EQ(platform::read_some(12345, chunk).count, 0u);
    EXPECT_TRUE(platform::is_missing_stream(platform::close_stream(12345)));
}

}
