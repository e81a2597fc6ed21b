#pragma once

#include <compare>
#include <concepts>
#include <cstdint>

namespace support {

// An unsigned 128-bit integer held as two 64-bit halves, for compilers that have no such type
// (those of 32-bit targets). It wraps around and converts like the built-in unsigned types, so the
// same code and the same tests serve both. Division by zero is the caller's to prevent, as with
// built-in types.
struct PortableUInt128 {
    std::uint64_t high = 0;
    std::uint64_t low = 0;

    constexpr PortableUInt128() = default;
    // Implicit and sign-extending, as an integer converts to a built-in unsigned type.
    template <std::integral Integer>
    // cppcheck-suppress noExplicitConstructor
    constexpr PortableUInt128(Integer value)
        : high(value < 0 ? ~std::uint64_t { 0 } : 0)
        , low(static_cast<std::uint64_t>(value))
    {
    }
    static constexpr PortableUInt128 from_halves(std::uint64_t high, std::uint64_t low)
    {
        PortableUInt128 value;
        value.high = high;
        value.low = low;
        return value;
    }

    // Keeps the low bits, as a built-in narrowing conversion does.
    template <std::integral Integer> explicit constexpr operator Integer() const { return static_cast<Integer>(low); }

    friend constexpr bool operator==(PortableUInt128, PortableUInt128) = default;
    friend constexpr std::strong_ordering operator<=>(PortableUInt128 a, PortableUInt128 b)
    {
        return a.high != b.high ? a.high <=> b.high : a.low <=> b.low;
    }

    friend constexpr PortableUInt128 operator~(PortableUInt128 a) { return from_halves(~a.high, ~a.low); }
    friend constexpr PortableUInt128 operator&(PortableUInt128 a, PortableUInt128 b)
    {
        return from_halves(a.high & b.high, a.low & b.low);
    }
    friend constexpr PortableUInt128 operator|(PortableUInt128 a, PortableUInt128 b)
    {
        return from_halves(a.high | b.high, a.low | b.low);
    }
    // A shift by 128 or more is undefined, as for built-in types.
    friend constexpr PortableUInt128 operator<<(PortableUInt128 a, int bits)
    {
        if (bits == 0)
            return a;
        if (bits >= 64)
            return from_halves(a.low << (bits - 64), 0);
        return from_halves((a.high << bits) | (a.low >> (64 - bits)), a.low << bits);
    }
    friend constexpr PortableUInt128 operator>>(PortableUInt128 a, int bits)
    {
        if (bits == 0)
            return a;
        if (bits >= 64)
            return from_halves(0, a.high >> (bits - 64));
        return from_halves(a.high >> bits, (a.low >> bits) | (a.high << (64 - bits)));
    }

    friend constexpr PortableUInt128 operator+(PortableUInt128 a, PortableUInt128 b)
    {
        std::uint64_t const sum_low = a.low + b.low;
        return from_halves(a.high + b.high + (sum_low < a.low ? 1 : 0), sum_low);
    }
    friend constexpr PortableUInt128 operator-(PortableUInt128 a, PortableUInt128 b)
    {
        return from_halves(a.high - b.high - (a.low < b.low ? 1 : 0), a.low - b.low);
    }
    friend constexpr PortableUInt128 operator*(PortableUInt128 a, PortableUInt128 b)
    {
        PortableUInt128 product = multiply_halves(a.low, b.low);
        product.high += a.high * b.low + a.low * b.high;
        return product;
    }

    constexpr PortableUInt128& operator+=(PortableUInt128 b) { return *this = *this + b; }
    constexpr PortableUInt128& operator/=(PortableUInt128 b);

