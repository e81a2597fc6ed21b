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

// Every character of word_characters.h, white space with the upper case " ".
constexpr auto LISTED = [] {
    std::array<WordCharacter, WHITE_SPACE.size() + WORD_LETTERS.size()> listed {};
    auto const letters = std::ranges::transform(WHITE_SPACE, listed.begin(), [](char32_t code_point) {
        return WordCharacter { code_point, " " };
    }).out;
    std::ranges::copy(WORD_LETTERS, letters);
    return listed;
}();

// The upper case of each ASCII character from LISTED, " " for white space, or nothing.
constexpr auto ASCII_UPPER_CASE = [] {
    std::array<std::string_view, 0x80> upper_case {};
    for (auto const& listed : LISTED) {
        if (listed.code_point < upper_case.size())
            upper_case[listed.code_point] = listed.upper_case;
    }
    return upper_case;
}();

// The upper case of a character from LISTED, " " for white space, or nothing for any other.
std::string_view upper_case_of(char32_t code_point)
{
    if (code_point < ASCII_UPPER_CASE.size())
        return ASCII_UPPER_CASE[code_point];
    auto const listed = std::ranges::find(LISTED, code_point, &WordCharacter::code_point);
    return listed == LISTED.end() ? std::string_view {} : listed->upper_case;
}

// Which bytes can be part of a listed character, each with the bit 0x20 set so that the two cases
// of a letter are one value. Any continuation byte counts, and the bit also lets in a few bytes of
// no listed character: their lines go through the check by characters, which tells them apart.
constexpr auto WORD_BYTES = [] {
    std::array<bool, 0x100> word_bytes {};
    for (auto const& listed : LISTED) {
        char32_t const code_point = listed.code_point;
        int const length = code_point < 0x80 ? 1 : code_point < 0x800 ? 2 : code_point < 0x10000 ? 3 : 4;
        word_bytes[(length == 1 ? code_point : ((0xFF00U >> length) & 0xFFU) | code_point >> (6 * (length - 1))) | 0x20]
            = true;
        for (unsigned continuation = 0xA0; length > 1 && continuation <= 0xBF; ++continuation)
            word_bytes[continuation] = true;
    }
    return word_bytes;
}();

// The runs of WORD_BYTES, which a vector tests a run at a time.
struct ByteRun {
    std::uint8_t first = 0;
    std::uint8_t last = 0;
};
constexpr auto WORD_BYTE_RUNS = [] {
    constexpr auto runs_of = [](auto add) {
        for (unsigned byte = 0; byte < WORD_BYTES.size(); ++byte) {
            unsigned const first = byte;
            while (byte < WORD_BYTES.size() && WORD_BYTES[byte])
                ++byte;
            if (byte != first)
                add(ByteRun { static_cast<std::uint8_t>(first), static_cast<std::uint8_t>(byte - 1) });
        }
    };
    constexpr std::size_t count = [runs_of] {
        std::size_t counted = 0;
        runs_of([&counted](ByteRun) { ++counted; });
        return counted;
    }();
    std::array<ByteRun, count> runs {};
    std::size_t added = 0;
    runs_of([&](ByteRun run) { runs[added++] = run; });
    return runs;
}();

// A vector of GCC's and Clang's vector extension: an instruction or two for each operation where
// the machine has vector registers, lane by lane where not. Comparisons give a lane of all ones.
constexpr std::size_t STEP_BYTES = 16;
using Lanes = std::uint8_t __attribute__((vector_size(STEP_BYTES)));
using Flags = std::int8_t __attribute__((vector_size(STEP_BYTES)));

Lanes load(std::uint8_t const* bytes)
{
    Lanes loaded;
    std::memcpy(&loaded, bytes, sizeof loaded);
    return loaded;
}

// Lane i of `flags` as bit i.
std::uint64_t bits(Flags flags)
{
#if defined(__SSE2__) && !defined(DICE_PORTABLE)
    return static_cast<std::uint16_t>(_mm_movemask_epi8(reinterpret_cast<__m128i>(flags)));
#else
    // Eight lanes at a time as one 64-bit word, in little-endian order on every machine so that
    // lane i is byte i. A lane's high bit, moved down to the bottom of the lane, is multiplied up
    // to bit 56 + i, and no two of the products meet or carry.
    auto const words = std::bit_cast<std::array<std::uint64_t, 2>>(flags);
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

// Takes the characters from `from` to `to` of a line that can still be a word, which are valid
// UTF-8 but may end inside a character, into the command: trimmed, upper-cased, or settled as no
// word. Returns where the character cut off begins, or `to`.
[[gnu::always_inline]] inline std::size_t take_characters(Command& command, bool& after_letters, char const* line, std::size_t from, std::size_t to)
{
    auto const* const bytes = reinterpret_cast<std::uint8_t const*>(line);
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
            after_letters = command.length != 0;
        } else if (upper_case.empty() || after_letters || command.length + upper_case.size() > LONGEST_COMMAND_BYTES) {
            command.no_word = true;
        } else {
            std::ranges::copy(upper_case, command.letters.begin() + command.length);
            command.length = static_cast<std::uint8_t>(command.length + upper_case.size());
        }
    }
    return to;
}

