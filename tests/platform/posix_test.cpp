#include "platform/error_message.h"
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <string>

#if defined(__GLIBC__)
// glibc's POSIX strerror_r, which its headers name strerror_r only without _GNU_SOURCE.
// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp): glibc's own name for it.
extern "C" int __xpg_strerror_r(int error, char* buffer, std::size_t size);
#endif

namespace {

TEST(PlatformPosix, DescribesAnErrorInTheSystemsWordsWithoutTheCode)
{
    EXPECT_EQ(std::string(platform::describe_error(ENOSPC)), "No space left on device");
    EXPECT_EQ(std::string(platform::describe_error(EPIPE)), "Broken pipe");
}

#if defined(__GLIBC__)
TEST(PlatformPosix, ReadsTheMessageOfEitherStrerrorR)
{
    // The POSIX form returns 0 and fills the buffer; taking its result for the message, as the
    // GNU form's, would show a number or nothing where the message belongs.
    char buffer[256] = {};
    EXPECT_EQ(platform::strerror_r_message(__xpg_strerror_r(ENOSPC, buffer, sizeof buffer), buffer),
        "No space left on device");
    char gnu_buffer[256] = {};
    EXPECT_EQ(platform::strerror_r_message(::strerror_r(ENOSPC, gnu_buffer, sizeof gnu_buffer), gnu_buffer),
        "No space left on device");
    // A failed POSIX call (a buffer too small) leaves the buffer in no state to show.
    char tiny[2] = {};
    EXPECT_EQ(platform::strerror_r_message(__xpg_strerror_r(ENOSPC, tiny, sizeof tiny), tiny), "unknown error");
}
#endif

}
