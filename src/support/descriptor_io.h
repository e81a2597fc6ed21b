#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace support {

// Reading and writing a descriptor the same way whatever mode another program left it in: a read
// or write that a signal interrupts is tried again, and one that would block on a descriptor in
// non-blocking mode waits with poll(2) until it can go on. The descriptor's mode is left as it is.

struct ReadResult {
    // Bytes read; 0 at the end of input.
    std::size_t count = 0;
    // 0, or the error code of the read that failed.
    int error = 0;
};

// Reads at most `into.size()` bytes into `into`, waiting until at least one byte or the end of
// input arrives.
ReadResult read_some(int fd, std::span<char> into);

// Writes all of `bytes`, completing short writes. Returns 0, or the error code of the write that
// failed; what came before it has been written.
int write_all(int fd, std::string_view bytes);

}
