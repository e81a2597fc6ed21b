#include "console/normalize.h"

#include "support/fatal_stop.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/stringpiece.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace console {

namespace {

bool is_white_space(UChar32 character)
{
    return u_hasBinaryProperty(character, UCHAR_WHITE_SPACE) != 0;
}

void add_character(LineScan& scan, std::string_view encoded, UChar32 character)
{
    bool const white_space = is_white_space(character);
    if (scan.length == 0 && white_space)
        return;
    scan.length += encoded.size();
    if (!white_space)
        scan.trimmed_length = scan.length;
    // `length` counts everything before this character too, so the kept bytes stay one unbroken
    // prefix of the line.
    if (scan.length <= LONGEST_MATCHABLE_LINE_BYTES)
        scan.kept.append(encoded);
}

std::string upper_case(std::string_view text)
{
    std::string upper;
    icu::StringByteSink<std::string> sink(&upper, static_cast<int32_t>(text.size()));
    UErrorCode status = U_ZERO_ERROR;
    // The root locale: "" and not the process's locale, so that no language's rules apply.
    icu::CaseMap::utf8ToUpper(
        "", 0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink, nullptr, status);
    if (U_FAILURE(status))
        support::fatal_stop(std::string("upper-casing a command failed: ") + u_errorName(status));
    return upper;
}

}

std::optional<std::size_t> scan_line(LineScan& scan, std::string_view bytes, LineEnd end)
{
    auto const* const data = reinterpret_cast<std::uint8_t const*>(bytes.data());
    auto const size = static_cast<int32_t>(bytes.size());
    int32_t next = 0;
    while (next < size) {
        int32_t const start = next;
        int32_t const needed = U8_COUNT_TRAIL_BYTES(data[start]) + 1;
        if (end == LineEnd::Later && size - start < needed)
            return static_cast<std::size_t>(start);
        UChar32 character;
        U8_NEXT(data, next, size, character);
        if (character < 0)
            return std::nullopt;
        // Once the trimmed line is too long to be a command, nothing after it can make it
        // shorter: the rest is only checked for valid UTF-8.
        if (scan.trimmed_length <= LONGEST_MATCHABLE_LINE_BYTES)
            add_character(
                scan, bytes.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(next - start)), character);
    }
    return bytes.size();
}

Command finish_line(LineScan const& scan)
{
    if (scan.trimmed_length > LONGEST_MATCHABLE_LINE_BYTES)
        return { .text = {}, .too_long = true };
    return { .text = upper_case(std::string_view(scan.kept).substr(0, scan.trimmed_length)), .too_long = false };
}

std::optional<Command> normalize_line(std::string_view line)
{
    LineScan scan;
    if (!scan_line(scan, line, LineEnd::Here))
        return std::nullopt;
    return finish_line(scan);
}

}
