#include "e2e/child_process.h"

#include <gtest/gtest.h>

#include "testing/memory_file.h"

#include <regex>
#include <sys/resource.h>
#include <unistd.h>

namespace e2e {
namespace {

using namespace std::chrono_literals;
using testing_support::file_contents;
using testing_support::memory_file;
using testing_support::ScopedFd;

std::string const LOSS = "you rolled a 1 you lost your points\n";
std::string const INVALID_INPUT = "uh oh: invalid data: stream did not contain valid UTF-8";

// Runs the program with hostile_environment.cpp preloaded, doing what `words` name.
Launch hostile(std::string const& words, std::string input)
{
    return { .input = std::move(input),
        .environment = { { "LD_PRELOAD", HOSTILE_ENVIRONMENT_LIBRARY }, { "HOSTILE_ENVIRONMENT", words },
            // The library loads before a sanitizer's runtime, which the runtime would otherwise refuse.
            { "ASAN_OPTIONS", "verify_asan_link_order=0" } } };
}

TEST(HostileEnvironment, ThePauseLastsThreeSecondsThroughAStormOfSignals)
{
    DICE_SKIP_UNLESS_POSIX_PROGRAM("a preloaded library, signals or mounts");
    Outcome const outcome = run_dice(hostile("alarm-storm", "start\npig\n"));
    ASSERT_EQ(outcome.exit_status, 0) << outcome.error;
    EXPECT_EQ(outcome.error, "");
    EXPECT_TRUE(outcome.output.ends_with(LOSS)) << outcome.output;
    auto const pause = outcome.exited - outcome.last_output;
    EXPECT_GE(pause, 3s - READ_LATENCY_ALLOWANCE);
    // Sleeping again for the time left after each signal loses a little to each: under this
    // storm the pause outlasted the storm.
    EXPECT_LT(pause, std::chrono::seconds { 6 });
}

TEST(HostileEnvironment, APauseThatCannotBeMadeStops)
{
    DICE_SKIP_UNLESS_POSIX_PROGRAM("a preloaded library, signals or mounts");
    Outcome const outcome = run_dice(hostile("no-sleep", "start\npig\n"));
    EXPECT_TRUE(outcome.output.ends_with(LOSS)) << outcome.output;
    EXPECT_EQ(outcome.exit_status, 101);
    auto const report = lines_of(outcome.error);
    EXPECT_EQ(report.size() == 3 ? report[1] : outcome.error, "pausing failed: Operation not supported (os error 95)");
}

TEST(HostileEnvironment, AWriteThatTakesNothingFailsInsteadOfSpinning)
{
    DICE_SKIP_UNLESS_POSIX_PROGRAM("a preloaded library, signals or mounts");
    struct Row {
        std::string words;
        std::string input;
        std::string output;
        std::string message;
    };
    std::vector<Row> const rows = {
        { "stdout-takes-nothing", "start\n", "",
            "failed printing to stdout: the stream took none of the bytes written to it" },
        // The report's own writes give up, and the stop goes on.
        { "stderr-takes-nothing", "\xFF", BANNER, "" },
        { "stdout-takes-nothing stderr-takes-nothing", "start\n", "", "" },
    };
    for (Row const& row : rows) {
        Launch launch = hostile(row.words, row.input);
        launch.kill_after = std::chrono::seconds { 10 };
        Outcome const outcome = run_dice(launch);
        EXPECT_EQ(outcome.exit_status, 101) << row.words << ", signal " << outcome.signal;
        EXPECT_EQ(outcome.output, row.output) << row.words;
        if (row.message.empty()) {
            EXPECT_EQ(outcome.error, "") << row.words;
        } else {
            auto const report = lines_of(outcome.error);
            EXPECT_EQ(report.size() == 3 ? report[1] : outcome.error, row.message) << row.words;
        }
    }
}

TEST(HostileEnvironment, AFileThatAnswersEagainStopsInsteadOfSpinning)
{
    DICE_SKIP_UNLESS_POSIX_PROGRAM("a preloaded library, signals or mounts");
    // poll(2) calls a file always ready, so waiting for it would only try it again and again.
    struct Row {
        std::string words;
        std::string message;
    };
    std::vector<Row> const rows = {
        { "stdout-would-block", "failed printing to stdout: Resource temporarily unavailable (os error 11)" },
        { "stdin-would-block", "uh oh: operation would block: Resource temporarily unavailable (os error 11)" },
    };
    for (Row const& row : rows) {
        ScopedFd const input(memory_file());
        ASSERT_EQ(::write(input.fd, "start\n", 6), 6);
        ScopedFd const output(memory_file());
        Launch launch = hostile(row.words, "");
        launch.input_file = "/proc/self/fd/" + std::to_string(input.fd);
        launch.output_file = "/proc/self/fd/" + std::to_string(output.fd);
        launch.kill_after = std::chrono::seconds { 10 };
        Outcome const outcome = run_dice(launch);
        EXPECT_EQ(outcome.exit_status, 101) << row.words << ", signal " << outcome.signal;
        auto const report = lines_of(outcome.error);
        EXPECT_EQ(report.size() == 3 ? report[1] : outcome.error, row.message) << row.words;
    }
}

TEST(HostileEnvironment, OutputLostAtTheCloseIsAFailedWrite)
{
    DICE_SKIP_UNLESS_POSIX_PROGRAM("a preloaded library, signals or mounts");
    ScopedFd const output(memory_file());
    Launch launch = hostile("stdout-close-fails", "settings\n");
    launch.output_file = "/proc/self/fd/" + std::to_string(output.fd);
    Outcome const outcome = run_dice(launch);
    EXPECT_EQ(file_contents(output.fd), BANNER + "imagine this worked\n");
    EXPECT_EQ(outcome.exit_status, 101);
    auto const report = lines_of(outcome.error);
    EXPECT_EQ(
        report.size() == 3 ? report[1] : outcome.error, "failed printing to stdout: Input/output error (os error 5)");
}

// Checks a report whose listing was asked for: it ends with status 101 in good time, and with
// `last_line`, or with a whole listing when that is empty.
void expect_listing_ended(Outcome const& outcome, std::string const& last_line, std::string const& name)
{
    SCOPED_TRACE(name);
    EXPECT_EQ(outcome.exit_status, 101) << "signal " << outcome.signal << "\n" << outcome.error;
    auto const report = lines_of(outcome.error);
    ASSERT_GE(report.size(), 3U) << outcome.error;
    EXPECT_EQ(report[1], INVALID_INPUT);
    if (last_line.empty()) {
        // A whole listing: its header, frames, and no note that it was cut short. Whether the
        // frames are named is the debug-information library's affair: under an emulator a storm of
        // signals can interrupt its reads, and the listing gives the addresses alone.
        EXPECT_EQ(report[2], "call stack, innermost first:") << outcome.error;
        EXPECT_GE(report.size(), 6U) << outcome.error;
        EXPECT_FALSE(report.back().starts_with("note:")) << outcome.error;
    } else {
        EXPECT_EQ(report.back(), last_line) << outcome.error;
    }
    EXPECT_LT(outcome.exited - outcome.started, std::chrono::seconds { 10 });
}

TEST(HostileEnvironment, TheListingEndsWhateverSignalStateTheProgramInherits)
{
    DICE_SKIP_UNLESS_POSIX_PROGRAM("a preloaded library, signals or mounts");
    struct Row {
        Launch launch;
        std::string last_line;
    };
    std::vector<Row> rows;
    // SIGALRM blocked, and a listing that never returns.
    Launch stuck = hostile("block-signals", "\xFF");
    stuck.environment[0].second += std::string(":") + STUCK_BACKTRACE_LIBRARY;
    rows.push_back({ stuck, "note: listing the call stack took too long" });
    // SIGTERM blocked, and sent to the stuck listing, which must end at once.
    Launch terminated = stuck;
    terminated.environment.emplace_back("STUCK_BACKTRACE_TERMINATED", "1");
    rows.push_back({ terminated, "note: listing the call stack failed" });
    // SIGCHLD ignored, which would leave the whole listing no status to be known by.
    rows.push_back({ hostile("ignore-sigchld", "\xFF"), "" });
    // No frame at all is no listing.
    rows.push_back({ hostile("no-call-stack", "\xFF"), "note: listing the call stack failed" });
    // A storm of SIGALRM neither cuts the listing short nor keeps it from ending.
    rows.push_back({ hostile("alarm-storm", "\xFF"), "" });
    // SIGSEGV blocked, and too little stack for the listing, which takes more than 128 KiB. The
    // dynamic loader takes some 12 KiB to load the preloaded library, more the longer the paths,
    // and the kernel's random offset of the stack can take up to 8 KiB more: at 16 KiB, the
    // program died before its report once its paths were some 60 bytes long.
    if (!BUILT_WITH_ADDRESS_SANITIZER && !EMULATOR) {
        Launch small_stack = hostile("block-signals", "\xFF");
        small_stack.limits = { { RLIMIT_STACK, 64 * 1024 } };
        small_stack.inherit_environment = false;
        rows.push_back({ small_stack, "note: listing the call stack failed" });
        // A handler of the fault that never returns, which would hold the listing until it is cut off.
        Launch handled = small_stack;
        handled.environment[1].second = "hanging-fault-handler";
        rows.push_back({ handled, "note: listing the call stack failed" });
    }
    for (auto& [launch, last_line] : rows) {
        launch.environment.emplace_back("DICE_BACKTRACE", "1");
        Outcome const outcome = run_dice(launch);
        expect_listing_ended(outcome, last_line, launch.environment[1].second);
        // A listing that failed fails at once; only one that is stuck is waited for.
        if (last_line == "note: listing the call stack failed") {
            EXPECT_LT(outcome.exited - outcome.started, 3s) << launch.environment[1].second;
        }
    }
}

TEST(HostileEnvironment, WithoutTheDebugInformationLibraryTheListingGivesAddressesInHexadecimal)
{
    DICE_SKIP_UNLESS_POSIX_PROGRAM("a preloaded library, signals or mounts");
    Launch launch = hostile("no-libdw", "\xFF");
    launch.environment.emplace_back("DICE_BACKTRACE", "1");
    Outcome const outcome = run_dice(launch);
    EXPECT_EQ(outcome.exit_status, 101);
    auto const report = lines_of(outcome.error);
    ASSERT_GE(report.size(), 6U) << outcome.error;
    EXPECT_EQ(report[2], "call stack, innermost first:");
    bool any_letter = false;
    for (std::size_t i = 3; i < report.size(); ++i) {
        std::smatch frame;
        ASSERT_TRUE(std::regex_match(report[i], frame, std::regex("  ([0-9]+): 0x([0-9a-f]+)"))) << outcome.error;
        EXPECT_EQ(frame[1], std::to_string(i - 3)) << outcome.error;
        // Addresses in decimal would have no letter in any of them.
        any_letter = any_letter || frame[2].str().find_first_of("abcdef") != std::string::npos;
    }
    EXPECT_TRUE(any_letter) << outcome.error;
}

TEST(HostileEnvironment, RunningOutOfMemoryWhileListingStillEndsTheStop)
{
    DICE_SKIP_UNLESS_POSIX_PROGRAM("a preloaded library, signals or mounts");
    if (BUILT_WITH_ADDRESS_SANITIZER)
        GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit here";
    if (EMULATOR)
        GTEST_SKIP() << "an address-space limit acts on " << EMULATOR << ", not on the program it runs";
    // The debug-information library ends the process itself, with status 1, at some limits in
    // this range: a megabyte apart, a few of them do.
    constexpr rlim_t MIB = rlim_t { 1024 } * 1024;
    for (rlim_t limit = 24 * MIB; limit <= 80 * MIB; limit += MIB) {
        Outcome const outcome = run_dice(
            { .input = "\xFF", .environment = { { "DICE_BACKTRACE", "1" } }, .limits = { { RLIMIT_AS, limit } } });
        // Below some limit the libraries do not fit, and the dynamic loader gives up.
        if (outcome.exit_status == 127)
            continue;
        std::string const name = std::to_string(limit / MIB) + " MiB";
        EXPECT_EQ(outcome.exit_status, 101) << name << ", signal " << outcome.signal << "\n" << outcome.error;
        auto const report = lines_of(outcome.error);
        ASSERT_GE(report.size(), 3U) << name << "\n" << outcome.error;
        // Where the listing could not finish, it says so last.
        EXPECT_TRUE(report.back().starts_with("  ") || report.back() == "note: listing the call stack failed")
            << name << "\n"
            << outcome.error;
    }
}

// What holds the place of each of the standard descriptors that `launch` closes once the program
// first reads, as "/dev/null rw" or "pipe:[...] r" (see hostile_environment.cpp).
std::vector<std::string> places_held(Launch launch, Outcome& outcome)
{
    std::string report_file = ::testing::TempDir() + "dice-streams-XXXXXX";
    ScopedFd const report(::mkstemp(report_file.data()));
    // A wrapper's own programs are this machine's, which a cross build's library does not fit: it
    // is handed on to the program alone, which the wrapper's script starts with it preloaded.
    launch.environment.emplace_back(
        launch.wrapper.empty() ? "LD_PRELOAD" : "PRELOAD_FOR_PROGRAM", HOSTILE_ENVIRONMENT_LIBRARY);
    launch.environment.emplace_back("HOSTILE_STREAMS_REPORT", report_file);
    launch.environment.emplace_back("ASAN_OPTIONS", "verify_asan_link_order=0");
    outcome = run_dice(launch);
    ::unlink(report_file.c_str());
    auto const lines = lines_of(file_contents(report.fd));
    std::vector<std::string> held;
    for (int const fd : launch.closed) {
        std::string const line = static_cast<std::size_t>(fd) < lines.size() ? lines[static_cast<std::size_t>(fd)] : "";
        held.push_back(line.substr(line.find(' ') + 1));
    }
    return held;
}

TEST(HostileEnvironment, AClosedStandardStreamIsHeldByDevNullForReadingAndWriting)
{
    DICE_SKIP_UNLESS_POSIX_PROGRAM("a preloaded library, signals or mounts");
    for (std::vector<int> const& closed : { std::vector { STDIN_FILENO }, { STDOUT_FILENO }, { STDERR_FILENO },
             { STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO } }) {
        Outcome outcome;
        std::vector<std::string> const held = places_held({ .closed = closed }, outcome);
        EXPECT_EQ(held, std::vector<std::string>(closed.size(), "/dev/null rw")) << testing::PrintToString(closed);
        EXPECT_EQ(outcome.exit_status, 0) << testing::PrintToString(closed);
    }
}

TEST(HostileEnvironment, PlaysWithoutAUsableDevNull)
{
    DICE_SKIP_UNLESS_POSIX_PROGRAM("a preloaded library, signals or mounts");
    // A regular file that a writable /dev/null is bound to, in a mount namespace of the program's
    // own: it must receive nothing of a closed stream's.
    std::string regular_file = ::testing::TempDir() + "dice-dev-null-XXXXXX";
    ScopedFd const regular(::mkstemp(regular_file.data()));
    ASSERT_GE(regular.fd, 0);
    // Started with the library that places_held hands on, where it hands one on.
    std::string const start_program = "LD_PRELOAD=\"$PRELOAD_FOR_PROGRAM\" exec \"$0\"";
    // /dev hidden under an empty file system, holding a read-only file in place of /dev/null, or
    // /dev/null a regular file.
    std::vector<std::pair<std::string, std::string>> const surroundings = {
        { "no /dev/null", "mount -t tmpfs tmpfs /dev && " + start_program },
        { "a read-only /dev/null",
            "mount -t tmpfs tmpfs /dev && : >/dev/null && mount -o remount,ro /dev && " + start_program },
        { "a regular file for /dev/null", "mount --bind " + regular_file + " /dev/null && " + start_program },
    };
    struct Row {
        std::vector<int> closed;
        std::string input;
        std::string output;
        int exit_status;
    };
    std::vector<Row> const rows = {
        { { STDIN_FILENO }, "", BANNER, 0 },
        { { STDOUT_FILENO }, "settings\nstart\n", "", 0 },
        { { STDERR_FILENO }, "settings\nstart\n", BANNER + "imagine this worked\nHere you go mister!\n" + MODES, 0 },
        { { STDOUT_FILENO, STDERR_FILENO }, "\xFF", "", 101 },
        { { STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO }, "", "", 0 },
    };
    for (auto const& [name, script] : surroundings) {
        std::vector<std::string> const wrapper = { "unshare", "--mount", "sh", "-c", script };
        // The namespace is tried with another program, so that a fault of this one fails the test
        // rather than skipping it.
        Outcome const probe = run_dice({ .wrapper = wrapper, .program = "true" });
        if (probe.exit_status != 0)
            GTEST_SKIP() << "cannot make a mount namespace here: " << probe.error;
        for (Row const& row : rows) {
            std::string const trace = name + ", closed " + testing::PrintToString(row.closed);
            Outcome outcome;
            std::vector<std::string> const held
                = places_held({ .input = row.input, .closed = row.closed, .wrapper = wrapper }, outcome);
            // The read end of a pipe, whose write end is closed.
            for (std::string const& place : held)
                EXPECT_TRUE(place.starts_with("pipe:") && place.ends_with(" r")) << trace << ": " << place;
            EXPECT_EQ(outcome.exit_status, row.exit_status) << trace;
            EXPECT_EQ(outcome.output, row.output) << trace;
            EXPECT_EQ(outcome.error, "") << trace;
            EXPECT_EQ(file_contents(regular.fd), "") << trace;
        }
    }
    ::unlink(regular_file.c_str());
}

}
}
