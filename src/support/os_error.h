#pragma once

#include "support/text.h"

#include <string_view>

namespace support {

// Holds the system's longest message for an error code and the code after it.
using OsErrorText = Text<320>;

// The system's message for an error code, followed by " (os error N)".
OsErrorText describe_os_error(int code);

// The kind of failure an error code stands for, in a few lower-case words ("is a directory").
std::string_view os_error_kind(int code);

}
