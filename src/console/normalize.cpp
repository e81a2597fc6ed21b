#include "console/normalize.h"

#include "console/word_characters.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

namespace console {

namespace {

// Every character of word_characters.h by code point, white space with the upper case " ".
constexpr auto LISTED = [] {
    std::array<WordCharacter, WHITE_SPACE.size() + WORD_LETTERS.size()> listed {};
    auto const letters = std::ranges::transform(WHITE_SPACE, listed.begin(), [](char32_t code_point) {
        return WordCharacter { code_point, " " };
    }).out;
    std::ranges::copy(WORD_LETTERS, letters);
    std::ranges::sort(listed, {}, &WordCharacter::code_point);
    return listed;
}();

// Trims and upper-cases one more character into the command, or settles that the line is no word.
void take_character(LineScan& scan, Command& command, char32_t code_point)
{
    std::string_view upper_case { &ASCII_UPPER_CASE[code_point & 0x7F], ASCII_UPPER_CASE[code_point & 0x7F] != 0 };
    if (code_point >= 0x80) {
        auto const found = std::ranges::lower_bound(LISTED, code_point, {}, &WordCharacter::code_point);
        upper_case = found != LISTED.end() && found->code_point == code_point ? found->upper_case : "";
    }
    if (upper_case == " ") {
        scan.after_letters = command.length != 0;
    } else if (upper_case.empty() || scan.after_letters || command.length + upper_case.size() > LONGEST_COMMAND_BYTES) {
        command.no_word = true;
        command.length = 0;
    } else {
        std::ranges::copy(upper_case, command.letters.begin() + command.length);
        command.length = static_cast<std::uint8_t>(command.length + upper_case.size());
    }
}

// The character at the start of `bytes`, of which `available` (at least one) are at hand. Its
// length is 0 when the bytes are not valid UTF-8, and CUT_OFF when they end before it does.
constexpr int CUT_OFF = -1;
struct Character {
    int length = 0;
    char32_t code_point = 0;
};
[[gnu::always_inline]] inline Character next_character(std::uint8_t const* bytes, std::size_t available)
{
    std::uint8_t const lead = bytes[0];
    // ASCII stands alone; a continuation byte cannot lead, C0 and C1 could only start overlong
    // forms, and F5 to FF values past U+10FFFF.
    if (lead < 0xC2 || lead > 0xF4)
        return { lead < 0x80 ? 1 : 0, lead };
    int const length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // After E0 and F0 a narrower range rules out overlong forms, after ED surrogates, and after F4
    // values past U+10FFFF.
    std::uint8_t low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
    std::uint8_t high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
    char32_t code_point = lead & (0x7FU >> length);
    for (int i = 1; i < length; ++i, low = 0x80, high = 0xBF) {
        if (static_cast<std::size_t>(i) == available || bytes[i] < low || bytes[i] > high)
            return { static_cast<std::size_t>(i) == available ? CUT_OFF : 0 };
        code_point = (code_point << 6) | (bytes[i] & 0x3FU);
    }
    return { length, code_point };
}

// A vector of GCC's and Clang's vector extension: an instruction or two for each operation where
// the machine has vector registers, lane by lane where not.
constexpr std::ptrdiff_t STEP_BYTES = 16;
using Lanes = std::uint8_t __attribute__((vector_size(STEP_BYTES)));

// Checks the bytes from `next`, which begins a character after at least three checked bytes, a
// step at a time, each byte against the three before it, as far back as its character can begin.
// Returns where a character that runs past the steps begins, or their end; nothing when invalid.
std::uint8_t const* check_steps(std::uint8_t const* next, std::uint8_t const* end)
{
    Lanes invalid {};
    for (; end - next >= STEP_BYTES; next += STEP_BYTES) {
        Lanes const byte = load_bytes<Lanes>(next);
        Lanes const one_before = load_bytes<Lanes>(next - 1);
        // A byte must be a continuation byte (10xxxxxx) exactly where a lead byte still owes one.
        auto const owed
            = (one_before >= 0xC0) | (load_bytes<Lanes>(next - 2) >= 0xE0) | (load_bytes<Lanes>(next - 3) >= 0xF0);
        auto const never_valid = (byte >= 0xF5) | ((byte & 0xFE) == 0xC0);
        auto const out_of_range = ((one_before == 0xE0) & (byte < 0xA0)) | ((one_before == 0xED) & (byte > 0x9F))
            | ((one_before == 0xF0) & (byte < 0x90)) | ((one_before == 0xF4) & (byte > 0x8F));
        invalid |= reinterpret_cast<Lanes>((((byte & 0xC0) == 0x80) != owed) | never_valid | out_of_range);
    }
    auto const words = std::bit_cast<std::array<std::uint64_t, 2>>(invalid);
    if ((words[0] | words[1]) != 0)
        return nullptr;
    // A character begun in the last three bytes was checked only as far as the steps reach.
    for (std::ptrdiff_t back = 1; back <= 3; ++back) {
        if ((next[-back] & 0xC0) != 0x80)
            return next[-back] >= (back == 1 ? 0xC0 : back == 2 ? 0xE0 : 0xF0) ? next - back : next;
    }
    return next;
}

}

bool take_characters(LineScan& scan, Command& command, std::string_view piece)
{
    auto const* const begin = reinterpret_cast<std::uint8_t const*>(piece.data());
    auto const* const end = begin + piece.size();
    auto const* next = begin;
    // A character that the last piece cut off is made whole from this one first.
    if (scan.cut_length != 0) {
        std::size_t const added = std::min(scan.cut.size() - scan.cut_length, piece.size());
        std::copy(begin, begin + added, scan.cut.begin() + scan.cut_length);
        Character const character = next_character(scan.cut.data(), scan.cut_length + added);
        if (character.length <= 0) {
            scan.cut_length = static_cast<std::uint8_t>(scan.cut_length + added);
            return character.length == CUT_OFF;
        }
        if (!command.no_word)
            take_character(scan, command, character.code_point);
        next += character.length - std::exchange(scan.cut_length, 0);
    }
    while (next < end) {
        // Once a character settles that the line is no word, the rest is only checked: ASCII needs
        // no look, and other text goes a step at a time where the steps have their three bytes before.
        while (command.no_word && end - next >= 8 && is_ascii_word(next))
            next += 8;
        if (command.no_word && next - begin >= 3 && end - next >= STEP_BYTES && !(next = check_steps(next, end)))
            return false;
        if (next == end)
            break;
        Character const character = next_character(next, static_cast<std::size_t>(end - next));
        if (character.length == CUT_OFF)
            scan.cut_length = static_cast<std::uint8_t>(std::copy(next, end, scan.cut.begin()) - scan.cut.begin());
        if (character.length <= 0)
            return character.length == CUT_OFF;
        if (!command.no_word)
            take_character(scan, command, character.code_point);
        next += character.length;
    }
    return true;
}

std::optional<Command> command_of_unicode_line(std::string_view line)
{
    LineScan scan;
    Command command;
    if (!take_characters(scan, command, line) || scan.cut_length != 0)
        return std::nullopt;
    return command;
}

}
