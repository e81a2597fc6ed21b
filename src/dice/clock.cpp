#include "dice/clock.h"

#include "support/fatal_stop.h"
#include "support/os_error.h"

#include <cerrno>
#include <ctime>
#include <string>
#include <thread>

namespace dice {

// The build asks for 64-bit time on every target (see CMakeLists.txt); a 32-bit time_t would make
// every reading after 2038-01-19 a fatal stop.
static_assert(sizeof(std::time_t) == 8, "time_t must be 64 bits, so that the clock reads past 2038");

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
