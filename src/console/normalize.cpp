#include "console/normalize.h"

#include "support/fatal_stop.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <string>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <unicode/casemap.h>
#include <unicode/uchar.h>

namespace console {

namespace {

// Most input is ASCII, where a byte is a character and ICU need not be asked: the white space
// and the upper case of U+0000 to U+007F are taken here sixteen bytes at a time, and a unit test
// checks them against ICU character by character.
constexpr std::uint8_t FIRST_NON_ASCII_BYTE = 0x80;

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

// A step's sixteen bytes as one vector: each operation on it below is an instruction or two
// where the machine has vector registers, and the compiler spells it out lane by lane where it
// has none.
using Lanes = std::uint8_t __attribute__((vector_size(STEP_BYTES)));
// What a comparison of lanes gives: all ones in a lane where it holds, zero where not.
using LaneTruth = std::int8_t __attribute__((vector_size(STEP_BYTES)));

Lanes as_lanes(LaneTruth truth)
{
    return std::bit_cast<Lanes>(truth);
}

// The high bit of each lane as sixteen bits, lane i's at bit i.
unsigned high_bits(Lanes const& lanes)
{
#if defined(__SSE2__)
    return static_cast<unsigned>(_mm_movemask_epi8(std::bit_cast<__m128i>(lanes)));
#else
    // Eight lanes at a time as one 64-bit word, read in little-endian order on every machine so
    // that lane i is byte i. Each lane's high bit, moved down to the bottom of the lane, is
    // multiplied up to bit 56 + i, and no two of the products meet or carry.
    constexpr std::size_t WORD_BYTES = 8;
    auto const gather = [](std::uint64_t word) {
        if constexpr (std::endian::native == std::endian::big)
            word = __builtin_bswap64(word);
        constexpr std::uint64_t HIGH_BITS = 0x8080'8080'8080'8080;
        constexpr unsigned TO_LANE_BOTTOM = 7;
        constexpr std::uint64_t GATHER = 0x0102'0408'1020'4080;
        constexpr unsigned TOP_BYTE = 56;
        return static_cast<unsigned>((((word & HIGH_BITS) >> TO_LANE_BOTTOM) * GATHER) >> TOP_BYTE);
    };
    std::array<std::uint64_t, 2> words {};
    std::memcpy(words.data(), &lanes, sizeof lanes);
    return gather(words[0]) | (gather(words[1]) << WORD_BYTES);
#endif
}

// The lanes where `truth` holds, as sixteen bits.
unsigned lanes_where(LaneTruth truth)
{
    return high_bits(as_lanes(truth));
}

// The first `size` bytes, or sixteen if there are more; the lanes past them hold 0. Only the last
// step of the bytes offered is short.
Lanes load_step(std::uint8_t const* bytes, std::size_t size)
{
    Lanes lanes {};
    if (size >= STEP_BYTES) {
        std::memcpy(&lanes, bytes, sizeof lanes);
        return lanes;
    }
    for (std::size_t i = 0; i < size; ++i)
        lanes[i] = bytes[i];
    return lanes;
}

// The ASCII white space: ' ' and '\t' to '\r'. A difference below the low end wraps past the high.
unsigned ascii_white_space(Lanes const& lanes)
{
    return lanes_where((lanes == ' ') | (static_cast<Lanes>(lanes - '\t') <= '\r' - '\t'));
}

// Every lane that holds an ASCII lower-case letter upper-cased; the others, those outside ASCII
// among them, come out as they went in.
Lanes upper_case_ascii(Lanes const& lanes)
{
    Lanes const lower_case = as_lanes(static_cast<Lanes>(lanes - 'a') <= 'z' - 'a');
    return lanes - (lower_case & ('a' - 'A'));
}

// Sixteen bytes with no high bit set are sixteen ASCII characters, all valid.
constexpr std::size_t ASCII_RUN_BYTES = STEP_BYTES;

bool is_ascii_run(std::uint8_t const* bytes)
{
    return high_bits(load_step(bytes, ASCII_RUN_BYTES)) == 0;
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

// Long text is checked for valid UTF-8 a step of sixteen bytes at a time, each byte against the
// three before it: the lead byte of a byte's character is no further back than that. The lanes
// are the bytes in memory order, so byte order does not come into it.
constexpr std::size_t LOOK_BACK_BYTES = 3;

// Whether the sixteen bytes at `block` are valid UTF-8 as far as they and the three bytes before
// them show; a character that goes on past the block is settled by the next one.
bool is_valid_block(std::uint8_t const* block)
{
    Lanes const byte = load_step(block, STEP_BYTES);
    Lanes const one_before = load_step(block - 1, STEP_BYTES);
    Lanes const two_before = load_step(block - 2, STEP_BYTES);
    Lanes const three_before = load_step(block - 3, STEP_BYTES);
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
    return lanes_where((continuation != owed) | never_valid | out_of_range) == 0;
}

// Whether no character before `bytes` still owes continuation bytes, looking at the three bytes
// before it.
bool follows_whole_characters(std::uint8_t const* bytes)
{
    return bytes[-1] < 0xC0 && bytes[-2] < 0xE0 && bytes[-3] < 0xF0;
}

// Where the target has no SIMD instructions, the compiler checks a block a lane at a time, slower
// than the state machine: there the state machine takes all of the text.
#if (defined(__SSE2__) || defined(__ARM_NEON)) && !defined(DICE_PORTABLE)
constexpr bool CHECK_IN_BLOCKS = true;
#else
constexpr bool CHECK_IN_BLOCKS = false;
#endif

// Checks `bytes` for valid UTF-8, in blocks where the target has SIMD instructions and the rest
// with the state machine; returns how many it took, as scan_line does.
std::optional<std::size_t> skip_valid_characters(std::uint8_t const* bytes, std::size_t size, LineEnd end)
{
    std::size_t next = 0;
    if (CHECK_IN_BLOCKS && size >= STEP_BYTES) {
        // Nothing comes before the first block: zero bytes, being ASCII, owe nothing.
        std::array<std::uint8_t, LOOK_BACK_BYTES + STEP_BYTES> first {};
        std::memcpy(first.data() + LOOK_BACK_BYTES, bytes, STEP_BYTES);
        for (; size - next >= STEP_BYTES; next += STEP_BYTES) {
            std::uint8_t const* const block = next == 0 ? first.data() + LOOK_BACK_BYTES : bytes + next;
            // A block of ASCII needs only that the characters before it are whole.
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
    // The code point's block, of SLOTS code points each, is mixed into the low bits, so that two
    // scripts whose letters lie the same distance into their blocks (Cyrillic and kana, Greek and
    // the emoji) do not take turns in the same slots. Within one block this is a one-to-one
    // mapping, so the letters of one script still fall in slots of their own.
    std::size_t const block = code_point / CharacterCache::SLOTS;
    CharacterData& slot = cache.slots[(code_point ^ block) % CharacterCache::SLOTS];
    if (slot.code_point != code_point)
        slot = ask_icu(code_point, encoded);
    return slot;
}

// What take_characters returns for bytes that are not valid UTF-8: more than any buffer holds.
constexpr std::size_t NOT_UTF8 = std::numeric_limits<std::size_t>::max();

// Takes one character of `encoded_length` bytes into the counts, and its upper case into
// `kept_upper_case` while it could still be part of a menu word.
void add_character(LineCounts& counts, char* kept_upper_case, std::size_t encoded_length, bool white_space,
    std::array<char, CHARACTER_UPPER_CASE_BYTES> const& upper_case_slot, std::size_t upper_case_length)
{
    if (counts.length == 0 && white_space)
        return;
    counts.length += encoded_length;
    // `length` counts everything before this character too, so what is kept stays one unbroken
    // prefix of the line.
    if (counts.length <= LONGEST_MATCHABLE_LINE_BYTES) {
        // The whole of the slot is copied, a fixed size; what lies past the upper case is scratch.
        std::memcpy(kept_upper_case + counts.upper_case_length, upper_case_slot.data(), upper_case_slot.size());
        counts.upper_case_length += upper_case_length;
    }
    if (!white_space) {
        counts.trimmed_length = counts.length;
        counts.trimmed_upper_case_length = counts.upper_case_length;
    }
}

// The same for the first `count` bytes of a step, `lanes`, ASCII characters all: most lines are
// a step of ASCII, taken whole without a branch for each byte.
void add_ascii_step(LineCounts& counts, char* kept_upper_case, Lanes const& lanes, std::size_t count)
{
    unsigned const text = ~ascii_white_space(lanes) & ((1U << count) - 1);
    std::size_t first = 0;
    if (counts.length == 0) {
        if (text == 0)
            return;
        // The white space that starts the line is dropped by storing the step that much earlier,
        // into the headroom.
        first = static_cast<std::size_t>(std::countr_zero(text));
    }
    std::size_t const taken = count - first;
    if (text != 0) {
        std::size_t const through_text = static_cast<std::size_t>(std::bit_width(text)) - first;
        counts.trimmed_length = counts.length + through_text;
        // Only read while the trimmed line is short enough to be kept whole.
        counts.trimmed_upper_case_length = counts.upper_case_length + through_text;
    }
    if (counts.length < LONGEST_MATCHABLE_LINE_BYTES) {
        // The whole step is stored, even past what is kept: the bytes written past it fall in the
        // scratch room. Below LONGEST_MATCHABLE_LINE_BYTES here, so it fits a 32-bit size too.
        std::size_t const room = LONGEST_MATCHABLE_LINE_BYTES - static_cast<std::size_t>(counts.length);
        Lanes const upper_case = upper_case_ascii(lanes);
        std::memcpy(kept_upper_case + counts.upper_case_length - first, &upper_case, sizeof upper_case);
        counts.upper_case_length += std::min(taken, room);
    }
    counts.length += taken;
}

// Takes whole characters from the front of `bytes`, through the first line feed, while the
// trimmed line could still be a menu word; returns how many bytes it took, or NOT_UTF8. Stops
// early at a character cut off by the end of `bytes`.
std::size_t take_characters(
    LineScan& scan, Command& command, CharacterCache& cache, std::uint8_t const* bytes, std::size_t size)
{
    // The counts are worked on in a local, where the stores of upper-case bytes cannot reach them
    // and they can stay in registers.
    LineCounts counts = scan.counts;
    char* const kept_upper_case = command.room.data() + HEADROOM_BYTES;
    std::size_t next = 0;
    while (next < size && counts.trimmed_length <= LONGEST_MATCHABLE_LINE_BYTES) {
        std::uint8_t const lead = bytes[next];
        if (lead < FIRST_NON_ASCII_BYTE) {
            // A step at a time: the ASCII characters before the first byte that is not ASCII or
            // is a line feed, and the line feed with them.
            std::size_t const available = std::min(size - next, STEP_BYTES);
            Lanes const lanes = load_step(bytes + next, available);
            unsigned const stops = (high_bits(lanes) | lanes_where(lanes == '\n')) & ((1U << available) - 1);
            std::size_t const ascii = stops == 0 ? available : static_cast<std::size_t>(std::countr_zero(stops));
            bool const line_feed = ascii < available && bytes[next + ascii] == '\n';
            std::size_t const taken = ascii + (line_feed ? 1 : 0);
            add_ascii_step(counts, kept_upper_case, lanes, taken);
            next += taken;
            if (line_feed) {
                scan.complete = true;
                break;
            }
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
            return NOT_UTF8;
        if (state != ACCEPT)
            break;
        std::string_view const encoded(reinterpret_cast<char const*>(bytes) + next, character_end - next);
        CharacterData const& data = character_data(cache, code_point, encoded);
        add_character(
            counts, kept_upper_case, encoded.size(), data.white_space, data.upper_case, data.upper_case_length);
        next = character_end;
    }
    scan.counts = counts;
    return next;
}

// Sets the command's length from the counts of a line that has ended.
void finish_command(LineCounts const& counts, Command& command)
{
    command.too_long = counts.trimmed_length > LONGEST_MATCHABLE_LINE_BYTES;
    // The case data bounds the upper case kept by LONGEST_UPPER_CASE_BYTES, which a unit test holds
    // over every code point.
    command.length = command.too_long ? 0 : static_cast<std::uint8_t>(counts.trimmed_upper_case_length);
}

}

std::optional<std::size_t> scan_line(
    LineScan& scan, Command& command, CharacterCache& cache, std::string_view bytes, LineEnd end)
{
    auto const* const data = reinterpret_cast<std::uint8_t const*>(bytes.data());
    std::size_t taken = take_characters(scan, command, cache, data, bytes.size());
    if (taken == NOT_UTF8)
        return std::nullopt;
    if (!scan.complete) {
        // Once the trimmed line is too long to be a command, nothing after it can make it shorter:
        // the rest of the line is only checked for valid UTF-8. That check also settles a character
        // that take_characters left because the end of `bytes` cut it off.
        std::string_view rest = bytes.substr(taken);
        auto const line_feed = rest.find('\n');
        scan.complete = line_feed != std::string_view::npos || end == LineEnd::Here;
        rest = rest.substr(0, line_feed == std::string_view::npos ? rest.size() : line_feed + 1);
        auto const valid
            = skip_valid_characters(data + taken, rest.size(), scan.complete ? LineEnd::Here : LineEnd::Later);
        if (!valid)
            return std::nullopt;
        taken += *valid;
    }
    if (scan.complete)
        finish_command(scan.counts, command);
    return taken;
}

std::optional<Command> normalize_line(std::string_view line, CharacterCache& cache)
{
    std::optional<Command> command(std::in_place);
    LineScan scan;
    if (!scan_line(scan, *command, cache, line, LineEnd::Here))
        command.reset();
    return command;
}

}
