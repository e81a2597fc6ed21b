#include "dice/die.h"

#include "support/checked.h"
#include "support/text.h"

#include <algorithm>
#include <cstddef>

namespace dice {

namespace {

constexpr UInt128 NANOS_PER_SECOND = 1'000'000'000;

// The steps it heads cannot fail with a sane clock and a die the game uses; the cause follows it.
constexpr std::string_view EXPECTED_TO_SUCCEED = "an operation that was expected to succeed failed";

// 39 digits hold any 128-bit value.
using Decimal = support::Text<39>;

// `value` in decimal, with zeros before it to at least `width` digits.
Decimal decimal(UInt128 value, std::size_t width = 1)
{
    Decimal digits;
    // Written from the last digit back, then moved to the front.
    std::size_t first = digits.bytes.size();
    do {
        digits.bytes[--first] = static_cast<char>('0' + static_cast<int>(value % 10));
        value /= 10;
    } while (value != 0 || digits.bytes.size() - first < width);
    digits.size = digits.bytes.size() - first;
    std::copy_n(digits.bytes.data() + first, digits.size, digits.bytes.data());
    return digits;
}

}

UInt128 clock_nanos(WallTime now)
{
    if (now.seconds < 0) {
        auto const whole_seconds_before = static_cast<UInt128>(-(now.seconds + 1)) + 1;
        UInt128 const before = whole_seconds_before * NANOS_PER_SECOND - static_cast<UInt128>(now.nanoseconds);
        support::fatal_stop({ EXPECTED_TO_SUCCEED, ": the wall clock reads ", decimal(before / NANOS_PER_SECOND), ".",
            decimal(before % NANOS_PER_SECOND, 9), " s before 1970-01-01T00:00:00Z" });
    }
    return support::checked_add(support::checked_multiply(static_cast<UInt128>(now.seconds), NANOS_PER_SECOND),
        static_cast<UInt128>(now.nanoseconds));
}

void stop_on_stopped_clock(WallTime reading)
{
    UInt128 const nanos = clock_nanos(reading);
    support::fatal_stop({ "the wall clock stands still at ", decimal(nanos / NANOS_PER_SECOND), ".",
        decimal(nanos % NANOS_PER_SECOND, 9), " s after 1970-01-01T00:00:00Z, where the die shows no face" });
}

std::int8_t die_face(UInt128 clock_nanos, UInt128 modulus)
{
    UInt128 const state = support::checked_add(support::checked_multiply(clock_nanos, LCG_MULTIPLIER), LCG_INCREMENT);
    UInt128 const face = support::checked_remainder(support::checked_remainder(state, LCG_MODULUS), modulus);
    if (face > 127)
        support::fatal_stop(
            { EXPECTED_TO_SUCCEED, ": the die value ", decimal(face), " does not fit in a signed 8-bit integer" });
    return static_cast<std::int8_t>(face);
}

}
