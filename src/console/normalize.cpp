#include "console/normalize.h"

#include "support/fatal_stop.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <string>
#include <unicode/casemap.h>
#include <unicode/uchar.h>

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

char upper_case_ascii(std::uint8_t byte)
{
    bool const lower_case = static_cast<std::uint8_t>(byte - 'a') <= 'z' - 'a';
    return static_cast<char>(byte - lower_case * ('a' - 'A'));
}

// UTF-8 is checked by a state machine whose states are shift amounts into a 64-bit row per byte
// value: the row holds, at each state's shift, the state that byte leads to. A step is then one
// load indexed by the byte and one shift, with no branch, so long text goes at a byte a cycle.
// REJECT is 0 and every row holds 0 at shift 0, so a rejected line stays rejected.
using Utf8State = std::uint64_t;
constexpr Utf8State REJECT = 0;
constexpr Utf8State ACCEPT = 6;
// Continuation bytes still to come, of any value.
constexpr Utf8State ONE_MORE = 12;
constexpr Utf8State TWO_MORE = 18;
constexpr Utf8State THREE_MORE = 24;
// After the lead bytes whose next byte has a narrower range: E0 (no overlong forms), ED (no
// surrogates), F0 (no overlong forms) and F4 (nothing past U+10FFFF).
constexpr Utf8State AFTER_E0 = 30;
constexpr Utf8State AFTER_ED = 36;
constexpr Utf8State AFTER_F0 = 42;
constexpr Utf8State AFTER_F4 = 48;
constexpr Utf8State STATE_MASK = 63;

constexpr std::uint64_t transition(Utf8State from, Utf8State to)
{
    return to << from;
}

constexpr std::uint64_t utf8_row(std::uint8_t byte)
{
    if (byte < FIRST_NON_ASCII_BYTE)
        return transition(ACCEPT, ACCEPT);
    if (byte <= 0xBF) {
        // A continuation byte, 10xxxxxx.
        std::uint64_t row
            = transition(ONE_MORE, ACCEPT) | transition(TWO_MORE, ONE_MORE) | transition(THREE_MORE, TWO_MORE);
        if (byte <= 0x8F)
            row |= transition(AFTER_ED, ONE_MORE) | transition(AFTER_F4, TWO_MORE);
        else if (byte <= 0x9F)
            row |= transition(AFTER_ED, ONE_MORE) | transition(AFTER_F0, TWO_MORE);
        else
            row |= transition(AFTER_E0, ONE_MORE) | transition(AFTER_F0, TWO_MORE);
        return row;
    }
    // C0 and C1 could only start overlong forms, and F5 to FF values past U+10FFFF.
    if (byte <= 0xC1 || byte >= 0xF5)
        return 0;
    if (byte <= 0xDF)
        return transition(ACCEPT, ONE_MORE);
    if (byte == 0xE0)
        return transition(ACCEPT, AFTER_E0);
    if (byte == 0xED)
        return transition(ACCEPT, AFTER_ED);
    if (byte <= 0xEF)
        return transition(ACCEPT, TWO_MORE);
    if (byte == 0xF0)
        return transition(ACCEPT, AFTER_F0);
    if (byte == 0xF4)
        return transition(ACCEPT, AFTER_F4);
    return transition(ACCEPT, THREE_MORE);
}

constexpr std::size_t BYTE_VALUES = 256;

constexpr std::array<std::uint64_t, BYTE_VALUES> UTF8_ROWS = [] {
    std::array<std::uint64_t, BYTE_VALUES> rows {};
    for (std::size_t byte = 0; byte < BYTE_VALUES; ++byte)
        rows[byte] = utf8_row(static_cast<std::uint8_t>(byte));
    return rows;
}();

Utf8State step(Utf8State state, std::uint8_t byte)
{
    return (UTF8_ROWS[byte] >> state) & STATE_MASK;
}

