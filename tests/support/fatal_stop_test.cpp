#include "support/fatal_stop.h"

#include "testing/libdw.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

using FatalStopDeathTest = ::testing::Test;

TEST_F(FatalStopDeathTest, ReportsThreadPlaceMessageAndHint)
{
    EXPECT_EXIT(
        {
            ::unsetenv("DICE_BACKTRACE");
            support::fatal_stop({ "something broke", ": ", "", "and why" });
        },
        ::testing::ExitedWithCode(101),
        "^dice: fatal error in thread 'main' at tests/support/fatal_stop_test.cpp:[0-9]+:[0-9]+\n"
        "something broke: and why\n"
        "note: set DICE_BACKTRACE=1 to list the call stack\n$");
}

TEST_F(FatalStopDeathTest, NamesTheLineAndTheColumnOfThePlace)
{
    auto const where = support::SourceLocation::current();
    ASSERT_NE(where.line(), where.column()) << "the two could not be told apart";
    EXPECT_EXIT(
        {
            ::unsetenv("DICE_BACKTRACE");
            support::fatal_stop({ "placed" }, where);
        },
        ::testing::ExitedWithCode(101),
        "^dice: fatal error in thread 'main' at tests/support/fatal_stop_test.cpp:" + std::to_string(where.line()) + ":"
            + std::to_string(where.column()) + "\n");
}

TEST_F(FatalStopDeathTest, StopsWhenTheReportCannotBeWritten)
{
    // A failing write of the report must not start a report of its own, over and over.
    EXPECT_EXIT(
        {
            ::dup2(::open("/dev/full", O_WRONLY), STDERR_FILENO);
            support::fatal_stop({ "not written" });
        },
        ::testing::ExitedWithCode(101), "");
}

TEST_F(FatalStopDeathTest, ListsTheCallStackWhenAsked)
{
    EXPECT_EXIT(
        {
            ::setenv("DICE_BACKTRACE", "1", 1);
            support::fatal_stop({ "listed" });
        },
        ::testing::ExitedWithCode(101),
        // Without libdw the frames are addresses.
        "\nlisted\ncall stack, innermost first:\n  0: "
            + std::string(testing_support::libdw_installed() ? "support::fatal_stop\\(" : "0x[0-9a-f]+\n"));
    EXPECT_EXIT(
        {
            ::setenv("DICE_BACKTRACE", "0", 1);
            support::fatal_stop({ "not listed" });
        },
        ::testing::ExitedWithCode(101), "\nnot listed\nnote: set DICE_BACKTRACE=1");
}

}
