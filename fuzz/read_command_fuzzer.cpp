// Feeds arbitrary bytes, split into lines, through the line reader and the normaliser, and checks
// each line against a second path through ICU that shares nothing with the program's: UTF-16
// conversion, trimming by code units and u_strToUpper in place of the UTF-8 case map.

#include "console/normalize.h"
#include "console/read_command.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

void require(bool holds, char const* what, std::string_view line)
{
    if (holds)
        return;
    (void)std::fprintf(stderr, "broken: %s, for a line of %zu bytes\n", what, line.size());
    std::abort();
}

// Strict decoding; nothing when the bytes are not valid UTF-8.
std::optional<std::u16string> to_utf16(std::string_view bytes)
{
    // No character takes more UTF-16 units than UTF-8 bytes.
    std::u16string text(bytes.size() + 1, u'\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8(text.data(), static_cast<int32_t>(text.size()), &length, bytes.data(),
        static_cast<int32_t>(bytes.size()), &status);
    if (U_FAILURE(status))
        return std::nullopt;
    text.resize(static_cast<std::size_t>(length));
    return text;
}

std::string to_utf8(std::u16string_view text)
{
    // Three bytes at most for each UTF-16 unit.
    std::string bytes(3 * text.size() + 1, '\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8(bytes.data(), static_cast<int32_t>(bytes.size()), &length, text.data(),
        static_cast<int32_t>(text.size()), &status);
    require(U_SUCCESS(status), "u_strToUTF8 failed", {});
    bytes.resize(static_cast<std::size_t>(length));
    return bytes;
}

std::u16string to_upper(std::u16string_view text)
{
    UErrorCode status = U_ZERO_ERROR;
    int32_t const length = u_strToUpper(nullptr, 0, text.data(), static_cast<int32_t>(text.size()), "", &status);
    std::u16string upper(static_cast<std::size_t>(length) + 1, u'\0');
    status = U_ZERO_ERROR;
    u_strToUpper(
        upper.data(), static_cast<int32_t>(upper.size()), text.data(), static_cast<int32_t>(text.size()), "", &status);
    require(U_SUCCESS(status), "u_strToUpper failed", {});
    upper.resize(static_cast<std::size_t>(length));
    return upper;
}

bool is_white_space(UChar32 character)
{
    return u_hasBinaryProperty(character, UCHAR_WHITE_SPACE) != 0;
}

std::u16string_view trim(std::u16string_view text)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end) {
        UChar32 character = 0;
        std::size_t next = begin;
        U16_NEXT(text.data(), next, end, character);
        if (!is_white_space(character))
            break;
        begin = next;
    }
    while (end > begin) {
        UChar32 character = 0;
        std::size_t previous = end;
        U16_PREV(text.data(), begin, previous, character);
        if (!is_white_space(character))
            break;
        end = previous;
    }
    return text.substr(begin, end - begin);
}

struct Expected {
    // Read through std::optional's ->, which cppcheck 2.10 does not follow.
    // cppcheck-suppress unusedStructMember
    std::string text;
    bool no_word = false;
};

// What the program must make of `line`, or nothing when the line must be reported as invalid: its
// upper case when that is made only of the menu words' letters, and short enough to be one.
std::optional<Expected> expected_command(std::string_view line)
{
    auto const decoded = to_utf16(line);
    if (!decoded)
        return std::nullopt;
    std::string const upper = to_utf8(to_upper(trim(*decoded)));
    if (upper.size() > console::LONGEST_COMMAND_BYTES
        || upper.find_first_not_of("STARTSETTINGSPIG") != std::string::npos)
        return Expected { .text = {}, .no_word = true };
    return Expected { .text = upper, .no_word = false };
}

// Offers the line `piece_bytes` at a time, as the reader does when a line straddles reads.
std::optional<console::Command> normalize_in_pieces(std::string_view line, std::size_t piece_bytes)
{
    line = line.substr(0, line.find('\n'));
    console::LineScan scan;
    console::Command command;
    for (std::size_t offered = 0; offered < line.size(); offered += piece_bytes) {
        if (!console::take_characters(scan, command, line.substr(offered, piece_bytes)))
            return std::nullopt;
    }
    if (scan.cut_length != 0)
        return std::nullopt;
    return command;
}

void check_command(
    std::optional<console::Command> const& command, std::optional<Expected> const& expected, std::string_view line)
{
    require(command.has_value() == expected.has_value(), "valid and invalid UTF-8 told apart wrongly", line);
    if (!command)
        return;
    require(command->no_word == expected->no_word, "no_word differs", line);
    require(command->text() == expected->text, "the text differs from ICU's UTF-16 upper-casing", line);
}

// The lines as the reader takes them: each through its line feed, the last one up to the end.
std::vector<std::string_view> split_lines(std::string_view bytes)
{
    std::vector<std::string_view> lines;
    while (!bytes.empty()) {
        auto const line_feed = bytes.find('\n');
        std::size_t const length = line_feed == std::string_view::npos ? bytes.size() : line_feed + 1;
        lines.push_back(bytes.substr(0, length));
        bytes.remove_prefix(length);
    }
    return lines;
}

// The real reader over a file holding the lines up to the first invalid one; the invalid line
// itself would stop the process, and it is checked above to be reported.
void check_reader(std::vector<std::string_view> const& lines, std::vector<std::optional<Expected>> const& expected)
{
    int const fd = ::memfd_create("read_command_fuzzer", MFD_CLOEXEC);
    require(fd >= 0, "memfd_create failed", {});
    std::size_t valid_lines = 0;
    while (valid_lines < lines.size() && expected[valid_lines]) {
        auto const line = lines[valid_lines];
        require(::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()), "write failed", line);
        ++valid_lines;
    }
    require(::lseek(fd, 0, SEEK_SET) == 0, "lseek failed", {});

    auto input = std::make_unique<console::Input>();
    input->fd = fd;
    for (std::size_t i = 0; i < valid_lines; ++i)
        check_command(console::read_command(*input, "fuzz"), expected[i], lines[i]);
    require(!console::read_command(*input, "fuzz"), "a line read after the last one", {});
    ::close(fd);
}

}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view const bytes(reinterpret_cast<char const*>(data), size);
    // Pieces of every size up to two four-byte characters, chosen by the length so that each seed
    // stays the plain text it is.
    std::size_t const piece_bytes = 1 + size % 8;

    auto const lines = split_lines(bytes);
    std::vector<std::optional<Expected>> expected;
    for (auto const line : lines) {
        expected.push_back(expected_command(line));
        check_command(console::normalize_line(line), expected.back(), line);
        check_command(normalize_in_pieces(line, piece_bytes), expected.back(), line);
    }
    check_reader(lines, expected);
    return 0;
}