    // The whole product of two halves, from four products of 32-bit quarters that each fit 64 bits.
    static constexpr PortableUInt128 multiply_halves(std::uint64_t a, std::uint64_t b)
    {
        constexpr std::uint64_t QUARTER = 0xffff'ffff;
        std::uint64_t const low_by_low = (a & QUARTER) * (b & QUARTER);
        std::uint64_t const low_by_high = (a & QUARTER) * (b >> 32);
        std::uint64_t const high_by_low = (a >> 32) * (b & QUARTER);
        std::uint64_t const high_by_high = (a >> 32) * (b >> 32);
        // At most three times 2^32 - 1: no carry is lost.
        std::uint64_t const middle = (low_by_low >> 32) + (low_by_high & QUARTER) + (high_by_low & QUARTER);
        return from_halves(high_by_high + (low_by_high >> 32) + (high_by_low >> 32) + (middle >> 32),
            (middle << 32) | (low_by_low & QUARTER));
    }
};

struct PortableUInt128Division {
    PortableUInt128 quotient;
    PortableUInt128 remainder;
};

// REQUIRES: divisor != 0
constexpr PortableUInt128Division divide(PortableUInt128 dividend, PortableUInt128 divisor)
{
    if (dividend.high == 0 && divisor.high == 0)
        return { dividend.low / divisor.low, dividend.low % divisor.low };
    // A divisor of 32 bits, such as every one the die and the decimal digits use, divides 32 bits at a
    // time: the remainder so far, shifted past the next 32 bits, still fits 64.
    if (divisor.high == 0 && divisor.low >> 32 == 0) {
        PortableUInt128Division result;
        std::uint64_t remainder = 0;
        for (int shift = 96; shift >= 0; shift -= 32) {
            std::uint64_t const part = (remainder << 32) | ((dividend >> shift).low & 0xffff'ffff);
            result.quotient = result.quotient | (PortableUInt128(part / divisor.low) << shift);
            remainder = part % divisor.low;
        }
        result.remainder = remainder;
        return result;
    }
    // Otherwise a bit at a time. The remainder never loses its top bit to the shift: before it, the
    // remainder is at most the dividend's bits above the current one.
    PortableUInt128Division result;
    for (int bit = 127; bit >= 0; --bit) {
        result.remainder = (result.remainder << 1) | ((dividend >> bit) & 1);
        if (result.remainder >= divisor) {
            result.remainder = result.remainder - divisor;
            result.quotient = result.quotient | (PortableUInt128(1) << bit);
        }
    }
    return result;
}

// True when the true result does not fit; the result is then wrapped around.
inline bool add_overflow(PortableUInt128 a, PortableUInt128 b, PortableUInt128* sum)
{
    *sum = a + b;
    return *sum < a;
}
inline bool multiply_overflow(PortableUInt128 a, PortableUInt128 b, PortableUInt128* product)
{
    // a * b = a.low * b.low + 2^64 (a.high * b.low + a.low * b.high) + 2^128 a.high * b.high, and
    // no term is negative, so a term or a carry that does not fit means the product does not.
    *product = PortableUInt128::multiply_halves(a.low, b.low);
    std::uint64_t high_by_low = 0;
    std::uint64_t low_by_high = 0;
    bool overflow = a.high != 0 && b.high != 0;
    overflow |= __builtin_mul_overflow(a.high, b.low, &high_by_low);
    overflow |= __builtin_mul_overflow(a.low, b.high, &low_by_high);
    overflow |= __builtin_add_overflow(product->high, high_by_low, &product->high);
    overflow |= __builtin_add_overflow(product->high, low_by_high, &product->high);
    return overflow;
}

constexpr PortableUInt128 operator/(PortableUInt128 a, PortableUInt128 b)
{
    return divide(a, b).quotient;
}
constexpr PortableUInt128 operator%(PortableUInt128 a, PortableUInt128 b)
{
    return divide(a, b).remainder;
}
constexpr PortableUInt128& PortableUInt128::operator/=(PortableUInt128 b)
{
    return *this = *this / b;
}

#if defined(__SIZEOF_INT128__)
__extension__ using NativeUInt128 = unsigned __int128;
#endif
// DICE_PORTABLE builds the body of targets without the type on a machine with it.
#if defined(__SIZEOF_INT128__) && !defined(DICE_PORTABLE)
using UInt128 = NativeUInt128;
#else
using UInt128 = PortableUInt128;
#endif

}
