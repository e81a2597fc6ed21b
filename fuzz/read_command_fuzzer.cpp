// Feeds arbitrary bytes through the line reader, from a file and in pieces from a socket, and
// checks each line against a second path through ICU that shares nothing with the program's: UTF-16
// conversion, trimming by code units and u_strToUpper.

#include "console/read_command.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <sys/socket.h>
#include <thread>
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

// The menu word that the program must find `line` to be, empty for none, or nothing when the line
// must be reported as invalid.
using Expected = std::string;

std::optional<Expected> expected_command(std::string_view line)
{
    auto const decoded = to_utf16(line);
    if (!decoded)
        return std::nullopt;
    std::string const upper = to_utf8(to_upper(trim(*decoded)));
    return std::find(console::MENU_WORDS.begin(), console::MENU_WORDS.end(), upper) == console::MENU_WORDS.end()
        ? ""
        : upper;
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

// What read_line gives for each line up to the first invalid one, which must be reported as
// invalid, and nothing past it; or, when every line is valid, the end of input after the last.
void check_reads(
    int fd, std::vector<std::string_view> const& lines, std::vector<std::optional<Expected>> const& expected)
{
    auto const input = std::make_unique<console::Input>();
    input->fd = fd;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        console::Command command;
        int const result = console::read_line(*input, command);
        if (!expected[i]) {
            require(result == console::INVALID_UTF8, "an invalid line not reported as invalid", lines[i]);
            return;
        }
        require(result == 0, "a valid line not read as one", lines[i]);
        require(command.word == *expected[i], "the word differs from ICU's trim and UTF-16 upper-casing", lines[i]);
    }
    console::Command command;
    require(console::read_line(*input, command) == console::END_OF_INPUT, "a line read after the last one", {});
}

// The bytes from a file, read whole.
void check_file(std::string_view bytes, std::vector<std::string_view> const& lines,
    std::vector<std::optional<Expected>> const& expected)
{
    int const fd = ::memfd_create("read_command_fuzzer", MFD_CLOEXEC);
    require(fd >= 0, "memfd_create failed", {});
    require(::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()), "write failed", {});
    require(::lseek(fd, 0, SEEK_SET) == 0, "lseek failed", {});
    check_reads(fd, lines, expected);
    ::close(fd);
}

// Sends `bytes` in pieces of `piece_bytes`, one packet each, and closes the socket; stops early when
// the reader has closed its end, which fails the send rather than raising SIGPIPE.
void send_pieces(int writing, std::string_view bytes, std::size_t piece_bytes)
{
    for (std::size_t sent = 0; sent < bytes.size(); sent += piece_bytes) {
        std::size_t const size = std::min(piece_bytes, bytes.size() - sent);
        if (::send(writing, bytes.data() + sent, size, MSG_NOSIGNAL) != static_cast<ssize_t>(size))
            break;
    }
    ::close(writing);
}

// The bytes arriving `piece_bytes` at a time, each piece one read of its own, from a socket of
// packets. A few pieces fit in its queue; more are written from a thread.
void check_pieces(std::string_view bytes, std::size_t piece_bytes, std::vector<std::string_view> const& lines,
    std::vector<std::optional<Expected>> const& expected)
{
    int ends[2];
    require(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) == 0, "socketpair failed", {});
    constexpr std::size_t QUEUED_PIECES = 64;
    std::thread writer;
    if (bytes.size() <= QUEUED_PIECES * piece_bytes)
        send_pieces(ends[1], bytes, piece_bytes);
    else
        writer = std::thread(send_pieces, ends[1], bytes, piece_bytes);
    check_reads(ends[0], lines, expected);
    ::close(ends[0]);
    if (writer.joinable())
        writer.join();
}

}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view const bytes(reinterpret_cast<char const*>(data), size);
    auto const lines = split_lines(bytes);
    std::vector<std::optional<Expected>> expected;
    expected.reserve(lines.size());
    for (auto const line : lines)
        expected.push_back(expected_command(line));
    check_file(bytes, lines, expected);
    // Pieces of every size up to two four-byte characters, chosen by the length so that each seed
    // stays the plain text it is.
    check_pieces(bytes, 1 + size % 8, lines, expected);
    return 0;
}
