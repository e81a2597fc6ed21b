#include "console/read_command.h"

#include "console/word_characters.h"
#include "support/descriptor_io.h"
#include "support/fatal_stop.h"
#include "support/os_error.h"

#include <cstdint>
#include <cstring>
#include <span>

namespace console {

namespace {

// The character that the bytes from `from` to `to` begin with, by the Unicode Standard's table of
// well-formed byte sequences, and its length in bytes. A length of 0 says that they are no
// character; a length past `to`, that they are the first bytes of one that more bytes may complete.
struct Character {
    // cppcheck 2.10 does not see a member read through a structured binding.
    // cppcheck-suppress unusedStructMember
    char32_t code_point;
    int length;
};

// Taken into the loop that checks each read, where the time of text outside ASCII goes.
[[gnu::always_inline]] inline Character character_at(char const* from, char const* to)
{
    auto const byte = [from](int at) { return static_cast<unsigned char>(from[at]); };
    unsigned const lead = byte(0);
    int const length = lead < 0x80 ? 1 : lead < 0xC2 ? 0 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 0;
    // The lead byte without the high bits that give the length, the bit after which is 0.
    char32_t code_point = lead & (0xFFU >> length);
    // The second byte's range is narrower than a continuation byte's after E0, ED, F0 and F4,
    // which would otherwise begin overlong forms, surrogates and values past U+10FFFF.
    unsigned low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
    unsigned high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
    for (int next = 1; next < length && from + next != to; ++next, low = 0x80, high = 0xBF) {
        if (byte(next) < low || byte(next) > high)
            return { 0, 0 };
        code_point = (code_point << 6) | (byte(next) & 0x3FU);
    }
    return { code_point, length };
}

// Where the bytes from `from` to `to` stop being whole UTF-8 characters. ASCII is passed over
// eight bytes at a time.
char const* valid_up_to(char const* from, char const* to)
{
    for (int length = 0; from != to; from += length) {
        std::uint64_t eight = 0;
        if (to - from >= 8 && (std::memcpy(&eight, from, 8), eight & 0x8080'8080'8080'8080) == 0)
            length = 8;
        else if (length = character_at(from, to).length; length == 0 || length > to - from)
            return from;
    }
    return to;
}

// What a character is to a line: " " for white space, which trimming drops; its full upper case
// where that is made only of the menu words' letters; or nothing.
constexpr std::string_view look_up(char32_t character)
{
    if (std::binary_search(WHITE_SPACE.begin(), WHITE_SPACE.end(), character))
        return " ";
    auto const found = std::lower_bound(WORD_LETTERS.begin(), WORD_LETTERS.end(), character,
        [](WordCharacter const& letter, char32_t code_point) { return letter.code_point < code_point; });
    return found != WORD_LETTERS.end() && found->code_point == character ? found->upper_case : std::string_view {};
}

// The same for every ASCII character, looked up once, since most lines are ASCII.
constexpr auto ASCII = [] {
    std::array<std::string_view, 0x80> ascii {};
    for (char32_t character = 0; character != ascii.size(); ++character)
        ascii[character] = look_up(character);
    return ascii;
}();

// Takes the characters from `from` to `to`, whole and valid, into what the line has said so far.
// Once the line can be no word, the rest of it needs no look.
void take(LineSoFar& line, char const* from, char const* to)
{
    while (from != to && line.letter_count != line.letters.size()) {
        auto const [character, length] = character_at(from, to);
        from += length;
        std::string_view const upper = character < ASCII.size() ? ASCII[character] : look_up(character);
        if (upper == " ")
            line.after_letters = line.letter_count != 0;
        else if (line.after_letters || upper.empty() || upper.size() > line.letters.size() - line.letter_count)
            line.letter_count = line.letters.size();
        else
            for (char const letter : upper)
                line.letters[line.letter_count++] = letter;
    }
}

// Every failure to read a command ends here, so that invalid UTF-8 is reported from one place; and
// apart, so that the report's frame, a few hundred bytes behind a stack guard, is not made for
// every line.
[[noreturn, gnu::cold, gnu::noinline]] void stop_reading(int error, std::string_view failure_message)
{
    if (error == INVALID_UTF8)
        support::fatal_stop({ failure_message, ": invalid data: stream did not contain valid UTF-8" });
    support::fatal_stop(
        { failure_message, ": ", support::os_error_kind(error), ": ", support::describe_os_error(error) });
}

}

int read_line(Input& input, Command& command)
{
    char* const bytes = input.buffer.data();
    while (true) {
        // The line feed is looked for among whole characters only, so that a line that breaks
        // UTF-8 before it ends is never taken.
        if (auto const* const line_feed
            = static_cast<char const*>(std::memchr(bytes + input.begin, '\n', input.checked - input.begin))) {
            take(input.line, bytes + input.begin, line_feed);
            input.begin = static_cast<std::size_t>(line_feed + 1 - bytes);
            std::string_view const letters(input.line.letters.data(), input.line.letter_count);
            auto const word = std::find(MENU_WORDS.begin(), MENU_WORDS.end(), letters);
            command.word = word == MENU_WORDS.end() ? std::string_view {} : *word;
            input.line = {};
            return 0;
        }
        // A byte after the whole characters either begins one that the read cut off, or breaks
        // UTF-8 whatever follows it, which is reported without waiting for more input.
        if (input.checked != input.end && character_at(bytes + input.checked, bytes + input.end).length == 0)
            return INVALID_UTF8;
        // The line runs on past the bytes read. They are taken first, as far as their whole
        // characters go, so that only the bytes of one that the read cut off stay, moved to the
        // front of the buffer: a line of any length costs no more memory.
        take(input.line, bytes + input.begin, bytes + input.checked);
        input.line.begun = input.line.begun || input.begin != input.checked;
        std::memmove(bytes, bytes + input.checked, input.end - input.checked);
        input.end -= input.checked;
        input.begin = 0;
        auto const [count, error] = support::read_some(input.fd, std::span(input.buffer).subspan(input.end));
        input.end += count;
        // The end of input ends the last line as a line feed would. The bytes of a character cut
        // off there come before it, and are then the invalid UTF-8 they show.
        if (count == 0 && error == 0 && (input.end != 0 || input.line.begun))
            input.buffer[input.end++] = '\n';
        input.checked = static_cast<std::size_t>(valid_up_to(bytes, bytes + input.end) - bytes);
        if (error != 0 || input.end == 0)
            return error != 0 ? error : END_OF_INPUT;
    }
}

// Out of line even where link-time optimisation could take it into the menus: a report's
// call-stack listing then names the menu that asked.
[[gnu::noinline]] std::optional<Command> read_command(Input& input, std::string_view failure_message)
{
    // Read into the command returned, which is then not copied: a copy read back whole at once
    // from the two halves just written would wait for them, for every line.
    std::optional<Command> command(std::in_place);
    if (int const error = read_line(input, *command); error == END_OF_INPUT)
        command.reset();
    else if (error != 0)
        stop_reading(error, failure_message);
    return command;
}
}
