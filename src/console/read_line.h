#pragma once

#include "console/read_command.h"

namespace console {

// What read_line returns when there is no line to read, or when the line, with its line feed, is
// not valid UTF-8 (an overlong form, a surrogate, a value past U+10FFFF, a stray or missing
// continuation byte). The input is not read past such a line.
inline constexpr int END_OF_INPUT = -1;
inline constexpr int INVALID_UTF8 = -2;

// read_command without the stop, as its tests see it: reads the next line into `command` and
// returns 0, or END_OF_INPUT, INVALID_UTF8 or the error code of the read that failed.
int read_line(Input& input, Command& command);

}
