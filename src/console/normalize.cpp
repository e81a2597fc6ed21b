#include "console/normalize.h"

#include "support/fatal_stop.h"

#include <algorithm>
#include <cstring>
#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/stringpiece.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace console {

namespace {

// Most input is ASCII, where a byte is a character and ICU need not be asked: the two rules
// below are what ICU answers for U+0000 to U+007F, which a unit test checks character by
// character.
constexpr std::uint8_t FIRST_NON_ASCII_BYTE = 0x80;

bool is_ascii_white_space(std::uint8_t byte)
{
    return byte == ' ' || (byte >= '\t' && byte <= '\r');
}

char upper_case_ascii(char byte)
{
    bool const lower_case = static_cast<unsigned char>(byte - 'a') <= 'z' - 'a';
    return static_cast<char>(byte - lower_case * ('a' - 'A'));
}

bool is_white_space(UChar32 character)
{
    if (character < FIRST_NON_ASCII_BYTE)
        return is_ascii_white_space(static_cast<std::uint8_t>(character));
    return u_hasBinaryProperty(character, UCHAR_WHITE_SPACE) != 0;
}

struct Character {
    UChar32 code_point = 0;
    // 0 when the character is cut off by the end of the bytes and the rest may follow.
    std::size_t length = 0;
};

// The character at the front of `bytes`, which are not empty; nothing when it is not valid UTF-8.
std::optional<Character> decode_character(std::string_view bytes, LineEnd end)
{
    auto const* const data = reinterpret_cast<std::uint8_t const*>(bytes.data());
    auto const size = static_cast<int32_t>(std::min<std::size_t>(bytes.size(), U8_MAX_LENGTH));
    if (end == LineEnd::Later && size < U8_COUNT_TRAIL_BYTES(data[0]) + 1)
        return Character {};
    int32_t next = 0;
    UChar32 code_point;
    U8_NEXT(data, next, size, code_point);
    if (code_point < 0)
        return std::nullopt;
    return Character { .code_point = code_point, .length = static_cast<std::size_t>(next) };
}

void add_character(LineScan& scan, std::string_view encoded, UChar32 code_point)
{
    bool const white_space = is_white_space(code_point);
    if (scan.length == 0 && white_space)
        return;
    scan.length += encoded.size();
    if (!white_space)
        scan.trimmed_length = scan.length;
    // `length` counts everything before this character too, so the kept bytes stay one unbroken
    // prefix of the line.
    if (scan.length <= LONGEST_MATCHABLE_LINE_BYTES)
        std::copy(encoded.begin(), encoded.end(), scan.kept.begin() + (scan.length - encoded.size()));
}

// Eight bytes with no high bit set are eight ASCII characters, all valid.
constexpr std::size_t WORD_BYTES = 8;
constexpr std::uint64_t HIGH_BITS = 0x8080'8080'8080'8080;

bool is_ascii_word(char const* bytes)
{
    std::uint64_t word;
    std::memcpy(&word, bytes, WORD_BYTES);
    return (word & HIGH_BITS) == 0;
}

// The number of ASCII bytes at the front of `bytes`, looked at two words at a time.
std::size_t count_leading_ascii(std::string_view bytes)
{
    std::size_t next = 0;
    while (bytes.size() - next >= 2 * WORD_BYTES && is_ascii_word(bytes.data() + next)
        && is_ascii_word(bytes.data() + next + WORD_BYTES))
        next += 2 * WORD_BYTES;
    if (bytes.size() - next >= WORD_BYTES && is_ascii_word(bytes.data() + next))
        next += WORD_BYTES;
    // A last word that overlaps the one before settles the rest at once when it is ASCII.
    if (bytes.size() - next < WORD_BYTES && bytes.size() >= WORD_BYTES
        && is_ascii_word(bytes.data() + bytes.size() - WORD_BYTES))
        return bytes.size();
    while (next < bytes.size() && static_cast<std::uint8_t>(bytes[next]) < FIRST_NON_ASCII_BYTE)
        ++next;
    return next;
}

bool is_ascii(std::string_view text)
{
    return count_leading_ascii(text) == text.size();
}

// The number of bytes at the front of `bytes` that are whole, valid characters (all of them,
// but for a character cut off at the end when LineEnd::Later); nothing when some are invalid.
std::optional<std::size_t> skip_valid_characters(std::string_view bytes, LineEnd end)
{
    auto const* const data = reinterpret_cast<std::uint8_t const*>(bytes.data());
    std::size_t next = 0;
    while (next < bytes.size()) {
        if (data[next] < FIRST_NON_ASCII_BYTE) {
            // A space between words of another script is not worth setting up a run for.
            bool const lone = next + 1 < bytes.size() && data[next + 1] >= FIRST_NON_ASCII_BYTE;
            next += lone ? 1 : count_leading_ascii(bytes.substr(next));
            continue;
        }
        auto const character = decode_character(bytes.substr(next), end);
        if (!character)
            return std::nullopt;
        if (character->length == 0)
            break;
        next += character->length;
    }
    return next;
}

std::string upper_case(std::string_view text)
{
    std::string upper;
    if (is_ascii(text)) {
        upper.resize(text.size());
        std::transform(text.begin(), text.end(), upper.begin(), upper_case_ascii);
        return upper;
    }
    icu::StringByteSink<std::string> sink(&upper, static_cast<int32_t>(text.size()));
    UErrorCode status = U_ZERO_ERROR;
    // The root locale: "" and not the process's locale, so that no language's rules apply.
    icu::CaseMap::utf8ToUpper(
        "", 0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink, nullptr, status);
    if (U_FAILURE(status))
        support::fatal_stop(std::string("upper-casing a command failed: ") + u_errorName(status));
    return upper;
}

// The character that ends at `end` in valid UTF-8: it starts at the last byte before `end` that
// is not a continuation byte (10xxxxxx).
Character character_before(std::string_view bytes, std::size_t end)
{
    constexpr std::uint8_t CONTINUATION_MASK = 0xC0;
    constexpr std::uint8_t CONTINUATION_BITS = 0x80;
    std::size_t start = end - 1;
    while (start > 0 && (static_cast<std::uint8_t>(bytes[start]) & CONTINUATION_MASK) == CONTINUATION_BITS)
        --start;
    return *decode_character(bytes.substr(start, end - start), LineEnd::Here);
}

// The text of a line of valid UTF-8 without the white space at either end. Only the characters
// at the ends are decoded, and ICU is asked only about those outside ASCII.
std::string_view trim_white_space(std::string_view line)
{
    // An ASCII byte is a whole character, and needs no decoding.
    auto const character_at = [line](std::size_t start) {
        auto const byte = static_cast<std::uint8_t>(line[start]);
        return byte < FIRST_NON_ASCII_BYTE ? Character { .code_point = byte, .length = 1 }
                                           : *decode_character(line.substr(start), LineEnd::Here);
    };
    auto const character_ending_at = [line](std::size_t end) {
        auto const byte = static_cast<std::uint8_t>(line[end - 1]);
        return byte < FIRST_NON_ASCII_BYTE ? Character { .code_point = byte, .length = 1 }
                                           : character_before(line, end);
    };
    std::size_t first = 0;
    while (first < line.size()) {
        auto const character = character_at(first);
        if (!is_white_space(character.code_point))
            break;
        first += character.length;
    }
    std::size_t last = line.size();
    while (last > first) {
        auto const character = character_ending_at(last);
        if (!is_white_space(character.code_point))
            break;
        last -= character.length;
    }
    return line.substr(first, last - first);
}

}