// The bits a lead byte contributes to its code point, by the number of bytes it leads.
std::uint32_t lead_bits(std::uint8_t byte)
{
    constexpr std::uint8_t THREE_BYTE_LEAD = 0xE0;
    constexpr std::uint8_t FOUR_BYTE_LEAD = 0xF0;
    if (byte < THREE_BYTE_LEAD)
        return byte & 0x1FU;
    return byte < FOUR_BYTE_LEAD ? byte & 0x0FU : byte & 0x07U;
}

// ASCII is looked at eight bytes at a time, as one word; a byte with its high bit set is not
// ASCII.
constexpr std::size_t WORD_BYTES = 8;
constexpr std::uint64_t HIGH_BITS = 0x8080'8080'8080'8080;
constexpr std::uint64_t EACH_BYTE = 0x0101'0101'0101'0101;

std::uint64_t load_word(std::uint8_t const* bytes)
{
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// Sixteen bytes with no high bit set are sixteen ASCII characters, all valid.
constexpr std::size_t ASCII_RUN_BYTES = 2 * WORD_BYTES;

bool is_ascii_run(std::uint8_t const* bytes)
{
    return ((load_word(bytes) | load_word(bytes + WORD_BYTES)) & HIGH_BITS) == 0;
}

// upper_case_ascii for eight ASCII bytes at once. Below 0x80 no sum here carries into the next
// byte, so each byte's high bit tells whether it is at least 'a' and whether it is past 'z'.
void upper_case_ascii_word(std::uint8_t const* bytes, char* upper_case)
{
    std::uint64_t const word = load_word(bytes);
    std::uint64_t const from_a = word + (FIRST_NON_ASCII_BYTE - 'a') * EACH_BYTE;
    std::uint64_t const past_z = word + (FIRST_NON_ASCII_BYTE - 'z' - 1) * EACH_BYTE;
    std::uint64_t const lower_case = from_a & ~past_z & HIGH_BITS;
    // 0x80 shifted down by two is 0x20, the distance from 'a' to 'A'.
    std::uint64_t const upper = word - (lower_case >> 2U);
    std::memcpy(upper_case, &upper, sizeof upper);
}

// Where the character cut off at the end of `bytes` begins, in bytes that are valid UTF-8 up to
// it: at the last byte that is not a continuation byte (10xxxxxx).
std::size_t start_of_last_character(std::uint8_t const* bytes, std::size_t size)
{
    constexpr std::uint8_t CONTINUATION_MASK = 0xC0;
    constexpr std::uint8_t CONTINUATION_BITS = 0x80;
    std::size_t start = size - 1;
    while ((bytes[start] & CONTINUATION_MASK) == CONTINUATION_BITS)
        --start;
    return start;
}

// Long text is checked for valid UTF-8 sixteen bytes at a time, each byte against the three before
// it: the lead byte of a byte's character is no further back than that. The block is a vector of
// the compiler's (the vector extension of GCC and Clang), which becomes SIMD instructions (SSE2 on
// x86-64, NEON on ARM); its lanes are the bytes in memory order, so byte order does not come into
// it.
constexpr std::size_t BLOCK_BYTES = 16;
constexpr std::size_t LOOK_BACK_BYTES = 3;
using ByteBlock = std::uint8_t __attribute__((vector_size(BLOCK_BYTES)));

ByteBlock load_block(std::uint8_t const* bytes)
{
    ByteBlock block;
    std::memcpy(&block, bytes, sizeof block);
    return block;
}

// Whether the sixteen bytes at `block` are valid UTF-8 as far as they and the three bytes before
// them show; a character that goes on past the block is settled by the next one.
bool is_valid_block(std::uint8_t const* block)
{
    ByteBlock const byte = load_block(block);
    ByteBlock const one_before = load_block(block - 1);
    ByteBlock const two_before = load_block(block - 2);
    ByteBlock const three_before = load_block(block - 3);
    // A byte must be a continuation byte (10xxxxxx) exactly where a lead byte is still owed one:
    // just after a lead of two or more bytes, two after a lead of three or four, three after a
    // lead of four. Characters that would overlap are caught too: the later lead byte, not being a
    // continuation byte, falls where the earlier one owes one.
    auto const continuation = (byte & 0xC0) == 0x80;
    auto const owed = (one_before >= 0xC0) | (two_before >= 0xE0) | (three_before >= 0xF0);
    // C0 and C1 could only start overlong forms, and F5 to FF values past U+10FFFF.
    auto const never_valid = (byte >= 0xF5) | ((byte & 0xFE) == 0xC0);
    // The leads whose next byte has a narrower range: E0 (no overlong forms), ED (no surrogates),
    // F0 (no overlong forms) and F4 (nothing past U+10FFFF).
    auto const out_of_range = ((one_before == 0xE0) & (byte < 0xA0)) | ((one_before == 0xED) & (byte > 0x9F))
        | ((one_before == 0xF0) & (byte < 0x90)) | ((one_before == 0xF4) & (byte > 0x8F));
    auto const wrong = (continuation != owed) | never_valid | out_of_range;
    std::array<std::uint64_t, 2> halves {};
    static_assert(sizeof halves == sizeof wrong);
    std::memcpy(halves.data(), &wrong, sizeof halves);
    return (halves[0] | halves[1]) == 0;
}

// Whether no character before `bytes` still owes continuation bytes, looking at the three bytes
// before it.
bool follows_whole_characters(std::uint8_t const* bytes)
{
    return bytes[-1] < 0xC0 && bytes[-2] < 0xE0 && bytes[-3] < 0xF0;
}

// Where the target has no SIMD instructions, the compiler checks a block a lane at a time, slower
// than the state machine: there the state machine takes all of the text.
#if defined(__SSE2__) || defined(__ARM_NEON)
constexpr bool CHECK_IN_BLOCKS = true;
#else
constexpr bool CHECK_IN_BLOCKS = false;
#endif

// Checks `bytes` for valid UTF-8, in blocks where the target has SIMD instructions and the rest
// with the state machine; returns how many it took, as scan_line does.
std::optional<std::size_t> skip_valid_characters(std::uint8_t const* bytes, std::size_t size, LineEnd end)
{
    std::size_t next = 0;
    if (CHECK_IN_BLOCKS && size >= BLOCK_BYTES) {
        // Nothing comes before the first block: zero bytes, being ASCII, owe nothing.
        std::array<std::uint8_t, LOOK_BACK_BYTES + BLOCK_BYTES> first {};
        std::memcpy(first.data() + LOOK_BACK_BYTES, bytes, BLOCK_BYTES);
        for (; size - next >= BLOCK_BYTES; next += BLOCK_BYTES) {
            std::uint8_t const* const block = next == 0 ? first.data() + LOOK_BACK_BYTES : bytes + next;
            // A block of ASCII needs only that the characters before it are whole.
            static_assert(ASCII_RUN_BYTES == BLOCK_BYTES);
            bool const ascii = is_ascii_run(block) && follows_whole_characters(block);
            if (!ascii && !is_valid_block(block))
                return std::nullopt;
        }
        // The last character the blocks hold may go on past them: the steps start where it does.
        next = start_of_last_character(bytes, next);
    }
    Utf8State state = ACCEPT;
    while (next < size) {
        if (state == ACCEPT && size - next >= ASCII_RUN_BYTES && is_ascii_run(bytes + next)) {
            next += ASCII_RUN_BYTES;
            continue;
        }
        // Text outside ASCII rarely has sixteen ASCII bytes in a row: a stretch of sixteen steps
        // between looks saves asking after every character, and its fixed length lets the
        // steps be laid out one after another. The bits above the state's six are left
        // in place between steps, as a shift looks only at the low six bits of its count: a step
        // is then a load and a shift.
        std::size_t const stretch = std::min(size - next, ASCII_RUN_BYTES);
        if (stretch == ASCII_RUN_BYTES) {
#pragma GCC unroll 16
            for (std::size_t i = 0; i < ASCII_RUN_BYTES; ++i)
                state = UTF8_ROWS[bytes[next + i]] >> (state & STATE_MASK);
        } else {
            for (std::size_t i = 0; i < stretch; ++i)
                state = UTF8_ROWS[bytes[next + i]] >> (state & STATE_MASK);
        }
        next += stretch;
        state &= STATE_MASK;
        if (state == REJECT)
            return std::nullopt;
    }
    if (state == ACCEPT)
        return size;
    if (end == LineEnd::Here)
        return std::nullopt;
    return start_of_last_character(bytes, size);
}

CharacterData ask_icu(char32_t code_point, std::string_view encoded)
{
    CharacterData data { .code_point = code_point,
        .white_space = u_hasBinaryProperty(static_cast<UChar32>(code_point), UCHAR_WHITE_SPACE) != 0 };
    UErrorCode status = U_ZERO_ERROR;
    // The root locale: "" and not the process's locale, so that no language's rules apply; and
    // in it each character upper-cases on its own, without regard to its neighbours.
    int32_t const length = icu::CaseMap::utf8ToUpper("", 0, encoded.data(), static_cast<int32_t>(encoded.size()),
        data.upper_case.data(), static_cast<int32_t>(data.upper_case.size()), nullptr, status);
    if (U_FAILURE(status))
        support::fatal_stop(std::string("upper-casing a command failed: ") + u_errorName(status));
    data.upper_case_length = static_cast<std::uint8_t>(length);
    return data;
}

CharacterData const& character_data(CharacterCache& cache, char32_t code_point, std::string_view encoded)
{
    CharacterData& slot = cache.slots[code_point % CharacterCache::SLOTS];
    if (slot.code_point != code_point)
        slot = ask_icu(code_point, encoded);
    return slot;
}

// Takes one character of `encoded_length` bytes into the counts, and its upper case into
// `kept_upper_case` while it could still be part of a menu word.
void add_character(LineCounts& counts, char* kept_upper_case, std::size_t encoded_length, bool white_space,
    std::span<char const, SCRATCH_BYTES> upper_case_slot, std::size_t upper_case_length)
{
    if (counts.length == 0 && white_space)
        return;
    counts.length += encoded_length;
    // `length` counts everything before this character too, so what is kept stays one unbroken
    // prefix of the line.
    if (counts.length <= LONGEST_MATCHABLE_LINE_BYTES) {
        // The whole of the slot is copied, a fixed size; what lies past the upper case is scratch.
        std::memcpy(kept_upper_case + counts.upper_case_length, upper_case_slot.data(), SCRATCH_BYTES);
        counts.upper_case_length += upper_case_length;
    }
    if (!white_space) {
        counts.trimmed_length = counts.length;
        counts.trimmed_upper_case_length = counts.upper_case_length;
    }
}

// The same for a run of ASCII characters, all of `bytes`: most lines are one such run, and in it
// a byte is a character that upper-cases to one byte, so the run is taken as a whole.
void add_ascii_run(LineCounts& counts, char* kept_upper_case, std::uint8_t const* bytes, std::size_t size)
{
    std::size_t first = 0;
    if (counts.length == 0) {
        while (first < size && is_ascii_white_space(bytes[first]))
            ++first;
    }
    std::size_t last = size;
    while (last > first && is_ascii_white_space(bytes[last - 1]))
        --last;
    if (last > first) {
        counts.trimmed_length = counts.length + (last - first);
        // Only read while the trimmed line is short enough to be kept whole.
        counts.trimmed_upper_case_length = counts.upper_case_length + (last - first);
    }
    // Below LONGEST_MATCHABLE_LINE_BYTES here, so it fits a 32-bit size too.
    std::size_t const room = counts.length < LONGEST_MATCHABLE_LINE_BYTES
        ? LONGEST_MATCHABLE_LINE_BYTES - static_cast<std::size_t>(counts.length)
        : 0;
    std::size_t const kept = std::min(size - first, room);
    // Whole words while eight bytes can be read, even past what is kept: the bytes written past it
    // fall in the scratch room.
    std::size_t i = 0;
    for (; i < kept && size - first - i >= WORD_BYTES; i += WORD_BYTES)
        upper_case_ascii_word(bytes + first + i, kept_upper_case + counts.upper_case_length + i);
    for (; i < kept; ++i)
        kept_upper_case[counts.upper_case_length + i] = upper_case_ascii(bytes[first + i]);
    counts.upper_case_length += kept;
    counts.length += size - first;
}

// The number of ASCII bytes at the front of `bytes`, looked at a word at a time.
std::size_t count_leading_ascii(std::uint8_t const* bytes, std::size_t size)
{
    std::size_t next = 0;
    while (size - next >= WORD_BYTES && (load_word(bytes + next) & HIGH_BITS) == 0)
        next += WORD_BYTES;
    while (next < size && bytes[next] < FIRST_NON_ASCII_BYTE)
        ++next;
    return next;
}

// Takes whole characters from the front of `text` while the trimmed line could still be a menu
// word; returns how many bytes it took, or nothing when they are not valid UTF-8. Stops early at
// a character cut off by the end of `text`.
std::optional<std::size_t> take_characters(
    LineScan& scan, CharacterCache& cache, std::uint8_t const* bytes, std::size_t size)
{
    // The counts are worked on in a local, where the stores of upper-case bytes cannot reach them
    // and they can stay in registers.
    LineCounts counts = scan.counts;
    std::size_t next = 0;
    while (next < size && counts.trimmed_length <= LONGEST_MATCHABLE_LINE_BYTES) {
        std::uint8_t const lead = bytes[next];
        if (lead < FIRST_NON_ASCII_BYTE) {
            std::size_t const run = count_leading_ascii(bytes + next, size - next);
            add_ascii_run(counts, scan.upper_case.data(), bytes + next, run);
            next += run;
            continue;
        }
        Utf8State state = step(ACCEPT, lead);
        char32_t code_point = lead_bits(lead);
        std::size_t character_end = next + 1;
        for (; state > ACCEPT && character_end < size; ++character_end) {
            state = step(state, bytes[character_end]);
            code_point = (code_point << 6U) | (bytes[character_end] & 0x3FU);
        }
        if (state == REJECT)
            return std::nullopt;
        if (state != ACCEPT)
            break;
        std::string_view const encoded(reinterpret_cast<char const*>(bytes) + next, character_end - next);
        CharacterData const& data = character_data(cache, code_point, encoded);
        add_character(
            counts, scan.upper_case.data(), encoded.size(), data.white_space, data.upper_case, data.upper_case_length);
        next = character_end;
    }
    scan.counts = counts;
    return next;
}

}

