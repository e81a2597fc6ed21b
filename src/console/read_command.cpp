#include "console/read_command.h"

#include "console/word_characters.h"
#include "support/descriptor_io.h"
#include "support/fatal_stop.h"
#include "support/os_error.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <span>
#include <string>
#if defined(__SSE2__) && !defined(DICE_PORTABLE)
#include <emmintrin.h>
#endif

namespace console {

namespace {

// Every character of word_characters.h by code point, white space with the upper case " ".
constexpr auto LISTED = [] {
    std::array<WordCharacter, WHITE_SPACE.size() + WORD_LETTERS.size()> listed {};
    std::ranges::copy(WORD_LETTERS, std::ranges::transform(WHITE_SPACE, listed.begin(), [](char32_t code_point) {
        return WordCharacter { code_point, " " };
    }).out);
    std::ranges::sort(listed, {}, &WordCharacter::code_point);
    return listed;
}();

constexpr auto ASCII_UPPER_CASE = [] {
    std::array<std::string_view, 0x80> upper_case {};
    for (auto const& [code_point, upper] : LISTED) {
        if (code_point < upper_case.size())
            upper_case[code_point] = upper;
    }
    return upper_case;
}();

// The upper case of a listed character, or nothing for any other.
std::string_view upper_case_of(char32_t code_point)
{
    if (code_point < 0x80)
        return ASCII_UPPER_CASE[code_point];
    // A binary search whose steps depend only on the table's size, so that each is a conditional
    // move rather than a branch to mispredict: it ends at the last character not past this one.
    WordCharacter const* listed = LISTED.data();
    for (std::size_t size = LISTED.size(); size > 1; size -= size / 2)
        listed = listed[size / 2].code_point <= code_point ? listed + size / 2 : listed;
    return listed->code_point == code_point ? listed->upper_case : "";
}

// The bytes of the listed characters' UTF-8 as runs of values, each byte with the bit 0x20 set so
// that the two cases of a letter are one value, and any continuation byte counting. They let in a
// few bytes of no listed character too, whose lines the check by characters tells apart.
constexpr auto WORD_BYTE_RUNS = [] {
    std::array<bool, 0x101> in {};
    for (auto const& [code_point, upper_case] : LISTED) {
        unsigned const length = code_point < 0x80 ? 1 : code_point < 0x800 ? 2 : code_point < 0x10000 ? 3 : 4;
        in[(length == 1 ? code_point : ((0xFF00U >> length) & 0xFFU) | code_point >> (6 * (length - 1))) | 0x20] = true;
        if (length > 1)
            std::fill(in.begin() + 0xA0, in.begin() + 0xC0, true);
    }
    std::array<std::array<std::uint8_t, 2>, 16> runs {};
    for (unsigned byte = 0, count = 0; byte < 0x100; ++byte) {
        if (in[byte] && (byte == 0 || !in[byte - 1]))
            runs[count][0] = static_cast<std::uint8_t>(byte);
        if (in[byte] && !in[byte + 1])
            runs[count++][1] = static_cast<std::uint8_t>(byte);
    }
    return runs;
}();
// No run ends at 0, which leaves the runs past the last as they were made.
constexpr auto WORD_BYTE_RUN_COUNT = std::ranges::count_if(WORD_BYTE_RUNS, [](auto run) { return run[1] != 0; });

// A vector of GCC's and Clang's vector extension: an instruction or two for each operation where
// the machine has vector registers, lane by lane where not. Comparisons give lanes of all ones.
// The lanes are signed, the order that SSE2 compares in, so a byte compared as unsigned has its
// top bit flipped first.
constexpr std::size_t STEP_BYTES = 16;
using Lanes = std::int8_t __attribute__((vector_size(STEP_BYTES)));

Lanes load(char const* bytes)
{
    Lanes loaded;
    std::memcpy(&loaded, bytes, sizeof loaded);
    return loaded;
}

constexpr std::int8_t flipped(unsigned byte)
{
    return static_cast<std::int8_t>(byte ^ 0x80U);
}

// The top bit of lane i as bit i.
std::uint64_t bits(Lanes lanes)
{
#if defined(__SSE2__) && !defined(DICE_PORTABLE)
    return static_cast<std::uint16_t>(_mm_movemask_epi8(reinterpret_cast<__m128i>(lanes)));
#else
    // Eight lanes at a time as a 64-bit word in little-endian order, whatever the machine's, so
    // that lane i is byte i. Each top bit, moved to the bottom of its lane, is multiplied up to
    // bit 56 + i, and no two of the products meet or carry.
    auto const words = std::bit_cast<std::array<std::uint64_t, 2>>(lanes);
    std::uint64_t gathered = 0;
    for (unsigned half = 0; half < 2; ++half) {
        std::uint64_t word = words[half] & 0x8080'8080'8080'8080;
        if constexpr (std::endian::native == std::endian::big)
            word = __builtin_bswap64(word);
        gathered |= (((word >> 7) * 0x0102'0408'1020'4080) >> 56) << (8 * half);
    }
    return gathered;
#endif
}

// Takes the characters from `from` to `to` of a line that may still be a word, which are valid
// UTF-8 up to a character that the end may cut off, into the command: trimmed, upper-cased, or
// settled as no word. Returns where that cut-off character begins, or `to`.
[[gnu::noinline]] std::size_t take_characters(Input& input, Command& command, std::size_t from, std::size_t to)
{
    auto const* const bytes = reinterpret_cast<std::uint8_t const*>(input.buffer.data());
    while (from < to && !command.no_word) {
        std::size_t const length = bytes[from] < 0x80 ? 1 : bytes[from] < 0xE0 ? 2 : bytes[from] < 0xF0 ? 3 : 4;
        if (to - from < length)
            return from;
        char32_t code_point = bytes[from] & (length == 1 ? 0x7FU : 0x7FU >> length);
        for (std::size_t i = 1; i < length; ++i)
            code_point = (code_point << 6) | (bytes[from + i] & 0x3FU);
        from += length;
        std::string_view const upper_case = upper_case_of(code_point);
        if (upper_case == " ") {
            input.after_letters = command.length != 0;
        } else if (upper_case.empty() || input.after_letters
            || command.length + upper_case.size() > LONGEST_COMMAND_BYTES) {
            command.no_word = true;
        } else {
            std::ranges::copy(upper_case, command.letters.begin() + command.length);
            command.length = static_cast<std::uint8_t>(command.length + upper_case.size());
        }
    }
    return to;
}

// The masks of the block at `input.block`, without the bytes past those read.
Block classify_read(Input const& input, bool settled)
{
    Block const block = classify(input.buffer.data() + input.block, settled);
    std::size_t const read = input.end - input.block;
    std::uint64_t const mask = read >= BLOCK_BYTES ? ~std::uint64_t { 0 } : (std::uint64_t { 1 } << read) - 1;
    return { block.line_feeds & mask, block.others & mask, block.invalid & mask };
}

}

Block classify(char const* bytes, bool settled)
{
    Block block;
    std::uint64_t outside_ascii = 0;
#pragma GCC unroll 4
    for (std::size_t step = 0; step < BLOCK_BYTES; step += STEP_BYTES) {
        Lanes const byte = load(bytes + step);
        block.line_feeds |= bits(byte == '\n') << step;
        outside_ascii |= bits(byte) << step;
    }
    if (!settled || block.line_feeds != 0) {
#pragma GCC unroll 4
        for (std::size_t step = 0; step < BLOCK_BYTES; step += STEP_BYTES) {
            Lanes const folded = (load(bytes + step) | 0x20) ^ flipped(0);
            Lanes word_byte {};
#pragma GCC unroll 16
            for (std::size_t run = 0; run < WORD_BYTE_RUN_COUNT; ++run) {
                auto const [first, last] = WORD_BYTE_RUNS[run];
                word_byte |= first == last ? folded == flipped(first)
                                           : (folded >= flipped(first)) & (folded <= flipped(last));
            }
            block.others |= bits(~word_byte) << step;
        }
    }
    // ASCII is valid UTF-8 as it stands, unless it comes where a character still owes bytes.
    if (outside_ascii == 0 && ((bytes[-1] | bytes[-2] | bytes[-3]) & 0x80) == 0)
        return block;
#pragma GCC unroll 4
    for (std::size_t step = 0; step < BLOCK_BYTES; step += STEP_BYTES) {
        Lanes const raw = load(bytes + step);
        Lanes const byte = raw ^ flipped(0);
        Lanes const one_before = load(bytes + step - 1) ^ flipped(0);
        // A byte must be a continuation byte (10xxxxxx) exactly where a lead byte still owes one.
        Lanes invalid = (raw < flipped(0x40))
            ^ ((one_before >= flipped(0xC0)) | ((load(bytes + step - 2) ^ flipped(0)) >= flipped(0xE0))
                | ((load(bytes + step - 3) ^ flipped(0)) >= flipped(0xF0)));
        // C0 and C1 could only begin overlong forms, F5 to FF values past U+10FFFF; after E0 and F0
        // a narrower range rules out overlong forms, after ED surrogates, after F4 values past
        // U+10FFFF.
        Lanes const below_a0 = byte < flipped(0xA0);
        Lanes const below_90 = byte < flipped(0x90);
        invalid |= (byte >= flipped(0xF5)) | ((byte & ~1) == flipped(0xC0)) | ((one_before == flipped(0xE0)) & below_a0)
            | ((one_before == flipped(0xED)) & ~below_a0) | ((one_before == flipped(0xF0)) & below_90)
            | ((one_before == flipped(0xF4)) & ~below_90);
        block.invalid |= bits(invalid) << step;
    }
    return block;
}

namespace {

// Takes the blocks that the line runs through into the command until one holds its line feed,
// reading more once the bytes read are used up. Returns 0, or why there is no line.
[[gnu::noinline]] int advance(Input& input, Command& command)
{
    do {
        if (input.masks.invalid != 0)
            return INVALID_UTF8;
        command.no_word |= input.masks.others != 0;
        if (input.block + BLOCK_BYTES < input.end) {
            input.block += BLOCK_BYTES;
            input.masks = classify_read(input, command.no_word);
            continue;
        }
        // What the command needs of the bytes read is taken. Only a character cut off by the read
        // is kept, with the bytes before it that its check looks back on, so that the line goes on
        // after the next read as if the reads had not cut it.
        bool const started = input.line_started || input.begin != input.end;
        std::size_t const keep = command.no_word ? input.end : take_characters(input, command, input.begin, input.end);
        std::size_t const kept = input.end - keep;
        std::memmove(input.buffer.data(), input.buffer.data() + keep - LOOK_BACK, LOOK_BACK + kept);
        input.block = input.begin = LOOK_BACK;
        input.end = LOOK_BACK + kept;
        input.masks = {};
        auto const [count, error]
            = support::read_some(input.fd, std::span(input.buffer).subspan(input.end, INPUT_BUFFER_BYTES - kept));
        if (error != 0 || (count == 0 && !started))
            return error != 0 ? error : END_OF_INPUT;
        input.line_started = true;
        input.end += count;
        // The end of input ends the last line as a line feed would, which also shows a character
        // cut off at the end as the invalid UTF-8 it is.
        if (count == 0)
            input.buffer[input.end++] = '\n';
        input.masks = classify_read(input, command.no_word);
    } while (input.masks.line_feeds == 0);
    return 0;
}

// The one way a line is read, inline in both callers so that the command is built in place. Most
// lines end in the block at hand, and are settled from its masks.
[[gnu::always_inline]] inline int next_line(Input& input, Command& command, Lines lines)
{
    while (true) {
        if (int const error = input.masks.line_feeds == 0 ? advance(input, command) : 0; error != 0)
            return error;
        Block& masks = input.masks;
        if (lines == Lines::words) {
            // The lines that hold another byte are passed over together: one addition carries each
            // such byte through the rest of its line into the line feed that ends it.
            std::uint64_t const other_ends = masks.others + ~masks.line_feeds + (command.no_word ? 1 : 0);
            std::uint64_t const word_ends = masks.line_feeds & ~other_ends;
            if (std::uint64_t const passed = masks.line_feeds & ((word_ends & -word_ends) - 1); passed != 0) {
                std::uint64_t const through = ~std::uint64_t { 0 } >> std::countl_zero(passed);
                if ((masks.invalid & through) != 0)
                    return INVALID_UTF8;
                masks = { masks.line_feeds & ~through, masks.others & ~through, masks.invalid & ~through };
                input.begin = input.block + BLOCK_BYTES - static_cast<std::size_t>(std::countl_zero(passed));
                command.no_word = input.line_started = input.after_letters = false;
                command.length = 0;
                if (masks.line_feeds == 0)
                    continue;
            }
        }
        std::uint64_t const line_feed = masks.line_feeds & -masks.line_feeds;
        std::uint64_t const line = (line_feed - 1) ^ line_feed;
        if ((masks.invalid & line) != 0)
            return INVALID_UTF8;
        command.no_word |= (masks.others & line) != 0;
        masks = { masks.line_feeds & ~line, masks.others & ~line, masks.invalid & ~line };
        std::size_t const at = input.block + static_cast<std::size_t>(std::countr_zero(line_feed));
        if (!command.no_word)
            take_characters(input, command, input.begin, at);
        command.length = command.no_word ? 0 : command.length;
        input.begin = at + 1;
        input.line_started = input.after_letters = false;
        if (lines == Lines::every || !command.no_word)
            return 0;
        command.no_word = false;
    }
}

// Every failure to read a command ends here, so that invalid UTF-8 is reported from one place.
[[noreturn, gnu::cold, gnu::noinline]] void stop_reading(int error, std::string_view failure_message)
{
    if (error == INVALID_UTF8)
        support::fatal_stop(std::string(failure_message) + ": invalid data: stream did not contain valid UTF-8");
    support::fatal_stop(std::string(failure_message) + ": " + std::string(support::os_error_kind(error)) + ": "
        + support::describe_os_error(error));
}

}

int read_line(Input& input, Command& command, Lines lines)
{
    command = {};
    return next_line(input, command, lines);
}

std::optional<Command> read_command(Input& input, std::string_view failure_message, Lines lines)
{
    // Built where it is returned: a copy of the whole would read back in one piece what was just
    // stored in small ones, which a processor cannot forward.
    std::optional<Command> command(std::in_place);
    if (int const error = next_line(input, *command, lines); error == END_OF_INPUT)
        command.reset();
    else if (error != 0)
        stop_reading(error, failure_message);
    return command;
}

}
