#pragma once

#include <string>
#include <string_view>

namespace testing_support {

// A file in memory holding `contents`, open for reading and writing at offset 0. The caller owns
// the descriptor.
int memory_file(std::string_view contents = {});

// Everything in the file behind `fd`, whatever its offset.
std::string file_contents(int fd);

// Closes a descriptor when it goes out of scope.
struct ScopedFd {
    int fd = -1;
    explicit ScopedFd(int descriptor)
        : fd(descriptor)
    {
    }
    ScopedFd(ScopedFd const&) = delete;
    ScopedFd& operator=(ScopedFd const&) = delete;
    ~ScopedFd();
};

}
