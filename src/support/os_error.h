#pragma once

#include <string>
#include <string_view>

namespace support {

// The system's message for an error code, followed by " (os error N)".
std::string describe_os_error(int code);

// The kind of failure an error code stands for, in a few lower-case words ("is a directory").
std::string_view os_error_kind(int code);

}
