#pragma once

#include "support/source_location.h"

#include <initializer_list>
#include <string_view>

namespace support {

// The exit status of every run that ends in failure.
inline constexpr int FATAL_EXIT_STATUS = 101;

// The one way out for every failure: writes a report to standard error (unbuffered, and a report
// that cannot be written is no reason not to stop), empties standard output without regard to
// errors, and ends the process with FATAL_EXIT_STATUS.
//
// The report is three lines: the thread and `where` as path:line:column, then `message`, its
// pieces one after another, then a hint to set DICE_BACKTRACE. When DICE_BACKTRACE is set to
// anything but "0", the call stack is listed in place of the hint.
[[noreturn]] void fatal_stop(
    std::initializer_list<std::string_view> message, SourceLocation where = SourceLocation::current());

}
