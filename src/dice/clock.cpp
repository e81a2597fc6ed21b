#include "dice/clock.h"

#include "support/fatal_stop.h"
#include "support/os_error.h"
#include "support/real_time.h"

#include <cerrno>
#include <ctime>

namespace dice {

// The build asks for 64-bit time on every target (see CMakeLists.txt); a 32-bit time_t would make
// every reading after 2038-01-19 a fatal stop.
static_assert(sizeof(std::time_t) == 8, "time_t must be 64 bits, so that the clock reads past 2038");

WallTime SystemClock::now() const
{
    timespec reading {};
    if (::clock_gettime(CLOCK_REALTIME, &reading) != 0)
        support::fatal_stop({ "reading the wall clock failed: ", support::describe_os_error(errno) });
    return { .seconds = reading.tv_sec, .nanoseconds = reading.tv_nsec };
}

void SystemClock::pause(std::chrono::seconds duration) const
{
    // Sleeping to a deadline, where a signal that interrupts the sleep costs nothing: sleeping
    // again for the time left loses a little to each, and a storm of them would stretch the pause
    // many times over. The monotonic clock, unlike the wall clock, is not set back meanwhile.
    timespec deadline {};
    if (::clock_gettime(CLOCK_MONOTONIC, &deadline) != 0)
        support::fatal_stop({ "reading the monotonic clock failed: ", support::describe_os_error(errno) });
    deadline.tv_sec += static_cast<decltype(deadline.tv_sec)>(duration.count());
    int error = 0;
    do {
        error = ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr);
    } while (error == EINTR);
    if (error == EINVAL) {
        // The deadline is valid, so this comes from a library that fakes the clock (faketime,
        // when its clock stands still) and cannot map a deadline on it to the real clock; its
        // relative sleeps fail the same way. Real time, which it does not fake, still passes.
        error = support::sleep_real_time(duration);
    }
    // A pause that cannot be made is a failure, never a silent early end.
    if (error != 0)
        support::fatal_stop({ "pausing failed: ", support::describe_os_error(error) });
}

}
