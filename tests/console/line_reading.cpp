#include "console/line_reading.h"

#include "testing/memory_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

namespace line_reading {

using testing_support::ScopedFd;

std::unique_ptr<console::Input> input_on(int fd)
{
    auto input = std::make_unique<console::Input>();
    input->fd = fd;
    return input;
}

std::string describe(int result, console::Command const& command)
{
    if (result == console::END_OF_INPUT)
        return "(end of input)";
    if (result == console::INVALID_UTF8)
        return "(invalid UTF-8)";
    if (result != 0)
        return "(error " + std::to_string(result) + ")";
    if (command.no_word)
        return command.length == 0 ? "(no word)" : "(no word, length " + std::to_string(command.length) + ")";
    return std::string(command.text());
}

namespace {

std::vector<std::string> read_until_stopped(int fd)
{
    auto const input = input_on(fd);
    std::vector<std::string> lines;
    while (true) {
        console::Command command;
        int const result = console::read_line(*input, command);
        lines.push_back(describe(result, command));
        if (result != 0)
            return lines;
    }
}

}

std::vector<std::string> read_lines(std::string_view contents)
{
    ScopedFd const file(testing_support::memory_file(contents));
    return read_until_stopped(file.fd);
}

std::vector<std::string> read_lines_in_pieces(std::vector<std::string> const& pieces)
{
    int ends[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends), 0);
    ScopedFd const reading(ends[0]);
    {
        // Written without blocking, so that too many pieces fail the test rather than hang it.
        ScopedFd const writing(ends[1]);
        EXPECT_EQ(::fcntl(writing.fd, F_SETFL, O_NONBLOCK), 0);
        for (auto const& piece : pieces) {
            if (!piece.empty()) {
                EXPECT_EQ(
                    ::send(writing.fd, piece.data(), piece.size(), MSG_NOSIGNAL), static_cast<ssize_t>(piece.size()))
                    << "a piece did not fit in the socket's queue";
            }
        }
    }
    return read_until_stopped(reading.fd);
}

std::string encode_utf8(char32_t code_point)
{
    std::string bytes;
    if (code_point < 0x80) {
        bytes += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        bytes += static_cast<char>(0xC0 | (code_point >> 6));
        bytes += static_cast<char>(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        bytes += static_cast<char>(0xE0 | (code_point >> 12));
        bytes += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        bytes += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        bytes += static_cast<char>(0xF0 | (code_point >> 18));
        bytes += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
        bytes += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        bytes += static_cast<char>(0x80 | (code_point & 0x3F));
    }
    return bytes;
}

std::vector<std::string> cut_at(std::string_view text, std::vector<std::size_t> const& cuts)
{
    std::vector<std::string> pieces;
    std::size_t begin = 0;
    for (std::size_t const cut : cuts) {
        pieces.emplace_back(text.substr(begin, cut - begin));
        begin = cut;
    }
    pieces.emplace_back(text.substr(begin));
    return pieces;
}

std::vector<std::string> pieces_of(std::string_view text, std::size_t piece_bytes)
{
    std::vector<std::string> pieces;
    for (std::size_t begin = 0; begin < text.size(); begin += piece_bytes)
        pieces.emplace_back(text.substr(begin, piece_bytes));
    return pieces;
}

}
