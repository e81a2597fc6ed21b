#pragma once

#include <algorithm>
#include <array>
#include <concepts>
#include <cstddef>
#include <string_view>
#include <type_traits>

namespace support {

// Text of up to `Capacity` bytes, made in place. The game's lines and the failure reports are put
// together from literals and a few numbers, and so ask for no memory (a report may be about the
// memory that ran out) and need nothing of the C++ runtime. Each user's capacity holds the
// longest text it makes.
template <std::size_t Capacity> struct Text {
    std::array<char, Capacity> bytes {};
    std::size_t size = 0;

    operator std::string_view() const { return { bytes.data(), size }; }
};

// What would not fit is left off.
template <std::size_t Capacity> void append(Text<Capacity>& text, std::string_view piece)
{
    std::size_t const taken = std::min(piece.size(), Capacity - text.size);
    std::copy_n(piece.data(), taken, text.bytes.data() + text.size);
    text.size += taken;
}

// In decimal, or in another `base` up to 16; nothing where the digits would not fit. The digits are
// made here rather than by std::to_chars, which libc++ 14 keeps in its shared library for decimal,
// and the program loads no C++ library.
template <std::size_t Capacity> void append(Text<Capacity>& text, std::integral auto value, int base = 10)
{
    using Unsigned = std::make_unsigned_t<decltype(value)>;
    // The magnitude of a negative value, in the unsigned type's wrap-around.
    auto left = static_cast<Unsigned>(value);
    if (value < 0)
        left = static_cast<Unsigned>(Unsigned {} - left);
    auto const radix = static_cast<Unsigned>(base);
    // A sign and 64 binary digits hold any 64-bit value in any base.
    std::array<char, 65> digits {};
    std::size_t first = digits.size();
    do {
        digits[--first] = "0123456789abcdef"[left % radix];
        left = static_cast<Unsigned>(left / radix);
    } while (left != 0);
    if (value < 0)
        digits[--first] = '-';
    std::size_t const count = digits.size() - first;
    if (count > Capacity - text.size)
        return;
    std::copy_n(digits.data() + first, count, text.bytes.data() + text.size);
    text.size += count;
}

}
