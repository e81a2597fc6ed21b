#include "platform/call_stack_lines.h"
#include "platform/platform.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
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

// Waits, through any signals, until the other end of `fd` is closed or the monotonic clock reaches
// `deadline`; an interrupted wait goes on for what is left until the deadline, so a storm of
// signals can neither cut it short nor stretch it.
ListingEnd wait_for_hang_up(int fd, timespec deadline)
{
    while (true) {
        timespec now {};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        long long const left_ms
            = (deadline.tv_sec - now.tv_sec) * 1000LL + (deadline.tv_nsec - now.tv_nsec) / 1'000'000;
        if (left_ms <= 0)
            return ListingEnd::TookTooLong;
        pollfd watched { .fd = fd, .events = POLLIN, .revents = 0 };
        int const ready = ::poll(&watched, 1, static_cast<int>(left_ms));
        if (ready > 0)
            return ListingEnd::Finished;
        if (ready < 0 && errno != EINTR)
            return ListingEnd::Failed;
    }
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
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return ListingEnd::Failed;
    // Ignored, SIGCHLD would leave no status to read.
    struct sigaction default_action { };
    default_action.sa_handler = SIG_DFL;
    ::sigaction(SIGCHLD, &default_action, nullptr);
    timespec deadline {};
    ::clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += static_cast<decltype(deadline.tv_sec)>(LONGEST_LISTING.count());
    pid_t const child = ::fork();
    if (child == 0) {
        ::close(ends[0]);
        reset_inherited_state();
        write_call_stack_lines(fd, listing);
        ::_exit(0);
    }
    ::close(ends[1]);
    if (child < 0) {
        ::close(ends[0]);
        return ListingEnd::Failed;
    }
    ListingEnd const end = wait_for_hang_up(ends[0], deadline);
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
