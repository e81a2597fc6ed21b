#include "dice/clock.h"

#include "support/fatal_stop.h"
#include "support/os_error.h"

namespace dice {

WallTime SystemClock::now() const
{
    auto const [time, error] = platform::read_wall_clock();
    if (error != 0)
        support::fatal_stop({ "reading the wall clock failed: ", support::describe_os_error(error) });
    return time;
}

void SystemClock::pause(std::chrono::seconds duration) const
{
    if (auto const [doing, error] = platform::pause(duration); error != 0)
        support::fatal_stop({ doing, ": ", support::describe_os_error(error) });
}

}
