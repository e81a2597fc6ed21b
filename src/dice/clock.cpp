#include "dice/clock.h"

#include "support/fatal_stop.h"
#include "support/os_error.h"

#include <cerrno>
#include <ctime>
#include <string>
#include <thread>

namespace dice {

WallTime SystemClock::now() const
{
    timespec reading {};
    if (::clock_gettime(CLOCK_REALTIME, &reading) != 0)
        support::fatal_stop("reading the wall clock failed: " + support::describe_os_error(errno));
    return { .seconds = reading.tv_sec, .nanoseconds = reading.tv_nsec };
}

void SystemClock::pause(std::chrono::seconds duration) const
{
    // sleep_for goes on with the time left when a signal interrupts it.
    std::this_thread::sleep_for(duration);
}

}
