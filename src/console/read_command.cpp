#include "console/read_command.h"

#include "console/word_characters.h"
#include "support/descriptor_io.h"
#include "support/fatal_stop.h"
#include "support/os_error.h"

#include <bit>
#include <cstring>
#include <span>

namespace console {

namespace {

// The automaton's state after the bytes from `from` to `to`, one lookup a byte. The loop ends on
// where the line ends, which is known long before the state is: a line that is no word is still
// run to its end, since a test of the state would wait for every lookup before it.
std::uint8_t run(std::uint8_t state, char const* from, char const* to)
{
    for (; from != to; ++from)
        state = NEXT_STATE[state * CLASSES + BYTE_CLASSES[static_cast<unsigned char>(*from)]];
    return state;
}

// Where the line after the last of a block's `line_feeds` begins in the bytes read, or `begin`
// where the block has none.
[[gnu::always_inline]] inline std::size_t after_line_feed(
    std::size_t block, std::uint64_t line_feeds, std::size_t begin)
{
    return line_feeds != 0 ? block + BLOCK_BYTES - static_cast<std::size_t>(std::countl_zero(line_feeds)) : begin;
}

// The automaton's state once the line that runs up to `at` is read, from where it begins: 0 for
// the line that runs on from the reads before.
[[gnu::always_inline]] inline std::uint8_t state_at(Input const& input, std::size_t begin, std::size_t at)
{
    return begin == 0 ? run(input.state, input.buffer.data() + LOOK_BACK, input.buffer.data() + at)
                      : run(START, input.buffer.data() + begin, input.buffer.data() + at);
}

// Reads more once the bytes read are used up, for a line that runs on. What its bytes say is kept
// in the automaton's state, and only the bytes that the check of UTF-8 looks back on are kept, so
// that the line goes on after the read as if the reads had not cut it. Returns 0, or why there is
// no line.
[[gnu::noinline]] int read_more(Input& input)
{
    // The masks tell a line that holds another byte, which has begun and is no word wherever it
    // began; the automaton takes any other from where it begins.
    if (input.runs_on.other) {
        input.state = NO_WORD;
        input.line_started = true;
    } else {
        std::size_t const begin = input.begin;
        input.state = state_at(input, begin, input.end);
        input.line_started = begin == 0 ? input.line_started || input.end != LOOK_BACK : begin != input.end;
    }
    std::memmove(input.buffer.data(), input.buffer.data() + input.end - LOOK_BACK, LOOK_BACK);
    input.block = input.end = LOOK_BACK;
    input.ahead = 0;
    input.begin = 0;
    // The masks mark where a pair of bytes breaks, at its second byte; a byte that no pair begins
    // breaks the line by itself, and the bytes after it may never come.
    if (auto const last = static_cast<std::uint8_t>(input.buffer[LOOK_BACK - 1]); last >= 0xF5 || (last & 0xFE) == 0xC0)
        return INVALID_UTF8;
    auto const [count, error]
        = support::read_some(input.fd, std::span(input.buffer).subspan(LOOK_BACK, INPUT_BUFFER_BYTES));
    if (error != 0 || (count == 0 && !input.line_started))
        return error != 0 ? error : END_OF_INPUT;
    input.end += count;
    // The end of input ends the last line as a line feed would, which also shows a character cut
    // off at the end as the invalid UTF-8 it is.
    if (count == 0)
        input.buffer[input.end++] = '\n';
    // White space fills the last block past the bytes read: it ends no line and adds nothing to
    // what the line that runs on holds, and where it breaks UTF-8 the mask leaves it out.
    std::size_t const blocks = (input.end - LOOK_BACK + BLOCK_BYTES - 1) / BLOCK_BYTES;
    std::size_t const past_end = blocks * BLOCK_BYTES - (input.end - LOOK_BACK);
    std::memset(input.buffer.data() + input.end, ' ', past_end);
    // A line that has left the start may hold a byte of a key letter, as far as its state tells.
    input.runs_on = { .other = input.state == NO_WORD, .key = input.state != START };
    input.classify(input.buffer.data() + LOOK_BACK, blocks, input.blocks.data(), input.runs_on);
    input.blocks[blocks - 1].invalid &= ~std::uint64_t { 0 } >> past_end;
    input.ahead = ~std::uint64_t { 0 };
    return 0;
}

// The one way a line is read, inline in both callers: find the next line feed that may end a line
// asked for, or a break of UTF-8, by the masks; then, if the line may be a word, run the automaton
// over it from where it begins. For a menu that answers only words and typed lines, that is a few
// lines in a hundred. Worked on in locals, which stay in registers. `every` is whether the lines
// that are no word are asked for, and so every line feed is a stop.
template <bool every> [[gnu::always_inline]] inline int find_line(Input& input, Command& command, Lines lines)
{
    std::size_t block = input.block;
    std::uint64_t ahead = input.ahead;
    std::size_t begin = input.begin;
    while (true) {
        if (block >= input.end) {
            input.block = block;
            input.begin = begin;
            if (int const error = read_more(input); error != 0)
                return error;
            block = input.block;
            ahead = input.ahead;
            begin = input.begin;
        }
        Block const& masks = input.blocks[(block - LOOK_BACK) / BLOCK_BYTES];
        std::uint64_t const invalid = masks.invalid & ahead;
        for (std::uint64_t stops = (every ? masks.line_feeds : masks.maybe_words) & ahead; stops != 0;
             stops &= stops - 1) {
            // An invalid byte before the line feed ends the reading.
            std::uint64_t const stop = stops & -stops;
            if ((invalid & (stop | (stop - 1))) != 0)
                return INVALID_UTF8;
            std::size_t const at = block + static_cast<std::size_t>(std::countr_zero(stop));
            unsigned const word = !every || (masks.maybe_words & stop) != 0
                ? WORD_AT_STATE[state_at(input, after_line_feed(block, masks.line_feeds & (stop - 1), begin), at)]
                : 0;
            if (((static_cast<unsigned>(lines) >> word) & 1) != 0) {
                command.word = word != 0 ? MENU_WORDS[word - 1] : std::string_view {};
                input.block = block;
                input.ahead = ahead & -(stop << 1);
                input.begin = begin;
                return 0;
            }
        }
        // So does one with no line feed after it in the block.
        if (invalid != 0)
            return INVALID_UTF8;
        begin = after_line_feed(block, masks.line_feeds, begin);
        block += BLOCK_BYTES;
        ahead = ~std::uint64_t { 0 };
    }
}

// Every failure to read a command ends here, so that invalid UTF-8 is reported from one place.
[[noreturn, gnu::cold, gnu::noinline]] void stop_reading(int error, std::string_view failure_message)
{
    if (error == INVALID_UTF8)
        support::fatal_stop({ failure_message, ": invalid data: stream did not contain valid UTF-8" });
    support::fatal_stop(
        { failure_message, ": ", support::os_error_kind(error), ": ", support::describe_os_error(error) });
}

}

// The loop compiled once with every line feed a stop, and once with those of the lines that may be
// words alone, so that neither copy tests which it is.
int read_line(Input& input, Command& command, Lines lines)
{
    command = {};
    return (static_cast<unsigned>(lines) & 1) != 0 ? find_line<true>(input, command, lines)
                                                   : find_line<false>(input, command, lines);
}

// Out of line even where link-time optimisation could take it into the menus: a call for each line
// returned costs nothing that can be measured, and a report's call-stack listing then names the
// menu that asked.
[[gnu::noinline]] std::optional<Command> read_command(Input& input, std::string_view failure_message, Lines lines)
{
    Command command;
    int const error = read_line(input, command, lines);
    if (error == END_OF_INPUT)
        return std::nullopt;
    if (error != 0)
        stop_reading(error, failure_message);
    return command;
}

}
