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

// A line is held to the menu words by a small automaton over its bytes, made at compile time from
// word_characters.h: each byte moves it from one state to the next by one lookup, with no decoding.
// A state is what the bytes so far say of the line, as `Progress`.

constexpr std::size_t LONGEST_WORD = std::ranges::max(MENU_WORDS, {}, &std::string_view::size).size();
static_assert(LONGEST_WORD <= sizeof(std::uint64_t), "a word's letters are packed in one number");

// Up to eight bytes as one number, the first in the lowest byte, and the bits of the first n.
constexpr std::uint64_t packed(std::string_view bytes)
{
    std::uint64_t number = 0;
    for (std::size_t at = 0; at != bytes.size(); ++at)
        number |= std::uint64_t { static_cast<unsigned char>(bytes[at]) } << (8 * at);
    return number;
}

constexpr std::uint64_t first_bytes(std::size_t count)
{
    return count >= 8 ? ~std::uint64_t { 0 } : (std::uint64_t { 1 } << (8 * count)) - 1;
}

struct Progress {
    // The letters taken so far, upper-cased, which begin a menu word.
    std::uint64_t letters = 0;
    std::size_t length = 0;
    // White space has followed the letters, which are a whole word.
    bool after_letters = false;
    // The first bytes of a listed character.
    std::uint64_t begun = 0;
    std::size_t begun_length = 0;
    // The line equals no word, whatever comes after.
    bool no_word = false;

    constexpr bool operator==(Progress const&) const = default;
};

// Read in constant expressions only, which cppcheck 2.10 does not follow into.
struct Listed {
    std::uint64_t bytes;
    // cppcheck-suppress unusedStructMember
    std::size_t size;
    // cppcheck-suppress unusedStructMember
    std::string_view upper_case;
};

// Every character of word_characters.h, white space with the upper case " ".
constexpr auto LISTED = [] {
    std::array<Listed, WHITE_SPACE.size() + WORD_LETTERS.size()> listed {};
    auto const of = [](char32_t code_point, std::string_view upper_case) {
        Utf8 const utf8 = utf8_of(code_point);
        return Listed { packed(utf8.text()), utf8.size, upper_case };
    };
    auto const out = std::ranges::transform(WHITE_SPACE, listed.begin(), [of](char32_t code_point) {
        return of(code_point, " ");
    }).out;
    std::ranges::transform(
        WORD_LETTERS, out, [of](WordCharacter const& letter) { return of(letter.code_point, letter.upper_case); });
    return listed;
}();

constexpr auto WORD_LETTERS_PACKED = [] {
    std::array<std::uint64_t, MENU_WORDS.size()> words {};
    std::ranges::transform(MENU_WORDS, words.begin(), packed);
    return words;
}();

// 1 + the index of the menu word that a line equals when it ends here, or 0.
constexpr std::uint8_t word_of(Progress const& progress)
{
    for (std::size_t word = 0; word != MENU_WORDS.size(); ++word) {
        if (!progress.no_word && progress.begun_length == 0 && progress.letters == WORD_LETTERS_PACKED[word]
            && progress.length == MENU_WORDS[word].size())
            return static_cast<std::uint8_t>(word + 1);
    }
    return 0;
}

// Takes a whole listed character, with the given upper case, into the progress of a line.
constexpr Progress take(Progress progress, std::string_view upper_case)
{
    if (upper_case == " ") {
        // White space is trimmed before the letters; after them, they must be a whole word.
        progress.no_word = progress.length != 0 && word_of(progress) == 0;
        progress.after_letters = progress.length != 0;
    } else if (progress.after_letters || progress.length + upper_case.size() > LONGEST_WORD) {
        progress.no_word = true;
    } else {
        progress.letters |= packed(upper_case) << (8 * progress.length);
        progress.length += upper_case.size();
        progress.no_word = std::ranges::none_of(WORD_LETTERS_PACKED,
            [&progress](std::uint64_t word) { return (word & first_bytes(progress.length)) == progress.letters; });
    }
    return progress.no_word ? Progress { .no_word = true } : progress;
}

