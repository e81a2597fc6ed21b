#include "e2e/child_process.h"

#include <gtest/gtest.h>

#include <regex>

namespace e2e {
namespace {

using namespace std::chrono_literals;

constexpr auto READING_DELAY_ALLOWED = 100ms;

std::string const LOSS = "you rolled a 1 you lost your points";

// Plays with the clock fixed at `moment` (UTC, as faketime takes it).
Launch frozen_at(std::string const& moment, std::string input)
{
    return { .input = std::move(input),
        .wrapper = { "faketime", "-f", "@" + moment + " x0" },
        // faketime's library loads before a sanitizer's runtime, which the runtime would
        // otherwise refuse.
        .environment = { { "TZ", "UTC" }, { "ASAN_OPTIONS", "verify_asan_link_order=0" } } };
}

TEST(Game, AddsThrowsUntilAOneThenPausesThreeSecondsAndExits)
{
    Outcome const outcome = run_dice({ .input = " Start \npig\n" });
    ASSERT_EQ(outcome.exit_status, 0) << outcome.error;
    EXPECT_EQ(outcome.error, "");
    std::string const menus = BANNER + "Here you go mister!\n" + MODES;
    ASSERT_EQ(outcome.output.substr(0, menus.size()), menus);

    auto const lines = lines_of(std::string_view(outcome.output).substr(menus.size()));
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
    // The test sees the loss a moment after it is written, when the machine gets round to it, so
    // the gap it measures may fall a little short of the pause that the program really takes.
    EXPECT_GE(outcome.exited - outcome.last_output, 3s - READING_DELAY_ALLOWED)
        << "the loss is followed by the pause, then the exit";
}

TEST(Game, OnAFrozenClockEveryThrowIsTheSame)
{
    // 1,700,000,000 s after the epoch gives a 1: the game is lost at once.
    Outcome const lost = run_dice(frozen_at("2023-11-14 22:13:20", "start\npig\n"));
    EXPECT_EQ(lost.output, BANNER + "Here you go mister!\n" + MODES + LOSS + "\n");
    EXPECT_EQ(lost.exit_status, 0);
    // A clock that faketime stops also cuts its sleeps short, so the pause is timed only on the
    // real clock.

    // One second after the epoch gives a 6 again and again, until the reader has seen enough.
    Launch endless = frozen_at("1970-01-01 00:00:01", "start\npig\n");
    endless.output_lines_wanted = 10;
    Outcome const sixes = run_dice(endless);
    auto const lines = lines_of(sixes.output);
    ASSERT_GE(lines.size(), 10U);
    EXPECT_EQ(lines[7], "total: 6, the roll: 6");
    EXPECT_EQ(lines[8], "total: 12, the roll: 6");
    EXPECT_EQ(lines[9], "total: 18, the roll: 6");
    EXPECT_EQ(sixes.exit_status, 101) << "the reader went away";
}

TEST(Game, StopsOnAClockBeforeTheEpoch)
{
    Outcome const outcome = run_dice(frozen_at("1969-12-31 23:59:59", "start\npig\n"));
    EXPECT_EQ(outcome.output, BANNER + "Here you go mister!\n" + MODES);
    EXPECT_EQ(outcome.exit_status, 101);
    auto const report = lines_of(outcome.error);
    ASSERT_EQ(report.size(), 3U) << outcome.error;
    EXPECT_EQ(report[1],
        "an operation that was expected to succeed failed: the wall clock reads 1.000000000 s before "
        "1970-01-01T00:00:00Z");
}

}
}
