#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace e2e {

using Clock = std::chrono::steady_clock;

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool BUILT_WITH_ADDRESS_SANITIZER = true;
#elif defined(__has_feature)
inline constexpr bool BUILT_WITH_ADDRESS_SANITIZER = __has_feature(address_sanitizer);
#else
inline constexpr bool BUILT_WITH_ADDRESS_SANITIZER = false;
#endif

// Set in a cross build, whose program runs under an emulator (qemu-user). There the resource
// limits a test sets, and tools such as valgrind, act on the emulator and not on the program.
#if defined(DICE_TEST_EMULATOR)
inline constexpr char const* EMULATOR = DICE_TEST_EMULATOR;
#else
inline constexpr char const* EMULATOR = nullptr;
#endif

// Set when the program under test is built for another system and started from here through a
// command (a Windows program, through scripts/wine-run). Tests of what only POSIX has, such as
// preloaded libraries, resource limits and signals, say so and skip.
#if defined(DICE_TEST_PROGRAM_WRAPPER)
inline constexpr char const* PROGRAM_WRAPPER = DICE_TEST_PROGRAM_WRAPPER;
// A Windows program of the tests' own, which starts the program without the handles named.
inline constexpr char const* WITHOUT_HANDLES = DICE_TEST_WITHOUT_HANDLES;
// A DbgHelp of the tests' own, which crashes the call-stack listing.
inline constexpr char const* FAULTY_DBGHELP = DICE_TEST_FAULTY_DBGHELP;
#else
inline constexpr char const* PROGRAM_WRAPPER = nullptr;
inline constexpr char const* WITHOUT_HANDLES = nullptr;
inline constexpr char const* FAULTY_DBGHELP = nullptr;
#endif

// What the system says: glibc's words on POSIX, Windows' (as wine gives them) for a Windows program.
inline std::string system_says(std::string_view posix, std::string_view windows)
{
    return std::string(PROGRAM_WRAPPER == nullptr ? posix : windows);
}
#define DICE_SKIP_UNLESS_POSIX_PROGRAM(why)                                                                            \
    if (::e2e::PROGRAM_WRAPPER != nullptr)                                                                             \
    GTEST_SKIP() << "POSIX only: " << (why)

// How much later than the program wrote it the test may see a line: on a busy machine the reading
// side waits its turn for a core. A pause that a signal cut short would be short by far more.
inline constexpr std::chrono::milliseconds READ_LATENCY_ALLOWANCE { 100 };

// What setrlimit(2) limits, such as RLIMIT_AS.
using Resource = decltype(RLIMIT_AS);

// How to start the built program.
struct Launch {
    // Written to a pipe that is the program's standard input, then the pipe is closed.
    std::string input {};
    // Writes standard input instead of `input`, for inputs too large to hold; the descriptor is
    // closed after it returns.
    std::function<void(int)> feed_input {};
    // Files opened in place of the pipes, such as a directory or /dev/full.
    std::optional<std::string> input_file {};
    std::optional<std::string> output_file {};
    // Standard descriptors (0, 1, 2) to leave closed in the program.
    std::vector<int> closed {};
    // A command that runs the program, such as valgrind with its options.
    std::vector<std::string> wrapper {};
    std::vector<std::pair<std::string, std::string>> environment {};
    // Stop reading standard output after this many lines and close it, as `head` does.
    std::optional<std::size_t> output_lines_wanted {};
    // Kill the program after this long; by default a program that runs longer fails the test.
    std::optional<std::chrono::milliseconds> kill_after {};
    // A slow reader: standard output is read at most `read_chunk_bytes` at a time, with this pause
    // before each read, so the pipe fills and the program has to wait.
    std::optional<std::chrono::milliseconds> pause_between_reads {};
    std::size_t read_chunk_bytes = std::size_t { 64 } * 1024;
    // Called with the program's process id and all of its output so far after each read of it
    // (and after closing it when that read brought the lines wanted), for sending it signals or
    // input at chosen moments.
    std::function<void(pid_t, std::string_view)> on_output {};
    // Resource limits the program starts with, such as { RLIMIT_FSIZE, 100 }.
    std::vector<std::pair<Resource, rlim_t>> limits {};
    // Standard descriptors (0, 1, 2) the program finds in non-blocking mode, as a program that
    // crashed may leave a terminal or a pipe.
    std::vector<int> nonblocking {};
    // Whether the program sees this process's environment besides `environment`.
    bool inherit_environment = true;
    // Another build of the program to run in place of program_under_test().
    std::optional<std::string> program {};
};

struct Outcome {
    std::string output {};
    std::string error {};
    // The exit status, or nothing when a signal ended the program.
    std::optional<int> exit_status {};
    int signal = 0;
    Clock::time_point started {};
    Clock::time_point last_output {};
    Clock::time_point exited {};
    long max_resident_kib = 0;
    // Processor time the program used, in the kernel and out of it.
    std::chrono::microseconds processor_time {};
    // The most bytes seen waiting in the output pipe before a read.
    std::size_t most_output_waiting = 0;
};

Outcome run_dice(Launch const& launch);

// The program the tests run: DICE_TEST_PROGRAM when set (an installed /usr/games/dice, say), or
// else the one built with the tests.
char const* program_under_test();

// Lines of a text that ends in a line feed.
std::vector<std::string> lines_of(std::string_view text);

// Test files build their own constants from these at start-up. Defined here, inline, each is made
// before anything a file defines after including this header, whatever order the linker (or
// link-time optimisation) gives the files' initialisers; defined in one file, they were not.
// The four lines the program starts with.
inline std::string const BANNER = "welcome to the dice rolling game\n"
                                  "Type the following to access related menus\n"
                                  "Start - to start the game\n"
                                  "Settings - to configure language\n";
// The two lines of each pass of the game-mode menu.
inline std::string const MODES = "Select one of the following game modes\n"
                                 "pig\n";

}