std::optional<std::size_t> scan_line(LineScan& scan, std::string_view bytes, LineEnd end)
{
    std::size_t next = 0;
    while (next < bytes.size() && scan.trimmed_length <= LONGEST_MATCHABLE_LINE_BYTES) {
        auto const byte = static_cast<std::uint8_t>(bytes[next]);
        Character character { .code_point = byte, .length = 1 };
        if (byte >= FIRST_NON_ASCII_BYTE) {
            auto const decoded = decode_character(bytes.substr(next), end);
            if (!decoded)
                return std::nullopt;
            if (decoded->length == 0)
                return next;
            character = *decoded;
        }
        add_character(scan, bytes.substr(next, character.length), character.code_point);
        next += character.length;
    }
    // Once the trimmed line is too long to be a command, nothing after it can make it shorter:
    // the rest is only checked for valid UTF-8.
    auto const valid = skip_valid_characters(bytes.substr(next), end);
    if (!valid)
        return std::nullopt;
    return next + *valid;
}

Command finish_line(LineScan const& scan)
{
    if (scan.trimmed_length > LONGEST_MATCHABLE_LINE_BYTES)
        return { .text = {}, .too_long = true };
    // No longer than the longest matchable line here, so it fits a 32-bit size too.
    return { .text = upper_case(std::string_view(scan.kept.data(), static_cast<std::size_t>(scan.trimmed_length))),
        .too_long = false };
}

std::optional<Command> normalize_line(std::string_view line)
{
    // With the whole line at hand it is checked first, and trimmed from both ends, so that the
    // middle of a line is only ever looked at for its UTF-8.
    if (!skip_valid_characters(line, LineEnd::Here))
        return std::nullopt;
    std::string_view const trimmed = trim_white_space(line);
    if (trimmed.size() > LONGEST_MATCHABLE_LINE_BYTES)
        return Command { .text = {}, .too_long = true };
    return Command { .text = upper_case(trimmed), .too_long = false };
}

}
