#include "platform/call_stack_lines.h"
#include "platform/platform.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform {

namespace {

// The listing process inherits whatever the environment gave this one: blocked signals, and
// handlers for them (a preloaded library's, say). It starts from the defaults instead, so that a
// fault ends it at once and its parent sees why.
void reset_inherited_state()
{
    sigset_t all {};
    ::sigfillset(&all);
    ::sigprocmask(SIG_UNBLOCK, &all, nullptr);
    struct sigaction default_action { };
    default_action.sa_handler = SIG_DFL;
    for (int const signal : { SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT })
        ::sigaction(signal, &default_action, nullptr);
}

// How often the wait for a listing looks whether it has ended. A listing takes a tenth of a
// second or more, so the stop ends at most a few percent later than it does.
constexpr std::chrono::milliseconds LISTING_LOOKED_AT_EVERY { 10 };

// Waits, through any signals, until the other end of `fd` (non-blocking, and never written to) is
// closed or LONGEST_LISTING has passed in real time. Neither poll nor the monotonic clock would
// do: a tool that fakes the clock fakes both, and with its clock stopped the deadline never came.
ListingEnd wait_for_hang_up(int fd)
{
    RealMoment const start = real_now();
    while (real_time_since(start) < LONGEST_LISTING) {
        char unused = 0;
        ssize_t const count = ::read(fd, &unused, 1);
        if (count == 0)
            return ListingEnd::Finished;
        if (count > 0 || (errno != EAGAIN && errno != EINTR))
            return ListingEnd::Failed;
        if (sleep_real_time(LISTING_LOOKED_AT_EVERY) != 0)
            return ListingEnd::Failed;
    }
    return ListingEnd::TookTooLong;
}

}

// Lists the call stack from a copy of this process, which the listing may use up or crash as it
// will: reading a large debug file may need more stack than a small limit allows, the debug
// information library ends the process itself when it finds no memory, and a listing may hang
// on a file system that does not answer. Whatever it meets, this process goes on to end the
// stop, with a note where the listing was cut short. The copy has the same stack to list, and
// writes its lines straight to `fd`.
ListingEnd list_call_stack(int fd, CallStackListing const& listing)
{
    // The copy holds the write end of the pipe, which closes when it ends however it ends: a
    // wait on the read end needs no signal, handler or timer, all of which the environment owns.
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return ListingEnd::Failed;
    // Ignored, SIGCHLD would leave no status to read.
    struct sigaction default_action { };
    default_action.sa_handler = SIG_DFL;
    ::sigaction(SIGCHLD, &default_action, nullptr);
    pid_t const child = ::fork();
    if (child == 0) {
        ::close(ends[0]);
        reset_inherited_state();
        ::_exit(write_call_stack_lines(fd, listing) ? 0 : 1);
    }
    ::close(ends[1]);
    if (child < 0) {
        ::close(ends[0]);
        return ListingEnd::Failed;
    }
    ListingEnd const end = wait_for_hang_up(ends[0]);
    ::close(ends[0]);
    if (end != ListingEnd::Finished) {
        // Not waited for: a copy stuck on a file system that does not answer may not die until
        // the file system does, and this process need not outlive it.
        ::kill(child, SIGKILL);
        return end;
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return ListingEnd::Failed;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ListingEnd::Finished : ListingEnd::Failed;
}

}
