#include "console/read_command.h"

#include "support/descriptor_io.h"
#include "support/fatal_stop.h"
#include "support/os_error.h"

#include <bit>
#include <cstring>
#include <span>
#include <string>
#if defined(__SSE2__) && !defined(DICE_PORTABLE)
#include <emmintrin.h>
#endif

namespace console {

namespace {

// Every report of invalid UTF-8 names this one place, however the reads split the line.
[[noreturn, gnu::cold]] void stop_on_invalid_utf8(std::string_view failure_message)
{
    support::fatal_stop(std::string(failure_message) + ": invalid data: stream did not contain valid UTF-8");
}

// Sixteen bytes as bits, byte i at bit i: the line feeds, and the bytes outside ASCII.
struct StepBits {
    unsigned line_feeds = 0;
    unsigned outside_ascii = 0;
};

StepBits read_step(char const* bytes)
{
#if defined(__SSE2__) && !defined(DICE_PORTABLE)
    __m128i const step = _mm_loadu_si128(reinterpret_cast<__m128i const*>(bytes));
    return { .line_feeds = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(step, _mm_set1_epi8('\n')))),
        .outside_ascii = static_cast<unsigned>(_mm_movemask_epi8(step)) };
#else
    // Eight bytes at a time as one 64-bit word, read in little-endian order on every machine so
    // that byte i is lane i. A lane's high bit, moved down to the bottom of the lane, is
    // multiplied up to bit 56 + i, and no two of the products meet or carry.
    constexpr std::uint64_t HIGH_BITS = 0x8080'8080'8080'8080;
    constexpr std::uint64_t LOW_BITS = 0x0101'0101'0101'0101;
    auto const gather = [](std::uint64_t high_bits) {
        return static_cast<unsigned>(((high_bits >> 7) * 0x0102'0408'1020'4080) >> 56);
    };
    StepBits bits;
    for (unsigned half = 0; half < 2; ++half) {
        std::uint64_t word = 0;
        std::memcpy(&word, bytes + 8 * half, sizeof word);
        if constexpr (std::endian::native == std::endian::big)
            word = __builtin_bswap64(word);
        // A lane that held a line feed is 0 after the exclusive or, and the subtraction borrows
        // from it: the lowest such lane is found exactly, which is the only one used.
        std::uint64_t const xored = word ^ ('\n' * LOW_BITS);
        bits.line_feeds |= gather((xored - LOW_BITS) & ~xored & HIGH_BITS) << (8 * half);
        bits.outside_ascii |= gather(word & HIGH_BITS) << (8 * half);
    }
    return bits;
#endif
}

// A line that does not end in the bytes waiting is taken a buffer-full at a time, keeping only a
// character cut off by a read's end, so that a line of any length costs the same memory.
[[gnu::noinline]] std::optional<Command> read_long_line(Input& input, std::string_view failure_message)
{
    Command command;
    LineScan scan;
    bool line_started = input.begin != input.end;
    bool input_ended = false;
    while (true) {
        std::string_view const waiting(input.buffer.data() + input.begin, input.end - input.begin);
        std::size_t const line_feed = waiting.find('\n');
        input.begin = line_feed == std::string_view::npos ? input.end : input.begin + line_feed + 1;
        if (!take_characters(scan, command, waiting.substr(0, line_feed)))
            stop_on_invalid_utf8(failure_message);
        if (line_feed != std::string_view::npos || input_ended)
            break;
        auto const [count, error] = support::read_some(input.fd, std::span(input.buffer).first(INPUT_BUFFER_BYTES));
        if (error != 0) {
            support::fatal_stop(std::string(failure_message) + ": " + std::string(support::os_error_kind(error)) + ": "
                + support::describe_os_error(error));
        }
        input.begin = 0;
        input.end = count;
        input_ended = count == 0;
        if (input_ended && !line_started)
            return std::nullopt;
        line_started = true;
    }
    if (scan.cut_length != 0)
        stop_on_invalid_utf8(failure_message);
    return command;
}

}

std::optional<Command> read_command(Input& input, std::string_view failure_message)
{
    // The usual line ends in the bytes waiting, and is found a step at a time, which also tells
    // whether all of it is ASCII.
    unsigned outside_ascii = 0;
    for (std::size_t at = input.begin; at < input.end; at += STEP_BYTES) {
        StepBits const bits = read_step(input.buffer.data() + at);
        std::size_t const left = input.end - at;
        unsigned const line_feeds = bits.line_feeds & (left >= STEP_BYTES ? 0xFFFF : (1U << left) - 1);
        if (line_feeds == 0) {
            outside_ascii |= bits.outside_ascii;
            continue;
        }
        auto const line_feed = static_cast<unsigned>(std::countr_zero(line_feeds));
        outside_ascii |= bits.outside_ascii & ((1U << line_feed) - 1);
        std::string_view const line(input.buffer.data() + input.begin, at + line_feed - input.begin);
        input.begin = at + line_feed + 1;
        if (outside_ascii == 0)
            return command_of_ascii_line(line);
        if (auto command = command_of_unicode_line(line))
            return command;
        stop_on_invalid_utf8(failure_message);
    }
    return read_long_line(input, failure_message);
}

}
