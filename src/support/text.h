#pragma once

#include <algorithm>
#include <array>
#include <charconv>
#include <concepts>
#include <cstddef>
#include <string_view>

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

// In decimal, or in another `base`; nothing where the digits would not fit.
template <std::size_t Capacity> void append(Text<Capacity>& text, std::integral auto value, int base = 10)
{
    auto const [end, error] = std::to_chars(text.bytes.data() + text.size, text.bytes.data() + Capacity, value, base);
    if (error == std::errc {})
        text.size = static_cast<std::size_t>(end - text.bytes.data());
}

}
