#include "e2e/child_process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <regex>
#include <thread>
#include <unistd.h>
#include <vector>

namespace e2e {
namespace {

using namespace std::chrono_literals;

std::string const LOSS = "you rolled a 1 you lost your points";

// Plays with the wall clock fixed at `moment`, in seconds since the epoch (see fixed_clock.cpp).
Launch frozen_at(std::string const& moment, std::string input)
{
    return { .input = std::move(input),
        .environment = { { "LD_PRELOAD", FIXED_CLOCK_LIBRARY }, { "DICE_FIXED_CLOCK", moment },
            // The clock's library loads before a sanitizer's runtime, which the runtime would
            // otherwise refuse.
            { "ASAN_OPTIONS", "verify_asan_link_order=0" } } };
}

std::string const STARTED = BANNER + "Here you go mister!\n" + MODES;
auto const STARTED_LINES = lines_of(STARTED).size();

// Checks a whole game after the menus: running totals that add up the throws, then the loss.
void expect_whole_game(std::string const& output)
{
    ASSERT_EQ(output.substr(0, STARTED.size()), STARTED);
    auto const lines = lines_of(std::string_view(output).substr(STARTED.size()));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), LOSS);
    std::regex const total_line("total: ([0-9]+), the roll: ([2-6])");
    int total = 0;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(lines[i], match, total_line)) << lines[i];
        total += std::stoi(match[2]);
        EXPECT_EQ(std::stoi(match[1]), total) << lines[i];
    }
}

TEST(Game, AddsThrowsUntilAOneThenPausesThreeSecondsAndExits)
{
    Outcome const outcome = run_dice({ .input = " Start \npig\n" });
    ASSERT_EQ(outcome.exit_status, 0) << outcome.error;
    EXPECT_EQ(outcome.error, "");
    expect_whole_game(outcome.output);
    EXPECT_GE(outcome.exited - outcome.last_output, 3s - READ_LATENCY_ALLOWANCE)
        << "the loss is followed by the pause, then the exit";
}

TEST(Game, StoppingAndContinuingDuringThePauseLosesNothingAndCutsNothingShort)
{
    bool signalled = false;
    Outcome const outcome
        = run_dice({ .input = "start\npig\n", .on_output = [&signalled](pid_t child, std::string_view output) {
                        if (signalled || !output.ends_with(LOSS + "\n"))
                            return;
                        signalled = true;
                        // Twice, the second time well inside the pause, as a shell's job control would.
                        for (auto const stopped_for : { 1000ms, 300ms }) {
                            ::kill(child, SIGSTOP);
                            std::this_thread::sleep_for(stopped_for);
                            ::kill(child, SIGCONT);
                            std::this_thread::sleep_for(200ms);
                        }
                    } });
    ASSERT_TRUE(signalled) << outcome.output;
    ASSERT_EQ(outcome.exit_status, 0) << outcome.error;
    EXPECT_EQ(outcome.error, "");
    expect_whole_game(outcome.output);
    EXPECT_GE(outcome.exited - outcome.last_output, 3s - READ_LATENCY_ALLOWANCE);
}

TEST(Game, EndlessOutputReachesASlowReaderWholeAndInOrder)
{
    // One second after the epoch every throw is a 6, so the game never ends; the reader takes a
    // few kilobytes at a time, slowly enough that the pipe stays full and each write waits. In
    // non-blocking mode, left so by another program, each write that finds the pipe full fails
    // with EAGAIN instead of waiting.
    constexpr std::size_t LINES_WANTED = 12'000;
    for (auto const& nonblocking : { std::vector<int> {}, std::vector<int> { STDOUT_FILENO } }) {
        Launch slowly_read = frozen_at("1", "start\npig\n");
        slowly_read.output_lines_wanted = LINES_WANTED;
        slowly_read.pause_between_reads = std::chrono::milliseconds { 10 };
        slowly_read.read_chunk_bytes = 4096;
        slowly_read.nonblocking = nonblocking;
        Outcome const outcome = run_dice(slowly_read);
        SCOPED_TRACE(nonblocking.empty() ? "blocking" : "non-blocking");
        EXPECT_GE(outcome.most_output_waiting, 32U * 1024) << "the pipe never filled";

        ASSERT_EQ(outcome.output.substr(0, STARTED.size()), STARTED);
        auto lines = lines_of(std::string_view(outcome.output).substr(STARTED.size()));
        // The reader stopped where its last read ended, perhaps inside a line.
        if (!outcome.output.ends_with('\n'))
            lines.pop_back();
        ASSERT_GE(lines.size(), LINES_WANTED - 10) << outcome.error;
        for (std::size_t i = 0; i < lines.size(); ++i)
            ASSERT_EQ(lines[i], "total: " + std::to_string(6 * (i + 1)) + ", the roll: 6") << "line " << i;
        EXPECT_EQ(outcome.exit_status, 101) << "the reader went away";
    }
}

TEST(Game, PlaysWithASixteenKibibyteStack)
{
    // AddressSanitizer keeps a stack far larger than this of its own.
    if (BUILT_WITH_ADDRESS_SANITIZER)
        GTEST_SKIP() << "built with AddressSanitizer";
    if (EMULATOR)
        GTEST_SKIP() << "a stack limit acts on " << EMULATOR << ", not on the program it runs";
    // The environment takes its share of the stack too: the program is given none.
    Outcome const outcome = run_dice({ .input = "\u017Ftart\npig\n", // LATIN SMALL LETTER LONG S
        .limits = { { RLIMIT_STACK, 16 * 1024 } },
        .inherit_environment = false });
    ASSERT_EQ(outcome.exit_status, 0) << outcome.error << " signal " << outcome.signal;
    EXPECT_EQ(outcome.error, "");
    expect_whole_game(outcome.output);
}

