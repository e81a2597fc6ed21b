#pragma once

#include "dice/clock.h"
#include "support/fatal_stop.h"
#include "support/uint128.h"

#include <chrono>
#include <cstdint>

namespace dice {

// The compiler's own type where it has one, two 64-bit halves elsewhere.
using support::UInt128;

// One step of the linear congruential generator of the C standard's example rand().
inline constexpr UInt128 LCG_MULTIPLIER = 1103515245;
inline constexpr UInt128 LCG_INCREMENT = 12345;
inline constexpr UInt128 LCG_MODULUS = UInt128 { 1 } << 31; // 2^31

// Nanoseconds since 1970-01-01T00:00:00 UTC. Stops the program when the clock reads earlier,
// saying by how much.
UInt128 clock_nanos(WallTime now);

// The face that a clock value gives a die of faces 1 to `modulus` - 1, or 0 when that value
// gives none. Stops the program on a `modulus` of 0 and on a face above 127.
std::int8_t die_face(UInt128 clock_nanos, UInt128 modulus);

// How long the clock may read the same before a throw gives up on it moving on.
inline constexpr std::chrono::milliseconds LONGEST_STILL_CLOCK { 1000 };

// Stops the program, saying that the clock stands still at `reading`.
[[noreturn]] void stop_on_stopped_clock(WallTime reading);

// Throws a die of faces 1 to `modulus` - 1, derived afresh from each reading of `clock`: there is
// no stored generator. Stops the program on a `modulus` of 0 or 1, or above 128, and when the
// clock stands still at a reading that gives no face. Besides `now()`, `clock` tells real time
// as it passes: `real_now()` and `real_time_since(moment)`.
template <typename Clock> std::int8_t roll_die(Clock& clock, UInt128 modulus)
{
    if (modulus == 1)
        support::fatal_stop({ "a die of modulus 1 has no faces: every throw would be 0 and be thrown again forever" });
    // A 0 is rejected rather than shifted into range, and the clock read again: a reading within
    // the same tick gives the same 0, so the loop lasts until the clock moves on. A clock that
    // never moves (one that a tool stopped) would keep it spinning for ever; a real clock's tick
    // is far shorter than LONGEST_STILL_CLOCK, so a clock still that long has stopped.
    WallTime still_at {};
    // Read only once a throw gives no face, so that a throw that gives one costs no system call.
    decltype(clock.real_now()) still_since {};
    bool still = false;
    while (true) {
        WallTime const reading = clock.now();
        if (auto const face = die_face(clock_nanos(reading), modulus); face != 0)
            return face;
        if (!still || reading.seconds != still_at.seconds || reading.nanoseconds != still_at.nanoseconds) {
            still_at = reading;
            still_since = clock.real_now();
            still = true;
        } else if (clock.real_time_since(still_since) > LONGEST_STILL_CLOCK) {
            stop_on_stopped_clock(reading);
        }
    }
}

}
