#pragma once

#include "console/normalize.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace console {

inline constexpr std::size_t INPUT_BUFFER_BYTES = std::size_t { 64 } * 1024;
// The reader looks for a line's end sixteen bytes at a time, and may look past the bytes read.
inline constexpr std::size_t STEP_BYTES = 16;

// An input stream read a buffer at a time. Bytes after the line feed of one line wait here for
// the next call, and a line of any length costs no more memory than the buffer.
struct Input {
    int fd = -1;
    std::array<char, INPUT_BUFFER_BYTES + STEP_BYTES> buffer {};
    std::size_t begin = 0;
    std::size_t end = 0;
};

// Reads the next line from `input` and returns it trimmed and upper-cased (see Command), or
// nothing at the end of input. A line that is cut short by the end of input counts as a line.
// Allocates nothing.
//
// Stops the program when the read fails or the line is not valid UTF-8, with the report
// "<failure_message>: <kind of error>: <what went wrong>". Invalid UTF-8 is reported from the
// same place in the source however the reads split the line.
std::optional<Command> read_command(Input& input, std::string_view failure_message);

}
