#pragma once

#include <string_view>

namespace platform {

// strerror_r comes in two forms: the GNU one (glibc, with _GNU_SOURCE, which g++ defines) returns
// the message, which may be a static string and not the buffer; the POSIX one (musl, macOS, the
// BSDs) returns 0 and fills the buffer, or an error code. Overloads on what it returned read both,
// so that neither shows a number where the message belongs.
inline std::string_view strerror_r_message(char const* message, char const* /*buffer*/)
{
    return message;
}
inline std::string_view strerror_r_message(int result, char const* buffer)
{
    return result == 0 ? buffer : "unknown error";
}

}
