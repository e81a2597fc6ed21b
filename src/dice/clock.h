#pragma once

#include "platform/platform.h"

#include <chrono>
#include <cstdint>

namespace dice {

// A reading of the wall clock as the system gives it: whole seconds since 1970-01-01T00:00:00 UTC
// (negative before it) and the nanoseconds within that second.
using platform::WallTime;

// The real clock and the real pause. The game takes its clock as a parameter, so tests give it
// readings of their choosing and skip the wait.
struct SystemClock {
    // The most precise real-time clock the system has.
    WallTime now() const;
    // Real time as it passes, which no tool that fakes the clock reaches (see platform/platform.h).
    platform::RealMoment real_now() const { return platform::real_now(); }
    std::chrono::milliseconds real_time_since(platform::RealMoment start) const
    {
        return platform::real_time_since(start);
    }
    // Blocks the thread for `duration`, neither shorter nor longer however often a signal
    // interrupts the wait: on the monotonic clock, or in real time where a tool that fakes the
    // clock cannot wait on it (see platform::pause).
    void pause(std::chrono::seconds duration) const;
};

}