// Bytes of no listed character all have class 0; every other byte has a class of its own.
constexpr auto BYTE_CLASSES = [] {
    std::array<std::uint8_t, 0x100> classes {};
    for (auto const& listed : LISTED) {
        for (std::size_t at = 0; at != listed.size; ++at)
            classes.at((listed.bytes >> (8 * at)) & 0xFF) = 1;
    }
    std::uint8_t count = 0;
    for (auto& byte_class : classes)
        byte_class = byte_class != 0 ? ++count : 0;
    return classes;
}();
// A class of no byte, which leaves every state as it is, for the bytes past the end of a line.
constexpr std::size_t PAST_THE_END = std::ranges::max(BYTE_CLASSES) + 1U;
// A power of two, so that a state's row of the table is found by a shift.
constexpr std::size_t CLASSES = std::bit_ceil(PAST_THE_END + 1);

// The states, numbered as they are first reached: the start of a line, then no word.
constexpr std::uint8_t START = 0;
constexpr std::uint8_t NO_WORD = 1;
constexpr std::size_t MOST_STATES = 0x100;

struct Automaton {
    std::array<std::uint8_t, MOST_STATES * CLASSES> next {};
    // For each state, 1 + the index of the menu word that a line ending there equals, or 0.
    std::array<std::uint8_t, MOST_STATES> words {};
};

// Each state is followed by each listed character's bytes. A character begun is kept only while
// it can still become one that leaves the line a possible word; any other byte ends in NO_WORD.
constexpr Automaton AUTOMATON = [] {
    Automaton automaton;
    std::ranges::fill(automaton.next, NO_WORD);
    std::array<Progress, MOST_STATES> states { Progress {}, Progress { .no_word = true } };
    std::size_t count = 2;
    for (std::size_t state = 0; state != count; ++state) {
        Progress const from = states.at(state);
        automaton.words.at(state) = word_of(from);
        Progress whole = from;
        whole.begun = 0;
        whole.begun_length = 0;
        for (Listed const& listed : LISTED) {
            if (from.no_word || (listed.bytes & first_bytes(from.begun_length)) != from.begun)
                continue;
            std::uint64_t const byte = (listed.bytes >> (8 * from.begun_length)) & 0xFF;
            Progress next = take(whole, listed.upper_case);
            if (listed.size > from.begun_length + 1) {
                if (next.no_word)
                    continue;
                next = from;
                next.begun |= byte << (8 * next.begun_length++);
            }
            std::size_t found = 0;
            while (found != count && !(states[found] == next))
                ++found;
            if (found == count)
                states.at(count++) = next; // more than MOST_STATES states cannot be numbered by a byte
            automaton.next.at(state * CLASSES + BYTE_CLASSES.at(static_cast<std::size_t>(byte)))
                = static_cast<std::uint8_t>(found);
        }
        automaton.next.at(state * CLASSES + PAST_THE_END) = static_cast<std::uint8_t>(state);
    }
    return automaton;
}();

// The lines that the masks let through are a few bytes long, and where one ends is not a branch:
// they are taken eight bytes at a time, those past the end of the line in the class that leaves
// the state as it is. The buffer has room for a block past the bytes read.
constexpr std::size_t RUN_STEP = 8;

std::uint8_t run(std::uint8_t state, char const* from, char const* to)
{
    for (; from < to && state != NO_WORD; from += RUN_STEP) {
        auto const left = static_cast<std::size_t>(to - from);
        for (std::size_t at = 0; at != RUN_STEP; ++at) {
            // All ones past the end of the line: a choice between the two classes would be compiled
            // back into the branch.
            std::size_t const past_end = std::size_t { 0 } - std::size_t { at >= left };
            std::size_t const byte_class
                = (BYTE_CLASSES[static_cast<unsigned char>(from[at])] & ~past_end) | (PAST_THE_END & past_end);
            state = AUTOMATON.next[state * CLASSES + byte_class];
        }
    }
    return state;
}