// Plays under faketime's library with its clock stopped at `moment`, as a user may run the game.
// Unused where the tests run under an emulator, which skip both that call it.
[[maybe_unused]] Launch under_stopped_faketime(std::string const& moment)
{
    return { .input = "start\npig\n",
        .environment = { { "LD_PRELOAD", "/usr/$LIB/faketime/libfaketime.so.1" }, { "FAKETIME", "@" + moment + " x0" },
            { "TZ", "UTC" }, { "ASAN_OPTIONS", "verify_asan_link_order=0" } } };
}

TEST(Game, PlaysToItsEndUnderFaketime)
{
    // faketime fakes the monotonic clock as well and, stopped, refuses a deadline on it and every
    // sleep it scales: the pause must still be made, and the game end.
#if defined(DICE_TEST_EMULATOR)
    GTEST_SKIP() << "faketime's library is this machine's, not the target's";
#else
    // 1,700,000,000 s after the epoch gives a 1, as does 1704067207: the game is lost at once.
    for (std::string const moment : { "2023-11-14 22:13:20", "2024-01-01 00:00:07" }) {
        Outcome const outcome = run_dice(under_stopped_faketime(moment));
        EXPECT_EQ(outcome.output, STARTED + LOSS + "\n") << moment;
        EXPECT_EQ(outcome.error, "") << moment;
        EXPECT_EQ(outcome.exit_status, 0) << moment;
        EXPECT_GE(outcome.exited - outcome.last_output, 3s - READ_LATENCY_ALLOWANCE) << moment;
    }
#endif
}

TEST(Game, StopsOnAClockStoppedWhereTheDieShowsNoFace)
{
#if defined(DICE_TEST_EMULATOR)
    GTEST_SKIP() << "faketime's library is this machine's, not the target's";
#else
    Outcome const outcome = run_dice(under_stopped_faketime("2024-01-01 00:00:13"));
    EXPECT_EQ(outcome.output, STARTED);
    EXPECT_EQ(outcome.exit_status, 101) << "signal " << outcome.signal;
    auto const report = lines_of(outcome.error);
    ASSERT_EQ(report.size(), 3U) << outcome.error;
    EXPECT_EQ(report[1],
        "the wall clock stands still at 1704067213.000000000 s after 1970-01-01T00:00:00Z, where the die shows no "
        "face");
    EXPECT_LT(outcome.exited - outcome.started, 5s);
#endif
}

TEST(Game, OnAFrozenClockEveryThrowIsTheSame)
{
    // Preloaded into wine, the library stops wine's own clock as well, whose waits then never end.
    DICE_SKIP_UNLESS_POSIX_PROGRAM("a preloaded clock");
    // A frozen clock gives one face again and again: a 1 loses at once, any other never ends, and
    // the reader stops after three throws. The moments reach past 2038 and to the end of 64-bit
    // time, where a 32-bit time_t, or arithmetic narrower than the die's, gives up or goes wrong.
    struct Frozen {
        std::string moment;
        int face;
    };
    std::vector<Frozen> const moments {
        { "1", 6 }, // a second after the epoch
        { "1700000000", 1 }, // 2023-11-14T22:13:20Z
        { "2147483647", 4 }, // 2038-01-19T03:14:07Z, the last second of a 32-bit time_t
        { "2147483651", 1 }, // four seconds later
        { "4294967296", 4 }, // 2^32 s, where an unsigned 32-bit count starts again
        { "9223372036854775807.999999998", 1 }, // near the end of 64-bit time
        { "9223372036854775807.999999999", 6 }, // the last nanosecond of it
    };
    for (auto const& [moment, face] : moments) {
        SCOPED_TRACE(moment);
        Launch frozen = frozen_at(moment, "start\npig\n");
        if (face != 1)
            frozen.output_lines_wanted = STARTED_LINES + 3;
        Outcome const outcome = run_dice(frozen);
        std::string expected = STARTED;
        for (int throws = 1; face != 1 && throws <= 3; ++throws)
            expected += "total: " + std::to_string(face * throws) + ", the roll: " + std::to_string(face) + "\n";
        if (face == 1)
            expected += LOSS + "\n";
        // The reader may have taken a little more than it wanted before it stopped.
        std::string const seen = face == 1 ? outcome.output : outcome.output.substr(0, expected.size());
        EXPECT_EQ(seen, expected) << outcome.error;
        EXPECT_EQ(outcome.exit_status, face == 1 ? 0 : 101) << "a 1 ends the game, else the reader went away";
    }
}

TEST(Game, StopsOnAClockBeforeTheEpoch)
{
    Outcome const outcome = run_dice(frozen_at("-1", "start\npig\n"));
    EXPECT_EQ(outcome.output, STARTED);
    EXPECT_EQ(outcome.exit_status, 101);
    auto const report = lines_of(outcome.error);
    ASSERT_EQ(report.size(), 3U) << outcome.error;
    EXPECT_EQ(report[1],
        "an operation that was expected to succeed failed: the wall clock reads 1.000000000 s before "
        "1970-01-01T00:00:00Z");
}

}
}
