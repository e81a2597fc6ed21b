/*
 * Turns a wall-clock reading into a die face: seconds and nanoseconds become one 128-bit count, a
 * single generator step mixes it, and two remainders bring it into range. Nothing is kept between
 * calls, so equal readings give equal faces.
 */
#include "dice/die.h"

#include "support/checked.h"

#include <string>

namespace dice {

namespace {

constexpr UInt128 NANOS_PER_SECOND = 1'000'000'000;

// The steps it heads cannot fail with a sane clock and a die the game uses; the cause follows it.
constexpr std::string_view EXPECTED_TO_SUCCEED = "an operation that was expected to succeed failed";

std::string decimal(UInt128 value)
{
    std::string digits;
    do {
        // The lowest digit comes out first, so each goes in front; a value of 0 still yields "0".
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
        value /= 10;
    } while (value != 0);
    return digits;
}

}

UInt128 clock_nanos(WallTime now)
{
    if (now.seconds < 0) {
        // Adding 1 before negating keeps the smallest 64-bit value from overflowing.
        auto const whole_seconds_before = static_cast<UInt128>(-(now.seconds + 1)) + 1;
        // Nanoseconds count forward, so they shorten the distance: -2 s and 999,999,999 ns give
        // 1.000000001 s.
        UInt128 const before = whole_seconds_before * NANOS_PER_SECOND - static_cast<UInt128>(now.nanoseconds);
        std::string nanos = decimal(before % NANOS_PER_SECOND);
        nanos.insert(0, 9 - nanos.size(), '0');
        support::fatal_stop(std::string(EXPECTED_TO_SUCCEED) + ": the wall clock reads "
            + decimal(before / NANOS_PER_SECOND) + "." + nanos + " s before 1970-01-01T00:00:00Z");
    }
    return support::checked_add(support::checked_multiply(static_cast<UInt128>(now.seconds), NANOS_PER_SECOND),
        static_cast<UInt128>(now.nanoseconds));
}

std::int8_t die_face(UInt128 clock_nanos, UInt128 modulus)
{
    UInt128 const state = support::checked_add(support::checked_multiply(clock_nanos, LCG_MULTIPLIER), LCG_INCREMENT);
    // Clock value 1 with modulus 7: the state 1103527590 is below 2^31, and its remainder by 7 is
    // face 4.
    UInt128 const face = support::checked_remainder(support::checked_remainder(state, LCG_MODULUS), modulus);
    if (face > 127)
        support::fatal_stop(std::string(EXPECTED_TO_SUCCEED) + ": the die value " + decimal(face)
            + " does not fit in a signed 8-bit integer");
    return static_cast<std::int8_t>(face);
}

}
