#include "e2e/child_process.h"

#include <gtest/gtest.h>

#include <regex>
#include <thread>
#include <unistd.h>

namespace e2e {
namespace {

using namespace std::chrono_literals;

std::string const STARTED = BANNER + "Here you go mister!\n" + MODES;

// Checks the three lines of a fatal report and the exit status.
void expect_fatal_stop(Outcome const& outcome, std::string const& message)
{
    EXPECT_EQ(outcome.exit_status, 101);
    auto const report = lines_of(outcome.error);
    ASSERT_EQ(report.size(), 3U) << outcome.error;
    EXPECT_TRUE(std::regex_match(
        report[0], std::regex("dice: fatal error in thread 'main' at src/[a-z_/]+\\.(cpp|h):[0-9]+:[0-9]+")))
        << report[0];
    EXPECT_EQ(report[1], message);
    EXPECT_EQ(report[2], "note: set DICE_BACKTRACE=1 to list the call stack");
}

TEST(Failures, InvalidUtf8StopsEitherMenuWithItsOwnMessage)
{
    Outcome const main_menu = run_dice({ .input = "settings\n\xC0\xAF\nstart\n" });
    EXPECT_EQ(main_menu.output, BANNER + "imagine this worked\n");
    expect_fatal_stop(main_menu, "uh oh: invalid data: stream did not contain valid UTF-8");

    // Invalid anywhere in a line, however far past what could match a command.
    Outcome const game_mode_menu = run_dice({ .input = "start\n" + std::string(200'000, ' ') + "pig\xED\xA0\x80\n" });
    EXPECT_EQ(game_mode_menu.output, STARTED);
    expect_fatal_stop(game_mode_menu, "oopsie: invalid data: stream did not contain valid UTF-8");
}

TEST(Failures, AFailedReadStops)
{
    expect_fatal_stop(run_dice({ .input_file = "/" }), "uh oh: is a directory: Is a directory (os error 21)");
}

TEST(Failures, AFullDeviceStops)
{
    Outcome const outcome = run_dice({ .input = "start\n", .output_file = "/dev/full" });
    expect_fatal_stop(outcome, "failed printing to stdout: No space left on device (os error 28)");
}

TEST(Failures, AReaderThatGoesAwayStops)
{
    // The reader leaves after the first line; SETTINGS arrives after that, and its answer has no
    // one to go to.
    Outcome const outcome = run_dice({ .feed_input =
                                           [](int fd) {
                                               std::this_thread::sleep_for(300ms);
                                               (void)::write(fd, "settings\n", 9);
                                           },
        .output_lines_wanted = 1 });
    expect_fatal_stop(outcome, "failed printing to stdout: Broken pipe (os error 32)");
}

TEST(Failures, ClosedStandardStreamsAreNoFailure)
{
    Outcome const no_input = run_dice({ .input = "start\n", .closed = { STDIN_FILENO } });
    EXPECT_EQ(no_input.output, BANNER);
    EXPECT_EQ(no_input.exit_status, 0);

    Outcome const no_output = run_dice({ .input = "settings\nstart\n", .closed = { STDOUT_FILENO } });
    EXPECT_EQ(no_output.error, "");
    EXPECT_EQ(no_output.exit_status, 0);

    Outcome const nothing = run_dice({ .input = "\xFF", .closed = { STDOUT_FILENO, STDERR_FILENO } });
    EXPECT_EQ(nothing.exit_status, 101) << "a report that cannot be written does not change the status";
}

TEST(Failures, AReportListsTheCallStackWhenAsked)
{
    Outcome const outcome = run_dice({ .input = "\xFF", .environment = { { "DICE_BACKTRACE", "1" } } });
    EXPECT_EQ(outcome.exit_status, 101);
    EXPECT_NE(
        outcome.error.find("\nuh oh: invalid data: stream did not contain valid UTF-8\ncall stack"), std::string::npos)
        << outcome.error;
    EXPECT_NE(outcome.error.find("console::main_menu("), std::string::npos) << outcome.error;
    EXPECT_NE(outcome.error.find("src/console/menus.cpp:"), std::string::npos) << outcome.error;
}

// AddressSanitizer keeps memory of its own, and an unoptimised build scans slowly: there the
// sizes are smaller and the memory is not measured.
#if defined(DICE_TEST_EMULATOR)
// Emulated, a gigabyte takes 22 s of the 30 s a run may take on a quiet machine and more on a
// busy one; an eighth of it still dwarfs the megabyte the memory may grow.
constexpr int SPACES_MIB = 64;
#elif defined(__OPTIMIZE__)
constexpr int SPACES_MIB = BUILT_WITH_ADDRESS_SANITIZER ? 16 : 512;
#else
constexpr int SPACES_MIB = 16;
#endif

// How much more memory a run takes than one that reads nothing.
long growth_kib(Outcome const& outcome)
{
    static long const baseline = run_dice({}).max_resident_kib;
    return outcome.max_resident_kib - baseline;
}

TEST(Failures, MemoryStaysBoundedOnEndlessLines)
{
    // A gigabyte of white space around SETTINGS, in one line (less where scanning is slow).
    Outcome const gigabyte = run_dice({ .feed_input = [](int fd) {
        std::string const spaces(1 << 20, ' ');
        for (int i = 0; i < SPACES_MIB; ++i)
            if (::write(fd, spaces.data(), spaces.size()) < 0)
                return;
        if (::write(fd, "settings", 8) < 0)
            return;
        for (int i = 0; i < SPACES_MIB; ++i)
            if (::write(fd, spaces.data(), spaces.size()) < 0)
                return;
        (void)::write(fd, "\n", 1);
    } });
    EXPECT_EQ(gigabyte.output, BANNER + "imagine this worked\n");
    EXPECT_EQ(gigabyte.exit_status, 0);
    if (!BUILT_WITH_ADDRESS_SANITIZER) {
        EXPECT_LT(growth_kib(gigabyte), 1024);
    }

    // A line without end: the program reads until it is stopped, and never grows.
    Outcome const zeros = run_dice({ .input_file = "/dev/zero", .kill_after = 1500ms });
    EXPECT_EQ(zeros.output, BANNER);
    EXPECT_EQ(zeros.signal, SIGKILL);
    if (!BUILT_WITH_ADDRESS_SANITIZER) {
        EXPECT_LT(growth_kib(zeros), 1024);
    }
}

TEST(Failures, RandomBytesStopAtTheFirstInvalidCharacterInBoundedMemory)
{
    Outcome const outcome = run_dice({ .input_file = "/dev/urandom" });
    EXPECT_EQ(outcome.output, BANNER);
    expect_fatal_stop(outcome, "uh oh: invalid data: stream did not contain valid UTF-8");
    EXPECT_LT(growth_kib(outcome), 1024);
}

TEST(Failures, MemcheckFindsNoErrorAndNoLeakInAGameOrAFatalStop)
{
    // Valgrind cannot run a program built with AddressSanitizer, which checks the same itself.
    if (BUILT_WITH_ADDRESS_SANITIZER)
        GTEST_SKIP() << "built with AddressSanitizer";
#if defined(DICE_TEST_EMULATOR)
    // This machine's valgrind reads only this machine's code, not a program an emulator runs.
    GTEST_SKIP() << "the program is built for another architecture and runs under " DICE_TEST_EMULATOR;
#endif
    // Valgrind keeps the program's exit status unless it found an error, when it exits with 1.
    std::vector<std::string> const memcheck = { "valgrind", "--quiet", "--error-exitcode=1", "--leak-check=full" };

    Outcome const game = run_dice({ .input = "settings\nstart\nfoo\npig\n", .wrapper = memcheck });
    EXPECT_EQ(game.exit_status, 0);
    EXPECT_EQ(game.error, "");
    std::string const menus = BANNER + "imagine this worked\nHere you go mister!\n" + MODES + MODES;
    EXPECT_EQ(game.output.substr(0, menus.size()), menus);

    Outcome const stopped = run_dice({ .input = "start\n\xFF\n", .wrapper = memcheck });
    expect_fatal_stop(stopped, "oopsie: invalid data: stream did not contain valid UTF-8");
}

}
}
