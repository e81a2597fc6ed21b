/*
 * Feeds text to console::read_line through real descriptors and turns each result into a string
 * that tests can compare. A memory file delivers the text whole, a packet socket delivers it in
 * chosen pieces, and both end in the same reading loop. The remaining functions build test data:
 * UTF-8 encodings, valid and broken byte forms, lines around them and ways to cut them, with a
 * separate validity check to compare the reader against.
 */
#include "console/line_reading.h"

#include "testing/memory_file.h"

#include <cstdint>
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
    // The two named results are told apart first, since the general test for non-zero would report
    // them as plain error numbers.
    if (result == console::END_OF_INPUT)
        return "(end of input)";
    if (result == console::INVALID_UTF8)
        return "(invalid UTF-8)";
    if (result != 0)
        return "(error " + std::to_string(result) + ")";
    return command.word.empty() ? "(no word)" : std::string(command.word);
}

namespace {

std::vector<std::string> read_until_stopped(int fd)
{
    auto const input = input_on(fd);
    std::vector<std::string> lines;
    while (true) {
        // A fresh command for each line, so that no word carries over from the line before.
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
    // The writing end is closed at the end of the block below, before any reading: the reader then
    // finds the end of input after the last queued piece instead of waiting for more.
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
    // U+00E9, for example, takes the two-byte branch: 0xC0 | 3 gives C3 and 0x80 | 0x29 gives A9.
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

bool is_valid_utf8(std::string_view bytes)
{
    for (std::size_t at = 0; at < bytes.size();) {
        // Plain char may be signed, and a byte such as C3 would then compare as negative.
        auto const byte = [bytes](std::size_t place) { return static_cast<unsigned char>(bytes[place]); };
        unsigned const lead = byte(at);
        if (lead < 0x80) {
            ++at;
            continue;
        }
        // The length the lead byte says, and the range its second byte must be in, which is narrower
        // than that of any continuation byte after E0, ED, F0 and F4.
        std::size_t length = 0;
        unsigned low = 0x80;
        unsigned high = 0xBF;
        // C0 and C1 are left out because they could only begin overlong forms of ASCII; like a
        // stray continuation byte, they end in the last branch.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            // After E0, a second byte below A0 would encode a value under 0x800; after ED, one
            // above 9F would encode a surrogate.
            low = lead == 0xE0 ? 0xA0 : low;
            high = lead == 0xED ? 0x9F : high;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            // After F0, a second byte below 90 would encode a value under 0x10000; after F4, one
            // above 8F would pass 0x10FFFF.
            low = lead == 0xF0 ? 0x90 : low;
            high = lead == 0xF4 ? 0x8F : high;
        } else {
            return false;
        }
        // The length is tested first, so that a character cut off by the end of `bytes` is refused
        // before its second byte is read.
        if (bytes.size() - at < length || byte(at + 1) < low || byte(at + 1) > high)
            return false;
        for (std::size_t next = 2; next < length; ++next) {
            if ((byte(at + next) & 0xC0U) != 0x80)
                return false;
        }
        at += length;
    }
    return true;
}

std::vector<std::string> forms_to_validate()
{
    std::vector<std::string> forms;
    // Pads a form that is too short for its first byte: E1 41 becomes E1 41 80. One that is long
    // enough stays as it is.
    auto const add_form = [&forms](std::string form) {
        auto const lead = static_cast<std::uint8_t>(form[0]);
        std::size_t const length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        while (form.size() < length)
            form += '\x80';
        forms.push_back(form);
    };
    for (int lead = 0x80; lead <= 0xFF; ++lead) {
        for (int next = 0; next <= 0xFF; ++next)
            add_form({ static_cast<char>(lead), static_cast<char>(next) });
        forms.push_back(static_cast<char>(lead) + std::string(16, 'a') + "\x80\x80\x80");
    }
    // The second start is one byte short of its length, so `last` falls in the third place and
    // add_form supplies the fourth.
    for (std::string const start : { "\xE1\x80", "\xF1\x80", "\xF1\x80\x80" }) {
        for (int last = 0; last <= 0xFF; ++last)
            add_form(start + static_cast<char>(last));
    }
    return forms;
}

std::vector<LineAround> lines_around(std::string const& form, std::size_t bytes_after_inside)
{
    std::vector<LineAround> lines;
    // The first prefix is two bytes long in UTF-8 and the second one, so the form begins at 2 or
    // at 1.
    for (std::string const before : { "\u00E9", " " }) { // LATIN SMALL LETTER E WITH ACUTE
        for (std::size_t const after : { std::size_t { 0 }, bytes_after_inside })
            lines.push_back({ before + form + std::string(after, 'a') + "\n", before.size() });
    }
    return lines;
}

// Gives one piece more than there are cuts: "abcde" cut at 2 and 4 gives "ab", "cd" and "e". A
// repeated cut gives an empty piece.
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

// REQUIRES: piece_bytes != 0, or the loop would not advance. Ten bytes in pieces of four give 4, 4
// and 2; empty text gives no piece.
std::vector<std::string> pieces_of(std::string_view text, std::size_t piece_bytes)
{
    std::vector<std::string> pieces;
    for (std::size_t begin = 0; begin < text.size(); begin += piece_bytes)
        pieces.emplace_back(text.substr(begin, piece_bytes));
    return pieces;
}

}