std::optional<std::size_t> scan_line(LineScan& scan, CharacterCache& cache, std::string_view bytes, LineEnd end)
{
    auto const* const data = reinterpret_cast<std::uint8_t const*>(bytes.data());
    auto const taken = take_characters(scan, cache, data, bytes.size());
    if (!taken || *taken == bytes.size())
        return taken;
    // Once the trimmed line is too long to be a command, nothing after it can make it shorter:
    // the rest is only checked for valid UTF-8. That check also settles a character that
    // take_characters left because the end of `bytes` cut it off.
    auto const valid = skip_valid_characters(data + *taken, bytes.size() - *taken, end);
    if (!valid)
        return std::nullopt;
    return *taken + *valid;
}

Command finish_line(LineScan const& scan)
{
    if (scan.counts.trimmed_length > LONGEST_MATCHABLE_LINE_BYTES)
        return Command { .upper_case = {}, .length = 0, .too_long = true };
    Command command {
        .upper_case = {}, .length = static_cast<std::uint8_t>(scan.counts.trimmed_upper_case_length), .too_long = false
    };
    // Only the bytes in use. The case data bounds them (LONGEST_UPPER_CASE_BYTES, held by a unit
    // test over every code point); a hardened build checks the copy against the buffer as well, so
    // a bound that ever proved wrong would stop the program rather than overrun the command.
    std::memcpy(command.upper_case.data(), scan.upper_case.data(), scan.counts.trimmed_upper_case_length);
    return command;
}

std::optional<Command> normalize_line(std::string_view line, CharacterCache& cache)
{
    LineScan scan;
    if (!scan_line(scan, cache, line, LineEnd::Here))
        return std::nullopt;
    return finish_line(scan);
}

}
