#include "console/normalize.h"

#include <algorithm>
#include <cstring>

namespace console {

namespace {

// What check_character returns for bytes that begin a valid character but end before it does.
constexpr int CUT_OFF = -1;

// The length of the character at the start of `bytes`, of which `available` (at least one) are at
// hand; 0 when they are not valid UTF-8.
int check_character(std::uint8_t const* bytes, std::size_t available)
{
    std::uint8_t const lead = bytes[0];
    if (lead < 0x80)
        return 1;
    // C0 and C1 could only start overlong forms, and F5 to FF values past U+10FFFF.
    if (lead < 0xC2 || lead > 0xF4)
        return 0;
    int const length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // After E0 and F0 the narrower range rules out overlong forms, after ED surrogates, and after
    // F4 values past U+10FFFF.
    std::uint8_t low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
    std::uint8_t high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
    for (int i = 1; i < length; ++i) {
        if (static_cast<std::size_t>(i) == available)
            return CUT_OFF;
        if (bytes[i] < low || bytes[i] > high)
            return 0;
        low = 0x80;
        high = 0xBF;
    }
    return length;
}

// The code point of a valid character of `length` bytes.
char32_t decode(std::uint8_t const* bytes, int length)
{
    constexpr std::array<std::uint8_t, 5> LEAD_BITS = { 0, 0x7F, 0x1F, 0x0F, 0x07 };
    char32_t code_point = bytes[0] & LEAD_BITS[static_cast<std::size_t>(length)];
    for (int i = 1; i < length; ++i)
        code_point = (code_point << 6) | (bytes[i] & 0x3F);
    return code_point;
}

// Whether a block of 64 code points holds a character of word_characters.h, which settles most
// other characters without a search.
constexpr std::size_t BLOCK_BITS = 6;
constexpr std::array<bool, (0x10000 >> BLOCK_BITS)> LISTED_BLOCKS = [] {
    std::array<bool, (0x10000 >> BLOCK_BITS)> blocks {};
    for (char32_t const code_point : WHITE_SPACE)
        blocks[code_point >> BLOCK_BITS] = true;
    for (auto const& letter : WORD_LETTERS)
        blocks[letter.code_point >> BLOCK_BITS] = true;
    return blocks;
}();

// Trims and upper-cases one more character into the command, or settles that the line is no word.
void take_character(LineScan& scan, Command& command, char32_t code_point)
{
    std::string_view upper_case;
    bool white = false;
    if (code_point < ASCII_WORD_CHARACTERS.size()) {
        char const& character = ASCII_WORD_CHARACTERS[code_point];
        white = character == ' ';
        upper_case = { &character, character == 0 || white ? 0U : 1U };
    } else if (code_point < 0x10000 && LISTED_BLOCKS[code_point >> BLOCK_BITS]) {
        white = std::ranges::find(WHITE_SPACE, code_point) != WHITE_SPACE.end();
        auto const letter = std::ranges::find(WORD_LETTERS, code_point, &WordCharacter::code_point);
        upper_case = letter != WORD_LETTERS.end() ? letter->upper_case : "";
    }
    if (white) {
        scan.after_letters = command.length != 0;
        return;
    }
    if (upper_case.empty() || scan.after_letters || command.length + upper_case.size() > LONGEST_COMMAND_BYTES) {
        command.no_word = true;
        command.length = 0;
        return;
    }
    std::ranges::copy(upper_case, command.letters.begin() + command.length);
    command.length = static_cast<std::uint8_t>(command.length + upper_case.size());
}

// Whether the eight bytes at `bytes` are all ASCII.
bool is_ascii_word(std::uint8_t const* bytes)
{
    std::uint64_t word = 0;
    std::memcpy(&word, bytes, sizeof word);
    return (word & 0x8080'8080'8080'8080) == 0;
}

// Sixteen bytes as one vector of GCC's and Clang's vector extension: each operation below is an
// instruction or two where the machine has vector registers, and the compiler spells it out lane
// by lane where it has none.
constexpr std::size_t STEP_BYTES = 16;
using Lanes = std::uint8_t __attribute__((vector_size(STEP_BYTES)));

Lanes load_step(std::uint8_t const* bytes)
{
    Lanes lanes;
    std::memcpy(&lanes, bytes, sizeof lanes);
    return lanes;
}

// Checks the bytes from `next` as UTF-8 sixteen at a time, each byte against the three before it,
// which is as far back as its character can begin; `next` begins a character and has at least
// three bytes of the line before it. Returns where a character that runs past the last step
// begins, or the end of the steps; nothing when a byte breaks UTF-8.
std::uint8_t const* check_steps(std::uint8_t const* next, std::uint8_t const* end)
{
    Lanes invalid {};
    for (; end - next >= static_cast<std::ptrdiff_t>(STEP_BYTES); next += STEP_BYTES) {
        Lanes const byte = load_step(next);
        Lanes const one_before = load_step(next - 1);
        Lanes const two_before = load_step(next - 2);
        Lanes const three_before = load_step(next - 3);
        // A byte must be a continuation byte (10xxxxxx) exactly where a lead byte is still owed
        // one; C0, C1 and F5 to FF are never valid; after E0, ED, F0 and F4 the next byte has a
        // narrower range.
        auto const continuation = (byte & 0xC0) == 0x80;
        auto const owed = (one_before >= 0xC0) | (two_before >= 0xE0) | (three_before >= 0xF0);
        auto const never_valid = (byte >= 0xF5) | ((byte & 0xFE) == 0xC0);
        auto const out_of_range = ((one_before == 0xE0) & (byte < 0xA0)) | ((one_before == 0xED) & (byte > 0x9F))
            | ((one_before == 0xF0) & (byte < 0x90)) | ((one_before == 0xF4) & (byte > 0x8F));
        invalid |= reinterpret_cast<Lanes>((continuation != owed) | never_valid | out_of_range);
    }
    std::array<std::uint64_t, 2> words {};
    std::memcpy(words.data(), &invalid, sizeof invalid);
    if ((words[0] | words[1]) != 0)
        return nullptr;
    // The steps checked the continuation bytes a lead byte in their last three owes only as far as
    // they reach; the character it leads is checked again whole.
    for (std::ptrdiff_t back = 1; back <= 3; ++back) {
        std::uint8_t const byte = next[-back];
        if ((byte & 0xC0) != 0x80)
            return byte >= 0xC0 && (byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2) > back ? next - back : next;
    }
    return next;
}

}

bool take_characters(LineScan& scan, Command& command, std::string_view piece)
{
    auto const* const begin = reinterpret_cast<std::uint8_t const*>(piece.data());
    auto const* const end = begin + piece.size();
    auto const* next = begin;
    // A character that the last piece cut off is first made whole from this one.
    if (scan.cut_length != 0) {
        std::size_t const added = std::min(scan.cut.size() - scan.cut_length, piece.size());
        std::copy(next, next + added, scan.cut.begin() + scan.cut_length);
        int const length = check_character(scan.cut.data(), scan.cut_length + added);
        if (length == 0)
            return false;
        if (length == CUT_OFF) {
            scan.cut_length = static_cast<std::uint8_t>(scan.cut_length + added);
            return true;
        }
        if (!command.no_word)
            take_character(scan, command, decode(scan.cut.data(), length));
        next += length - scan.cut_length;
        scan.cut_length = 0;
    }
    while (next < end) {
        // Once a character settles that the line is no word, the rest is only checked: ASCII needs
        // no look, and other text is checked a step at a time where the steps have the bytes they
        // look back at.
        if (command.no_word) {
            while (end - next >= 8 && is_ascii_word(next))
                next += 8;
            if (next - begin >= 3 && end - next >= static_cast<std::ptrdiff_t>(STEP_BYTES))
                next = check_steps(next, end);
            if (next == nullptr)
                return false;
            if (next == end)
                break;
        }
        int const length = check_character(next, static_cast<std::size_t>(end - next));
        if (length == 0)
            return false;
        if (length == CUT_OFF) {
            scan.cut_length = static_cast<std::uint8_t>(end - next);
            std::copy(next, end, scan.cut.begin());
            return true;
        }
        if (!command.no_word)
            take_character(scan, command, decode(next, length));
        next += length;
    }
    return true;
}

std::optional<Command> normalize_line(std::string_view line)
{
    line = line.substr(0, line.find('\n'));
    if (std::ranges::all_of(line, [](char byte) { return static_cast<unsigned char>(byte) < 0x80; }))
        return command_of_ascii_line(line);
    LineScan scan;
    Command command;
    if (!take_characters(scan, command, line) || scan.cut_length != 0)
        return std::nullopt;
    return command;
}

}
