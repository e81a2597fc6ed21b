#include "support/standard_streams.h"

#include "support/fatal_stop.h"
#include "support/os_error.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace support {

void prepare_standard_streams()
{
    // A closed standard descriptor would be taken by the next file the process opens, which
    // would then receive what was meant for that stream. /dev/null holds the place instead: read,
    // it is at its end; written, it discards.
    for (int const fd : { STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO }) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // open() takes the lowest free descriptor, which is `fd`: every one below it is open.
        if (::open("/dev/null", O_RDWR) == -1)
            fatal_stop("cannot open /dev/null in place of a closed standard stream: " + describe_os_error(errno));
    }
    if (std::signal(SIGPIPE, SIG_IGN) == SIG_ERR)
        fatal_stop("cannot ignore SIGPIPE: " + describe_os_error(errno));
}

}
