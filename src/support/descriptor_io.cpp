#include "support/descriptor_io.h"

#include <cerrno>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace support {

int wait_until_ready(int fd, short events)
{
    // poll(2) calls a file always ready, so a file whose read or write answers EAGAIN (as a
    // user-space file system's may) would be tried again at once, for ever: no wait can make it
    // ready, and its EAGAIN is its answer.
    struct stat status { };
    if (::fstat(fd, &status) == 0 && (S_ISREG(status.st_mode) || S_ISBLK(status.st_mode)))
        return EAGAIN;
    pollfd watched { .fd = fd, .events = events, .revents = 0 };
    while (::poll(&watched, 1, -1) < 0) {
        if (errno != EINTR)
            return errno;
    }
    return 0;
}

ReadResult read_some(int fd, std::span<char> into)
{
    while (true) {
        ssize_t const count = ::read(fd, into.data(), into.size());
        if (count >= 0)
            return { .count = static_cast<std::size_t>(count), .error = 0 };
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN)
            return { .count = 0, .error = errno };
        if (int const error = wait_until_ready(fd, POLLIN); error != 0)
            return { .count = 0, .error = error };
    }
}

}
