#pragma once

#include "platform/platform.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

// What the listings of every system share: each system finds and names the frames its own way,
// then writes them as these lines.
namespace platform {

constexpr std::size_t MOST_FRAMES_LISTED = 64;

// A line of the listing, gathered in place and written whole once it ends, so that a listing cut
// short by a crash leaves no half line. The listing may run when the process has no memory left.
// Standard error may be closed or full; the listing goes on either way.
struct ListingLine {
    int fd = -1;
    std::array<char, 1024> bytes {};
    std::size_t size = 0;
};

inline void write_waiting(ListingLine& line)
{
    write_all(line.fd, std::string_view(line.bytes.data(), line.size));
    line.size = 0;
}

// Text longer than the line holds (a template's name, say) is written at once, after what waits.
inline void add(ListingLine& line, std::string_view text)
{
    if (text.size() > line.bytes.size() - line.size) {
        write_waiting(line);
        write_all(line.fd, text);
        return;
    }
    text.copy(line.bytes.data() + line.size, text.size());
    line.size += text.size();
}

// By hand, since libc++ 14 keeps its decimal std::to_chars in its shared library, which the program
// does not load.
inline void add(ListingLine& line, std::uint64_t value, int base = 10)
{
    // 64 binary digits hold any 64-bit value in any base up to 16.
    std::array<char, 64> digits {};
    std::size_t first = digits.size();
    auto const radix = static_cast<std::uint64_t>(base);
    do {
        digits[--first] = "0123456789abcdef"[value % radix];
        value /= radix;
    } while (value != 0);
    add(line, std::string_view(digits.data() + first, digits.size() - first));
}

// Source paths read as the project names them ("src/dice/die.cpp"), whatever prefix the build
// gave them.
inline void add_source_path(ListingLine& line, std::string_view path, CallStackListing const& listing)
{
    if (!listing.source_prefix.empty() && path.starts_with(listing.source_prefix))
        path.remove_prefix(listing.source_prefix.size());
    add(line, path);
}

inline constexpr std::string_view LISTING_HEADING = "call stack, innermost first:\n";

// Writes the frames of the calling thread, found and named by this system's means, with
// LISTING_HEADING first. Returns false, having written nothing, where no frame was found.
bool write_call_stack_lines(int fd, CallStackListing const& listing);

}