// The masks of the block at `input.block`, without the bytes past those read.
Block classify_read(Input const& input)
{
    Block block = classify(input.buffer.data() + input.block);
    std::size_t const read = input.end - input.block;
    std::uint64_t const mask = read >= BLOCK_BYTES ? ~std::uint64_t { 0 } : (std::uint64_t { 1 } << read) - 1;
    return { block.line_feeds & mask, block.others & mask, block.invalid & mask };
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

Block classify(char const* bytes)
{
    Block block;
    for (std::size_t step = 0; step < BLOCK_BYTES; step += STEP_BYTES) {
        auto const* const at = reinterpret_cast<std::uint8_t const*>(bytes) + step;
        Lanes const byte = load(at);
        Lanes const one_before = load(at - 1);
        Flags word_byte {};
#pragma GCC unroll 16
        for (auto const [first, last] : WORD_BYTE_RUNS)
            word_byte |= static_cast<Lanes>((byte | 0x20) - first) <= static_cast<std::uint8_t>(last - first);
        // A byte must be a continuation byte (10xxxxxx) exactly where a lead byte still owes one.
        // C0 and C1 could only begin overlong forms, F5 to FF values past U+10FFFF; after E0 and
        // F0 a narrower range rules out overlong forms, after ED surrogates, and after F4 values
        // past U+10FFFF.
        Flags const owed = (one_before >= 0xC0) | (load(at - 2) >= 0xE0) | (load(at - 3) >= 0xF0);
        Flags const invalid = (((byte & 0xC0) == 0x80) != owed) | (byte >= 0xF5) | ((byte & 0xFE) == 0xC0)
            | ((one_before == 0xE0) & (byte < 0xA0)) | ((one_before == 0xED) & (byte > 0x9F))
            | ((one_before == 0xF0) & (byte < 0x90)) | ((one_before == 0xF4) & (byte > 0x8F));
        block.line_feeds |= bits(byte == '\n') << step;
        block.others |= bits(~word_byte) << step;
        block.invalid |= bits(invalid) << step;
    }
    return block;
}

namespace {

// The one way a line is read, inline in both callers so that a command is built in registers.
[[gnu::always_inline]] inline int next_line(Input& input, Command& command)
{
    bool after_letters = false;
    // The bytes of the line before `taken` are in the command.
    std::size_t taken = input.begin;
    bool started = input.begin != input.end;
    while (true) {
        Block& masks = input.masks;
        std::uint64_t const line_feed = masks.line_feeds & -masks.line_feeds;
        // The line's bytes in the block: up to its line feed, or all that are left.
        std::uint64_t const line = (line_feed - 1) ^ line_feed;
        if ((masks.invalid & line) != 0)
            return INVALID_UTF8;
        command.no_word |= (masks.others & line) != 0;
        masks = { masks.line_feeds & ~line, masks.others & ~line, masks.invalid & ~line };
        if (line_feed != 0) {
            std::size_t const at = input.block + static_cast<std::size_t>(std::countr_zero(line_feed));
            input.begin = at + 1;
            if (!command.no_word)
                take_characters(command, after_letters, input.buffer.data(), taken, at);
            command.length = command.no_word ? 0 : command.length;
            return 0;
        }
        if (input.block + BLOCK_BYTES < input.end) {
            input.block += BLOCK_BYTES;
            input.masks = classify_read(input);
            continue;
        }
        // The bytes read end inside the line. What the command needs of them is taken, and only
        // the bytes of a character cut off are kept, with those before them that its check looks
        // back on, so that the line goes on as if the reads had not cut it.
        std::size_t const keep
            = command.no_word ? input.end : take_characters(command, after_letters, input.buffer.data(), taken, input.end);
        std::size_t const kept = input.end - keep;
        std::memmove(input.buffer.data(), input.buffer.data() + keep - LOOK_BACK, LOOK_BACK + kept);
        taken = input.block = input.begin = LOOK_BACK;
        input.end = LOOK_BACK + kept;
        auto const [count, error]
            = support::read_some(input.fd, std::span(input.buffer).subspan(input.end, INPUT_BUFFER_BYTES - kept));
        if (error != 0 || (count == 0 && !started))
            return error != 0 ? error : END_OF_INPUT;
        started = true;
        input.end += count;
        // The end of input ends the last line as a line feed would, which also shows a character
        // cut off at the end as the invalid UTF-8 it is.
        if (count == 0)
            input.buffer[input.end++] = '\n';
        input.masks = classify_read(input);
    }
}

}

int read_line(Input& input, Command& command)
{
    command = {};
    return next_line(input, command);
}

std::optional<Command> read_command(Input& input, std::string_view failure_message)
{
    // Built where it is returned, field by field: a copy of the whole would read back in one
    // piece what was just stored in small ones, which processors cannot forward.
    std::optional<Command> command(std::in_place);
    int const error = next_line(input, *command);
    if (error == END_OF_INPUT)
        command.reset();
    else if (error != 0)
        stop_reading(error, failure_message);
    return command;
}

}
