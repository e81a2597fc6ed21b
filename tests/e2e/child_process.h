#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace e2e {

using Clock = std::chrono::steady_clock;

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
    // A command that runs the program, such as faketime with its options.
    std::vector<std::string> wrapper {};
    std::vector<std::pair<std::string, std::string>> environment {};
    // Stop reading standard output after this many lines and close it, as `head` does.
    std::optional<std::size_t> output_lines_wanted {};
    // Kill the program after this long; by default a program that runs longer fails the test.
    std::optional<std::chrono::milliseconds> kill_after {};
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
};

Outcome run_dice(Launch const& launch);

// Lines of a text that ends in a line feed.
std::vector<std::string> lines_of(std::string_view text);

// The four lines the program starts with.
extern std::string const BANNER;
// The two lines of each pass of the game-mode menu.
extern std::string const MODES;

}
