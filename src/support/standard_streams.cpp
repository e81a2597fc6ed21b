#include "support/standard_streams.h"

#include "support/fatal_stop.h"
#include "support/os_error.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace support {

namespace {

// Puts in place of the closed descriptor `fd` (the lowest one free: every one below it is open)
// one that reads as an empty stream and discards what is written to it, or returns the error
// code. /dev/null is that, where there is one; a bare chroot or a small container may have
// none, or one that cannot be opened for writing, and a game needs no /dev/null to be played.
// The read end of a pipe whose write end is closed serves there: read, it is at its end;
// written, it fails with EBADF, which the writer takes for a stream that is not there.
int hold_place(int fd)
{
    // Only a device: a regular file in place of /dev/null (a container's, say) would receive
    // what is written to the closed stream.
    if (::open("/dev/null", O_RDWR) == fd) {
        struct stat status { };
        if (::fstat(fd, &status) == 0 && S_ISCHR(status.st_mode))
            return 0;
        ::close(fd);
    }
    int ends[2];
    if (::pipe(ends) != 0)
        return errno;
    // pipe() too takes the lowest free descriptors, the read end first: `fd`.
    ::close(ends[1]);
    return 0;
}

}

void prepare_standard_streams()
{
    // A closed standard descriptor would be taken by the next file the process opens, which
    // would then receive what was meant for that stream. A placeholder holds it instead.
    for (int const fd : { STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO }) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        if (int const error = hold_place(fd); error != 0)
            fatal_stop({ "cannot hold the place of a closed standard stream: ", describe_os_error(error) });
    }
    // A reader that goes away, or a file that reaches its size limit, would end the process with
    // a signal and no word; ignored, the write fails instead, and the failure is reported.
    for (auto const& [signal, name] : { std::pair { SIGPIPE, "SIGPIPE" }, std::pair { SIGXFSZ, "SIGXFSZ" } }) {
        if (std::signal(signal, SIG_IGN) == SIG_ERR)
            fatal_stop({ "cannot ignore ", name, ": ", describe_os_error(errno) });
    }
}

}
