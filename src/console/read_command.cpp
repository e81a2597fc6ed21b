#include "console/read_command.h"

#include "support/descriptor_io.h"
#include "support/fatal_stop.h"
#include "support/os_error.h"

#include <cstring>
#include <span>
#include <string>

namespace console {

namespace {

// Moves the bytes still waiting to the front of the buffer and reads more after them. Returns
// false at the end of input.
bool read_more(Input& input, std::string_view failure_message)
{
    std::size_t const waiting = input.end - input.begin;
    std::memmove(input.buffer.data(), input.buffer.data() + input.begin, waiting);
    input.begin = 0;
    input.end = waiting;
    auto const [count, error] = support::read_some(input.fd, std::span(input.buffer).subspan(input.end));
    if (error != 0)
        support::fatal_stop(std::string(failure_message) + ": " + std::string(support::os_error_kind(error)) + ": "
            + support::describe_os_error(error));
    input.end += count;
    return count > 0;
}

[[noreturn]] void stop_on_invalid_utf8(
    std::string_view failure_message, support::SourceLocation where = support::SourceLocation::current())
{
    support::fatal_stop(std::string(failure_message) + ": invalid data: stream did not contain valid UTF-8", where);
}

}

std::optional<Command> read_command(Input& input, std::string_view failure_message)
{
    // The usual case: the whole line is in the buffer already, and is normalised in one piece.
    std::string_view const buffered(input.buffer.data() + input.begin, input.end - input.begin);
    if (auto const line_feed = buffered.find('\n'); line_feed != std::string_view::npos) {
        auto command = normalize_line(buffered.substr(0, line_feed + 1));
        if (!command)
            stop_on_invalid_utf8(failure_message);
        input.begin += line_feed + 1;
        return command;
    }

    // Otherwise the line is taken in pieces, a buffer at a time.
    LineScan scan;
    bool line_started = false;
    while (true) {
        std::string_view waiting(input.buffer.data() + input.begin, input.end - input.begin);
        auto const line_feed = waiting.find('\n');
        bool const line_ends = line_feed != std::string_view::npos;
        if (line_ends)
            waiting = waiting.substr(0, line_feed + 1);
        auto const taken = scan_line(scan, waiting, line_ends ? LineEnd::Here : LineEnd::Later);
        if (!taken)
            stop_on_invalid_utf8(failure_message);
        input.begin += *taken;
        line_started = line_started || !waiting.empty();
        if (line_ends)
            return finish_line(scan);

        if (!read_more(input, failure_message)) {
            // The end of input ends the line; a character it cut off is invalid.
            if (!line_started)
                return std::nullopt;
            std::string_view const rest(input.buffer.data() + input.begin, input.end - input.begin);
            if (!scan_line(scan, rest, LineEnd::Here))
                stop_on_invalid_utf8(failure_message);
            input.begin = input.end;
            return finish_line(scan);
        }
    }
}

}
