#include "support/fatal_stop.h"

#include "support/writer.h"
#include "testing/libdw.h"
#include "testing/memory_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

using testing_support::file_contents;
using testing_support::memory_file;
using testing_support::ScopedFd;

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
    // A failing write of the report must not start a report of its own, over and over, nor keep
    // the stop from passing on what waits for standard output.
    ScopedFd const output(memory_file());
    EXPECT_EXIT(
        {
            ::dup2(output.fd, STDOUT_FILENO);
            support::write_text(support::standard_output(), "waiting");
            ::dup2(::open("/dev/full", O_WRONLY), STDERR_FILENO);
            support::fatal_stop({ "not written" });
        },
        ::testing::ExitedWithCode(101), "");
    EXPECT_EQ(file_contents(output.fd), "waiting");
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
