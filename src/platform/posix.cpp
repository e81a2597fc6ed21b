#include "platform/platform.h"

#include "platform/error_message.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/times.h>
#include <unistd.h>
#include <utility>

namespace platform {

namespace {

// Puts in place of the closed descriptor `fd` (the lowest one free: every one below it is open)
// one that reads as an empty stream and discards what is written to it, or returns the error
// code. /dev/null is that, where there is one; a bare chroot or a small container may have
// none, or one that cannot be opened for writing, and a game needs no /dev/null to be played.
// The read end of a pipe whose write end is closed serves there: read, it is at its end;
// written, it fails with EBADF, which the writer takes for a stream that is not there.
ErrorCode hold_place(int fd)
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

// Returns 0 once `fd` is ready for `events` (or has hung up, which the next read or write
// reports), or the error code of poll(2); EAGAIN for a file or a block device, which poll calls
// ready whatever its reads and writes answer.
ErrorCode wait_until_ready(int fd, short events)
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

}

Failure prepare_standard_streams()
{
    // A closed standard descriptor would be taken by the next file the process opens, which
    // would then receive what was meant for that stream. A placeholder holds it instead.
    for (int const fd : { STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO }) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        if (ErrorCode const error = hold_place(fd); error != 0)
            return { "cannot hold the place of a closed standard stream", error };
    }
    // A reader that goes away, or a file that reaches its size limit, would end the process with
    // a signal and no word; ignored, the write fails instead, and the failure is reported.
    for (auto const& [signal, doing] :
        { std::pair { SIGPIPE, "cannot ignore SIGPIPE" }, std::pair { SIGXFSZ, "cannot ignore SIGXFSZ" } }) {
        if (std::signal(signal, SIG_IGN) == SIG_ERR)
            return { doing, errno };
    }
    return {};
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
        if (ErrorCode const error = wait_until_ready(fd, POLLIN); error != 0)
            return { .count = 0, .error = error };
    }
}

ErrorCode write_all(int fd, std::string_view bytes)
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
        if (ErrorCode const error = wait_until_ready(fd, POLLOUT); error != 0)
            return error;
    }
    return 0;
}

ErrorCode close_stream(int fd)
{
    return ::close(fd) == 0 ? 0 : errno;
}

bool is_missing_stream(ErrorCode error)
{
    return error == EBADF;
}

// The build asks for 64-bit time on every target (see CMakeLists.txt); a 32-bit time_t would make
// every reading after 2038-01-19 a fatal stop.
static_assert(sizeof(std::time_t) == 8, "time_t must be 64 bits, so that the clock reads past 2038");

WallClockReading read_wall_clock()
{
    timespec reading {};
    if (::clock_gettime(CLOCK_REALTIME, &reading) != 0)
        return { .time = {}, .error = errno };
    return { .time = { .seconds = reading.tv_sec, .nanoseconds = reading.tv_nsec }, .error = 0 };
}

Failure pause(std::chrono::seconds duration)
{
    // Sleeping to a deadline, where a signal that interrupts the sleep costs nothing: sleeping
    // again for the time left loses a little to each, and a storm of them would stretch the pause
    // many times over. The monotonic clock, unlike the wall clock, is not set back meanwhile.
    timespec deadline {};
    if (::clock_gettime(CLOCK_MONOTONIC, &deadline) != 0)
        return { "reading the monotonic clock failed", errno };
    deadline.tv_sec += static_cast<decltype(deadline.tv_sec)>(duration.count());
    int error = 0;
    do {
        error = ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr);
    } while (error == EINTR);
    if (error == EINVAL) {
        // The deadline is valid, so this comes from a library that fakes the clock (faketime,
        // when its clock stands still) and cannot map a deadline on it to the real clock; its
        // relative sleeps fail the same way. Real time, which it does not fake, still passes.
        error = sleep_real_time(duration);
    }
    if (error != 0)
        return { "pausing failed", error };
    return {};
}

namespace {

long ticks_per_second()
{
    long const ticks = ::sysconf(_SC_CLK_TCK);
    return ticks > 0 ? ticks : 100;
}

}

RealMoment real_now()
{
    tms unused {};
    // Unsigned, so that a count that wraps around still gives differences.
    return { .ticks = static_cast<unsigned long>(::times(&unused)) };
}

std::chrono::milliseconds real_time_since(RealMoment start)
{
    auto const ticks = static_cast<unsigned long>(real_now().ticks - start.ticks);
    // The first tick may have been all but over when `start` was taken: it is not counted.
    unsigned long const whole = ticks > 0 ? ticks - 1 : 0;
    return std::chrono::milliseconds { static_cast<long long>(whole) * 1000 / ticks_per_second() };
}

ErrorCode sleep_real_time(std::chrono::milliseconds duration)
{
    RealMoment const start = real_now();
    // Waiting for no signal at all is a sleep that only a signal with a handler interrupts.
    sigset_t none {};
    ::sigemptyset(&none);
    while (true) {
        std::chrono::milliseconds const left = duration - real_time_since(start);
        if (left <= std::chrono::milliseconds::zero())
            return 0;
        // A wait that ends before the tick count shows it over goes round again for what is left.
        timespec const timeout { .tv_sec = static_cast<std::time_t>(left.count() / 1000),
            .tv_nsec = static_cast<long>(left.count() % 1000) * 1'000'000 };
        if (::sigtimedwait(&none, nullptr, &timeout) < 0 && errno != EAGAIN && errno != EINTR)
            return errno;
    }
}

ErrorDescription describe_error(ErrorCode error)
{
    ErrorDescription description;
    std::string_view const message = strerror_r_message(
        ::strerror_r(error, description.bytes.data(), description.bytes.size()), description.bytes.data());
    // The GNU form may have returned a static string; the POSIX form filled the buffer already.
    description.size = std::min(message.size(), description.bytes.size());
    std::memmove(description.bytes.data(), message.data(), description.size);
    return description;
}

std::string_view error_kind(ErrorCode error)
{
    switch (error) {
    case ENOENT:
        return "entity not found";
    case EACCES:
    case EPERM:
        return "permission denied";
    case EISDIR:
        return "is a directory";
    case ENOTDIR:
        return "not a directory";
    case EAGAIN:
        return "operation would block";
    case EINTR:
        return "operation interrupted";
    case EPIPE:
        return "broken pipe";
    case ENOSPC:
        return "no storage space";
    case EINVAL:
        return "invalid input parameter";
    case ENOMEM:
        return "out of memory";
    case ECONNRESET:
        return "connection reset";
    case ETIMEDOUT:
        return "timed out";
    case EIO:
        return "input/output error";
    default:
        return "uncategorized error";
    }
}

void end_process(int status)
{
    std::_Exit(status);
}

}
