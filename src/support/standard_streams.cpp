#include "support/standard_streams.h"

#include "support/fatal_stop.h"
#include "support/os_error.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <utility>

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
    // A reader that goes away, or a file that reaches its size limit, would end the process with
    // a signal and no word; ignored, the write fails instead, and the failure is reported.
    for (auto const& [signal, name] : { std::pair { SIGPIPE, "SIGPIPE" }, std::pair { SIGXFSZ, "SIGXFSZ" } }) {
        if (std::signal(signal, SIG_IGN) == SIG_ERR)
            fatal_stop("cannot ignore " + std::string(name) + ": " + describe_os_error(errno));
    }
}

}
