#include "support/os_error.h"

#include <cerrno>
#include <cstring>

namespace support {

OsErrorText describe_os_error(int code)
{
    // strerror_r in its GNU form may return a static string instead of filling the buffer.
    char buffer[256];
    OsErrorText description;
    append(description, strerror_r(code, buffer, sizeof buffer));
    append(description, " (os error ");
    append(description, code);
    append(description, ")");
    return description;
}

std::string_view os_error_kind(int code)
{
    switch (code) {
    case ENOENT:
        return "entity not found";
    case EACCES:
    case EPERM:
        return "permission denied";
    case EISDIR:
        return "is a directory";
    case ENOTDIR:
        return "not a directory";
    case EAGAIN:
        return "operation would block";
    case EINTR:
        return "operation interrupted";
    case EPIPE:
        return "broken pipe";
    case ENOSPC:
        return "no storage space";
    case EINVAL:
        return "invalid input parameter";
    case ENOMEM:
        return "out of memory";
    case ECONNRESET:
        return "connection reset";
    case ETIMEDOUT:
        return "timed out";
    case EIO:
        return "input/output error";
    default:
        return "uncategorized error";
    }
}

}
