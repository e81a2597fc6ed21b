#include "console/read_command.h"

#include "support/descriptor_io.h"
#include "support/fatal_stop.h"
#include "support/os_error.h"

#include <string>

namespace console {

namespace {

// Every report of invalid UTF-8 names this one place, however the reads split the line.
[[noreturn, gnu::cold]] void stop_on_invalid_utf8(std::string_view failure_message)
{
    support::fatal_stop(std::string(failure_message) + ": invalid data: stream did not contain valid UTF-8");
}

// A line that does not end in the bytes waiting is taken a buffer-full at a time, keeping only a
// character cut off by a read's end, so that a line of any length costs the same memory.
[[gnu::noinline]] std::optional<Command> read_long_line(Input& input, std::string_view failure_message)
{
    Command command;
    LineScan scan;
    bool line_started = input.begin != input.end;
    bool input_ended = false;
    while (true) {
        std::string_view const waiting(input.buffer.data() + input.begin, input.end - input.begin);
        std::size_t const line_feed = waiting.find('\n');
        input.begin = line_feed == std::string_view::npos ? input.end : input.begin + line_feed + 1;
        if (!take_characters(scan, command, waiting.substr(0, line_feed)))
            stop_on_invalid_utf8(failure_message);
        if (line_feed != std::string_view::npos || input_ended)
            break;
        auto const [count, error] = support::read_some(input.fd, input.buffer);
        if (error != 0) {
            support::fatal_stop(std::string(failure_message) + ": " + std::string(support::os_error_kind(error)) + ": "
                + support::describe_os_error(error));
        }
        input.begin = 0;
        input.end = count;
        input_ended = count == 0;
        if (input_ended && !line_started)
            return std::nullopt;
        line_started = true;
    }
    if (scan.cut_length != 0)
        stop_on_invalid_utf8(failure_message);
    return command;
}

}

std::optional<Command> read_command(Input& input, std::string_view failure_message)
{
    std::string_view const waiting(input.buffer.data() + input.begin, input.end - input.begin);
    std::size_t const line_feed = waiting.find('\n');
    if (line_feed == std::string_view::npos)
        return read_long_line(input, failure_message);
    input.begin += line_feed + 1;
    auto const command = command_of_line(waiting.substr(0, line_feed));
    if (!command)
        stop_on_invalid_utf8(failure_message);
    return command;
}

}
