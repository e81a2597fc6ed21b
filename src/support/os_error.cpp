#include "support/os_error.h"

#include "platform/platform.h"

namespace support {

OsErrorText describe_os_error(int code)
{
    OsErrorText description;
    append(description, platform::describe_error(code));
    append(description, " (os error ");
    append(description, code);
    append(description, ")");
    return description;
}

std::string_view os_error_kind(int code)
{
    return platform::error_kind(code);
}

}
