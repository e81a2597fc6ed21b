#include "console/read_command.h"

#include "support/descriptor_io.h"
#include "support/fatal_stop.h"
#include "support/os_error.h"

#include <cstring>
#include <span>
#include <string>

namespace console {

namespace {

// The reports are built out of line, so that the reader's own frame stays small: it is entered
// once a line.
[[noreturn, gnu::cold]] void stop_on_failed_read(
    std::string_view failure_message, int error, support::SourceLocation where = support::SourceLocation::current())
{
    support::fatal_stop(std::string(failure_message) + ": " + std::string(support::os_error_kind(error)) + ": "
            + support::describe_os_error(error),
        where);
}

[[noreturn, gnu::cold]] void stop_on_invalid_utf8(
    std::string_view failure_message, support::SourceLocation where = support::SourceLocation::current())
{
    support::fatal_stop(std::string(failure_message) + ": invalid data: stream did not contain valid UTF-8", where);
}

// Moves the bytes still waiting to the front of the buffer and reads more after them. Returns
// false at the end of input. Out of line, as it runs once a buffer-full, and the reader once a
// line.
[[gnu::noinline]] bool read_more(Input& input, std::string_view failure_message)
{
    std::size_t const waiting = input.end - input.begin;
    std::memmove(input.buffer.data(), input.buffer.data() + input.begin, waiting);
    input.block = {};
    input.begin = 0;
    input.end = waiting;
    auto const [count, error] = support::read_some(input.fd, std::span(input.buffer).subspan(input.end));
    if (error != 0)
        stop_on_failed_read(failure_message, error);
    input.end += count;
    return count > 0;
}

}

std::optional<Command> read_command(Input& input, std::string_view failure_message)
{
    // One way through, however the line arrives: whole in the buffer (the usual case), across
    // several reads, or cut short by the end of input. The scan takes the line from the bytes
    // waiting, through its line feed, and carries a character cut off at the end of the buffer
    // over to the read that completes it. The command is built where the caller receives it.
    std::optional<Command> command(std::in_place);
    LineScan scan;
    bool line_started = false;
    bool input_ended = false;
    while (true) {
        std::string_view const waiting(input.buffer.data() + input.begin, input.end - input.begin);
        line_started = line_started || !waiting.empty();
        auto const taken
            = scan_line(scan, *command, input.block, waiting, input_ended ? LineEnd::Here : LineEnd::Later);
        if (!taken)
            stop_on_invalid_utf8(failure_message);
        input.begin += *taken;
        if (scan.complete) {
            if (!line_started)
                command.reset();
            return command;
        }
        input_ended = !read_more(input, failure_message);
    }
}

}
