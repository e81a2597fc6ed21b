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

namespace console {

namespace {

// The menu words as the letters of a command hold them, each read as one word of 64 bits, and
// the bits of the first n letters, for a comparison in one piece whatever the byte order.
using Letters = decltype(Command::letters);
static_assert(sizeof(Letters) == sizeof(std::uint64_t));

constexpr std::uint64_t letters_as_bits(std::string_view text)
{
    Letters letters {};
    std::ranges::copy(text, letters.begin());
    return std::bit_cast<std::uint64_t>(letters);
}

constexpr auto MENU_WORD_BITS = [] {
    std::array<std::uint64_t, MENU_WORDS.size()> bits {};
    std::ranges::transform(MENU_WORDS, bits.begin(), letters_as_bits);
    return bits;
}();

constexpr auto FIRST_LETTERS = [] {
    std::array<std::uint64_t, LONGEST_COMMAND_BYTES + 1> bits {};
    std::string_view const all = "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF";
    for (std::size_t count = 0; count != bits.size(); ++count)
        bits[count] = letters_as_bits(all.substr(0, count));
    return bits;
}();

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

// Each listed ASCII letter upper-cases by clearing the bit that tells the cases apart, so that a
// run of them is upper-cased at once.
constexpr std::uint64_t CASE_BITS = 0x2020'2020'2020'2020;
static_assert(std::ranges::all_of(LISTED, [](WordCharacter const& listed) {
    return listed.code_point >= 0x80 || listed.upper_case == " "
        || (listed.upper_case.size() == 1 && listed.upper_case[0] == static_cast<char>(listed.code_point & ~0x20U));
}));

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

// Whether the command is a menu word, with no call or branch a letter.
bool is_menu_word(Command const& command)
{
    std::uint64_t const letters = std::bit_cast<std::uint64_t>(command.letters)
        & FIRST_LETTERS[std::min<std::size_t>(command.length, LONGEST_COMMAND_BYTES)];
    bool word = false;
    for (std::size_t index = 0; index != MENU_WORDS.size(); ++index)
        word |= letters == MENU_WORD_BITS[index] && command.length == MENU_WORDS[index].size();
    return word;
}

// Takes the characters from `from` to `to` of a line that may still be a word, which are valid
// UTF-8 up to a character that the end may cut off, into the command: trimmed, upper-cased, or
// settled as no word. Returns where that cut-off character begins, or `to`.
[[gnu::noinline]] std::size_t take_characters(Input& input, Command& command, std::size_t from, std::size_t to)
{
    auto const* const bytes = reinterpret_cast<std::uint8_t const*>(input.buffer.data());
    // Worked on in locals, since a store of a letter might otherwise change any of them.
    std::size_t length = command.length;
    bool after_letters = input.after_letters;
    bool no_word = command.no_word;
    while (from < to && !no_word) {
        std::uint8_t const lead = bytes[from];
        std::size_t const size = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        if (to - from < size)
            break;
        char32_t code_point = lead & (size == 1 ? 0x7FU : 0x7FU >> size);
        for (std::size_t i = 1; i < size; ++i)
            code_point = (code_point << 6) | (bytes[from + i] & 0x3FU);
        from += size;
        std::string_view const upper_case = upper_case_of(code_point);
        if (upper_case == " ") {
            after_letters = length != 0;
        } else if (upper_case.empty() || after_letters || length + upper_case.size() > LONGEST_COMMAND_BYTES) {
            no_word = true;
        } else {
            for (char const letter : upper_case)
                command.letters[length++] = letter;
        }
    }
    command.length = static_cast<std::uint8_t>(length);
    input.after_letters = after_letters;
    command.no_word = no_word;
    return no_word ? to : from;
}

// Takes a line of listed characters within the block that are the words' letters in ASCII and
// white space, with the `letters` that its masks mark: trimmed, they must be one run, no longer
// than the longest word.
void take_ascii(Input const& input, Command& command, std::uint64_t letters)
{
    if (letters == 0)
        return;
    auto const first = static_cast<std::size_t>(std::countr_zero(letters));
    // One run is all ones once shifted down, and adding one to it carries through every bit.
    std::uint64_t const run = letters >> first;
    if ((run & (run + 1)) != 0 || run >> LONGEST_COMMAND_BYTES != 0) {
        command.no_word = true;
        return;
    }
    auto const length = static_cast<std::size_t>(std::bit_width(run));
    // As many bytes as the longest word, whatever the length; the buffer holds a block past the last.
    std::uint64_t bytes = 0;
    std::memcpy(&bytes, input.buffer.data() + input.block + first, sizeof bytes);
    command.letters = std::bit_cast<Letters>(bytes & ~CASE_BITS & FIRST_LETTERS[length]);
    command.length = static_cast<std::uint8_t>(length);
}

// Reads more once the bytes read are used up, for a line that runs on. What the command needs of
// the bytes read is taken first; only a character cut off by the read is kept, with the bytes
// before it that its check looks back on, so that the line goes on after the read as if the reads
// had not cut it. Returns 0, or why there is no line.
[[gnu::noinline]] int read_more(Input& input, Command& command)
{
    bool const started = input.line_started || input.begin != input.end;
    std::size_t const keep = command.no_word ? input.end : take_characters(input, command, input.begin, input.end);
    std::size_t const kept = input.end - keep;
    std::memmove(input.buffer.data(), input.buffer.data() + keep - LOOK_BACK, LOOK_BACK + kept);
    input.block = input.begin = LOOK_BACK;
    input.end = LOOK_BACK + kept;
    input.ahead = 0;
    // The masks mark where a pair of bytes breaks, at its second byte; a byte that no pair begins
    // breaks the line by itself, and the bytes after it may never come.
    if (auto const last = static_cast<std::uint8_t>(input.buffer[input.end - 1]); last >= 0xF5 || (last & 0xFE) == 0xC0)
        return INVALID_UTF8;
    auto const [count, error]
        = support::read_some(input.fd, std::span(input.buffer).subspan(input.end, INPUT_BUFFER_BYTES - kept));
    if (error != 0 || (count == 0 && !started))
        return error != 0 ? error : END_OF_INPUT;
    input.line_started = true;
    input.end += count;
    // The end of input ends the last line as a line feed would, which also shows a character cut
    // off at the end as the invalid UTF-8 it is.
    if (count == 0)
        input.buffer[input.end++] = '\n';
    // The last block's masks leave out the bytes past those read.
    std::size_t const blocks = (input.end - LOOK_BACK + BLOCK_BYTES - 1) / BLOCK_BYTES;
    input.classify(input.buffer.data() + LOOK_BACK, blocks, input.blocks.data());
    std::uint64_t const read = ~std::uint64_t { 0 } >> (blocks * BLOCK_BYTES - (input.end - LOOK_BACK));
    Block& last = input.blocks[blocks - 1];
    last = { last.line_feeds & read, last.others & read, last.invalid & read, last.not_ascii_or_space & read,
        last.ascii_letters & read };
    input.ahead = ~std::uint64_t { 0 };
    return 0;
}

// For a menu that answers only words: passes over the lines that hold another byte or no letter,
// up to the first line that may be a word or the end of the bytes read. Worked on in locals, which
// stay in registers. Returns 0, or INVALID_UTF8 where a line passed over is not valid.
[[gnu::always_inline]] inline int pass_no_words(Input& input, Command& command)
{
    std::size_t block = input.block;
    std::size_t begin = input.begin;
    std::uint64_t ahead = input.ahead;
    bool no_word = command.no_word;
    // What the line has of its letters was taken when a read cut it.
    bool letters = command.length != 0;
    while (true) {
        Block const& masks = input.blocks[(block - LOOK_BACK) / BLOCK_BYTES];
        std::uint64_t const line_feeds = masks.line_feeds & ahead;
        // In a line of listed characters, a byte outside ASCII that is not white space is a letter's.
        std::uint64_t other_ends = 0;
        std::uint64_t letter_ends = 0;
        bool const carried_others = carry_to_line_ends(masks.others & ahead, line_feeds, no_word, other_ends);
        bool const carried_letters = carry_to_line_ends(
            (masks.ascii_letters | masks.not_ascii_or_space) & ahead, line_feeds, letters, letter_ends);
        std::uint64_t const word_ends = line_feeds & ~other_ends & letter_ends;
        std::uint64_t const passed = line_feeds & ((word_ends & -word_ends) - 1);
        if (word_ends != 0 || block + BLOCK_BYTES >= input.end) {
            // The lines before the first that may be a word are passed over; the rest wait.
            if (passed != 0) {
                std::uint64_t const through = ~std::uint64_t { 0 } >> std::countl_zero(passed);
                if ((masks.invalid & ahead & through) != 0)
                    return INVALID_UTF8;
                ahead &= ~through;
                begin = block + BLOCK_BYTES - static_cast<std::size_t>(std::countl_zero(passed));
                no_word = false;
            }
            break;
        }
        // No line here may be a word: all are passed over, and the last runs on.
        if ((masks.invalid & ahead) != 0)
            return INVALID_UTF8;
        if (line_feeds != 0)
            begin = block + BLOCK_BYTES - static_cast<std::size_t>(std::countl_zero(line_feeds));
        no_word = carried_others;
        letters = carried_letters;
        block += BLOCK_BYTES;
        ahead = ~std::uint64_t { 0 };
    }
    if (begin != input.begin) {
        input.line_started = input.after_letters = false;
        command.length = 0;
    }
    input.block = block;
    input.begin = begin;
    input.ahead = ahead;
    command.no_word = no_word;
    return 0;
}

// The one way a line is read, inline in both callers so that the command is built in place. Most
// lines end in the block at hand, and are settled from its masks.
[[gnu::always_inline]] inline int next_line(Input& input, Command& command, Lines lines)
{
    while (true) {
        if (int const error = lines == Lines::words ? pass_no_words(input, command) : 0; error != 0)
            return error;
        Block const& masks = input.blocks[(input.block - LOOK_BACK) / BLOCK_BYTES];
        std::uint64_t const line_feeds = masks.line_feeds & input.ahead;
        if (line_feeds == 0) {
            // The line runs on into the next block.
            if ((masks.invalid & input.ahead) != 0)
                return INVALID_UTF8;
            command.no_word |= (masks.others & input.ahead) != 0;
            if (input.block + BLOCK_BYTES < input.end) {
                input.block += BLOCK_BYTES;
                input.ahead = ~std::uint64_t { 0 };
            } else if (int const error = read_more(input, command); error != 0) {
                return error;
            }
            continue;
        }
        std::uint64_t const line_feed = line_feeds & -line_feeds;
        std::uint64_t const line = input.ahead & ((line_feed - 1) | line_feed);
        if ((masks.invalid & line) != 0)
            return INVALID_UTF8;
        command.no_word |= (masks.others & line) != 0;
        input.ahead = -(line_feed << 1);
        std::size_t const at = input.block + static_cast<std::size_t>(std::countr_zero(line_feed));
        // A line of ASCII letters and white space begun in this block is taken from its masks.
        bool const in_ascii
            = !input.line_started && input.begin >= input.block && (masks.not_ascii_or_space & line) == 0;
        if (!command.no_word && in_ascii)
            take_ascii(input, command, masks.ascii_letters & line);
        else if (!command.no_word)
            take_characters(input, command, input.begin, at);
        command.length = command.no_word ? 0 : command.length;
        input.begin = at + 1;
        input.line_started = input.after_letters = false;
        if (lines == Lines::every || is_menu_word(command))
            return 0;
        command = {};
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
