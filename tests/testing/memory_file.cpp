/*
 * Makes in-memory files for tests, reads them back, and closes descriptors when their ScopedFd
 * goes.
 */
#include "testing/memory_file.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

namespace testing_support {

int memory_file(std::string_view contents)
{
    int const fd = ::memfd_create("dice-test", MFD_CLOEXEC);
    EXPECT_GE(fd, 0);
    // pwrite does not move the offset, so the descriptor is handed over at 0.
    EXPECT_EQ(::pwrite(fd, contents.data(), contents.size(), 0), static_cast<ssize_t>(contents.size()));
    return fd;
}

std::string file_contents(int fd)
{
    std::string contents;
    char chunk[4096];
    off_t offset = 0;
    while (true) {
        ssize_t const count = ::pread(fd, chunk, sizeof chunk, offset);
        if (count <= 0)
            return contents;
        contents.append(chunk, static_cast<std::size_t>(count));
        offset += count;
    }
}

ScopedFd::~ScopedFd()
{
    // A negative number means there is nothing to close.
    if (fd >= 0)
        ::close(fd);
}

}
