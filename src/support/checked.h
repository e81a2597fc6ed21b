#pragma once

#include "support/fatal_stop.h"
#include "support/uint128.h"

namespace support {

// Game values never wrap around: an operation whose true result does not fit its type stops the
// program, naming the place of the call.

// The compiler's own checks for its integer types; PortableUInt128 brings its own.
template <typename Integer> bool add_overflow(Integer a, Integer b, Integer* sum)
{
    return __builtin_add_overflow(a, b, sum);
}

template <typename Integer> bool multiply_overflow(Integer a, Integer b, Integer* product)
{
    return __builtin_mul_overflow(a, b, product);
}

template <typename Integer> Integer checked_add(Integer a, Integer b, SourceLocation where = SourceLocation::current())
{
    Integer sum;
    if (add_overflow(a, b, &sum))
        fatal_stop({ "attempt to add with overflow" }, where);
    return sum;
}

template <typename Integer>
Integer checked_multiply(Integer a, Integer b, SourceLocation where = SourceLocation::current())
{
    Integer product;
    if (multiply_overflow(a, b, &product))
        fatal_stop({ "attempt to multiply with overflow" }, where);
    return product;
}

template <typename Integer>
Integer checked_remainder(Integer a, Integer b, SourceLocation where = SourceLocation::current())
{
    // Signed remainders have a second failure, the smallest value by -1; no game value needs them.
    static_assert(Integer(-1) > Integer(0), "checked_remainder takes unsigned operands");
    if (b == 0)
        fatal_stop({ "attempt to calculate the remainder with a divisor of zero" }, where);
    return Integer(a % b);
}

}
