#pragma once

#include <cerrno>
#include <cstddef>
#include <poll.h>
#include <span>
#include <string_view>
#include <unistd.h>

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

// Returns 0 once `fd` is ready for `events` (or has hung up, which the next read or write
// reports), or the error code of poll(2); EAGAIN for a file or a block device, which poll calls
// ready whatever its reads and writes answer.
int wait_until_ready(int fd, short events);

// What write_all returns for a write that took none of the bytes and gave no error code: a device
// or a user-space file system may do so, and trying again would only spin.
inline constexpr int WRITE_TOOK_NOTHING = -1;

// Writes all of `bytes`, completing short writes. Returns 0, the error code of the write that
// failed, or WRITE_TOOK_NOTHING; what came before it has been written.
//
// Inline, so that the write is made from the caller's own frame: on machines that clear the
// processor's return predictions on the way back from the kernel, every function returned from
// after a system call costs a misprediction, and a menu answer is a system call.
inline int write_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t const written = ::write(fd, bytes.data(), bytes.size());
        if (written == 0)
            return WRITE_TOOK_NOTHING;
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN)
            return errno;
        if (int const error = wait_until_ready(fd, POLLOUT); error != 0)
            return error;
    }
    return 0;
}

}
