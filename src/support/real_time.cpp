#include "support/real_time.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <sys/times.h>
#include <unistd.h>

namespace support {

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
    unsigned long const ticks = real_now().ticks - start.ticks;
    // The first tick may have been all but over when `start` was taken: it is not counted.
    unsigned long const whole = ticks > 0 ? ticks - 1 : 0;
    return std::chrono::milliseconds { static_cast<long long>(whole) * 1000 / ticks_per_second() };
}

int sleep_real_time(std::chrono::milliseconds duration)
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

}
