#pragma once

#include <chrono>

namespace support {

// Real time as it passes, for the waits that must end however the clocks are faked. A library that
// fakes the time (faketime) fakes clock_gettime on every clock, the monotonic ones too, and scales
// the timeouts of poll, ppoll, select, nanosleep and clock_nanosleep by its rate: with its clock
// stopped, a deadline on any of them never comes. The tick count of times(2) and the timeout of
// sigtimedwait(2) reach the kernel as they are.

// A moment of real time, counted from an arbitrary start.
struct RealMoment {
    unsigned long ticks = 0;
};

RealMoment real_now();

// Real time since `start`, to within a tick of the system's tick count (10 ms where it has 100
// a second), never more than has passed.
std::chrono::milliseconds real_time_since(RealMoment start);

// Blocks the thread for at least `duration` of real time, through any signals. Returns 0, or the
// error code of the wait that failed.
int sleep_real_time(std::chrono::milliseconds duration);

}