// What a line equals at each state's entry in `words`.
constexpr auto ANSWERS = [] {
    std::array<std::string_view, MENU_WORDS.size() + 1> answers {};
    std::ranges::copy(MENU_WORDS, answers.begin() + 1);
    return answers;
}();

// Where the line that runs up to `at` in the bytes read begins, after the last line feed before
// it, or 0 where it began before them.
[[gnu::always_inline]] inline std::size_t line_begin(Input const& input, std::size_t at)
{
    while (at != LOOK_BACK) {
        std::size_t const block = at - 1 - (at - 1 - LOOK_BACK) % BLOCK_BYTES;
        std::uint64_t const before_at = ~std::uint64_t { 0 } >> (BLOCK_BYTES - (at - block));
        std::uint64_t const line_feeds = input.blocks[(block - LOOK_BACK) / BLOCK_BYTES].line_feeds & before_at;
        if (line_feeds != 0)
            return block + BLOCK_BYTES - static_cast<std::size_t>(std::countl_zero(line_feeds));
        at = block;
    }
    return 0;
}

// The automaton's state once the line that runs up to `at` is read, from `begin` as line_begin
// gives it.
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
        std::size_t const begin = line_begin(input, input.end);
        input.state = state_at(input, begin, input.end);
        input.line_started = begin == 0 ? input.line_started || input.end != LOOK_BACK : begin != input.end;
    }
    std::memmove(input.buffer.data(), input.buffer.data() + input.end - LOOK_BACK, LOOK_BACK);
    input.block = input.end = LOOK_BACK;
    input.ahead = 0;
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
    input.runs_on = { .other = input.state == NO_WORD, .letter = input.state != START };
    input.classify(input.buffer.data() + LOOK_BACK, blocks, input.blocks.data(), input.runs_on);
    input.blocks[blocks - 1].invalid &= ~std::uint64_t { 0 } >> past_end;
    input.ahead = ~std::uint64_t { 0 };
    return 0;
}

// The one way a line is read, inline in both callers: find the next line feed that ends a line
// asked for, or a break of UTF-8, by the masks; then, if the line may be a word, run the automaton
// over it from where it begins. For a menu that answers only words and typed lines, that is a few
// lines in a hundred. Worked on in locals, which stay in registers.
[[gnu::always_inline]] inline int next_line(Input& input, Command& command, Lines lines)
{
    std::size_t block = input.block;
    std::uint64_t ahead = input.ahead;
    while (true) {
        Block const& masks = input.blocks[(block - LOOK_BACK) / BLOCK_BYTES];
        std::uint64_t const stops = (lines == Lines::every ? masks.line_feeds : masks.maybe_words) & ahead;
        std::uint64_t const invalid = masks.invalid & ahead;
        if ((stops | invalid) == 0) {
            block += BLOCK_BYTES;
            ahead = ~std::uint64_t { 0 };
            if (block < input.end)
                continue;
            input.block = block;
            if (int const error = read_more(input); error != 0)
                return error;
            block = input.block;
            ahead = input.ahead;
            continue;
        }
        // An invalid byte before the line feed, or with none ahead in the block, ends the reading.
        std::uint64_t const stop = stops & -stops;
        if ((invalid & (stop | (stop - 1))) != 0)
            return INVALID_UTF8;
        ahead &= -(stop << 1);
        std::size_t const at = block + static_cast<std::size_t>(std::countr_zero(stop));
        command.word = (masks.maybe_words & stop) != 0
            ? ANSWERS[AUTOMATON.words[state_at(input, line_begin(input, at), at)]]
            : std::string_view {};
        if (lines == Lines::every || !command.word.empty()) {
            input.block = block;
            input.ahead = ahead;
            return 0;
        }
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
    Command command;
    int const error = next_line(input, command, lines);
    if (error == END_OF_INPUT)
        return std::nullopt;
    if (error != 0)
        stop_reading(error, failure_message);
    return command;
}

}
