#pragma once

#include "console/read_command.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Ways for the reader's tests to hand it lines over real descriptors, whole or in pieces.
namespace line_reading {

// The input is large, so it lives on the heap rather than the test's stack.
std::unique_ptr<console::Input> input_on(int fd);

// What a call of read_line gave, as a test compares it: the menu word, "(no word)",
// "(invalid UTF-8)", "(end of input)" or "(error N)".
std::string describe(int result, console::Command const& command);

// Every line of `contents`, read through read_line from one memory file until a call gives other
// than 0, and described; the last entry is the end of input, or what stopped the reading.
std::vector<std::string> read_lines(std::string_view contents);

// The same, with each of `pieces` arriving as one read of its own, from a socket of packets. All
// of them are queued before reading, so they must be few and small (the default socket buffer
// holds some 270 pieces of one byte); an empty piece is left out, since an empty packet reads as
// the end of input.
std::vector<std::string> read_lines_in_pieces(std::vector<std::string> const& pieces);

// The UTF-8 of a scalar value, by a way of the tests' own.
std::string encode_utf8(char32_t code_point);

// Whether `bytes` are well-formed UTF-8, by the Unicode Standard's table of well-formed byte
// sequences: a check of the tests' own, a byte at a time, held to ICU's decoder where ICU is.
bool is_valid_utf8(std::string_view bytes);

// Short forms to validate: every byte outside ASCII with every byte after it, and every byte in
// the last place of a three- and a four-byte character, made up with continuation bytes to the
// length the first byte says; and every lead byte with ASCII between it and its continuation bytes.
std::vector<std::string> forms_to_validate();

struct LineAround {
    std::string line;
    // Where the form begins in the line.
    std::size_t form_at = 0;
};

// Lines that hold `form`, with their line feed: in a line settled as no word by its first
// character and in one that is not yet; at the end of the line and inside it, with
// `bytes_after_inside` ASCII letters after it.
std::vector<LineAround> lines_around(std::string const& form, std::size_t bytes_after_inside = 40);

// `text` cut before each of `cuts`, which are in order.
std::vector<std::string> cut_at(std::string_view text, std::vector<std::size_t> const& cuts);

// `text` in pieces of `piece_bytes`, the last one shorter.
std::vector<std::string> pieces_of(std::string_view text, std::size_t piece_bytes);

}
