// The fastest correct reader for dice's job that this project has: it reads standard input as
// dice does (64 KiB at a time, keeping the three bytes before the next block), checks every byte
// as UTF-8, and decides for every line whether it equals a menu word once trimmed of White_Space
// and upper-cased, exactly as dice does, with dice's masks and automaton; then it prints how many
// lines equal each word. It has no menus, answers nothing and returns from no call for a line: it
// takes all the lines of a read in one loop, and loads no C++ runtime.
//
// usage: correct_floor < input
// Exit status 1 if the input is not valid UTF-8.

#include "console/read_command.h"
#include "console/word_characters.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <unistd.h>

namespace {

using console::Block;
using console::BLOCK_BYTES;
using console::LOOK_BACK;

std::uint8_t run(std::uint8_t state, char const* from, char const* to)
{
    for (; from != to; ++from)
        state
            = console::NEXT_STATE[state * console::CLASSES + console::BYTE_CLASSES[static_cast<unsigned char>(*from)]];
    return state;
}

}

int main()
{
    console::Classify const classify = console::best_classifier();
    static std::array<char, LOOK_BACK + console::INPUT_BUFFER_BYTES + BLOCK_BYTES> buffer {};
    static std::array<Block, console::INPUT_BUFFER_BYTES / BLOCK_BYTES + 1> masks {};
    // Lines that equal no word, and each of the menu words.
    std::array<std::uint64_t, console::MENU_WORDS.size() + 1> counts {};
    std::size_t end = LOOK_BACK;
    console::RunsOn runs_on;
    // The state of the line that runs on from the reads before, and whether it has begun.
    std::uint8_t state = console::START;
    bool line_started = false;
    for (bool more = true; more;) {
        ssize_t const count = read(STDIN_FILENO, buffer.data() + end, console::INPUT_BUFFER_BYTES);
        if (count < 0)
            return 2;
        more = count > 0;
        if (!more && !line_started)
            break;
        end += static_cast<std::size_t>(count);
        if (!more)
            buffer[end++] = '\n';
        std::size_t const blocks = (end - LOOK_BACK + BLOCK_BYTES - 1) / BLOCK_BYTES;
        std::size_t const past_end = blocks * BLOCK_BYTES - (end - LOOK_BACK);
        std::memset(buffer.data() + end, ' ', past_end);
        runs_on = { .other = state == console::NO_WORD, .key = state != console::START };
        classify(buffer.data() + LOOK_BACK, blocks, masks.data(), runs_on);
        masks[blocks - 1].invalid &= ~std::uint64_t { 0 } >> past_end;
        // Where the line at hand begins: 0 while it is the one that runs on from the reads before.
        std::size_t begin = 0;
        for (std::size_t block = 0; block != blocks; ++block) {
            Block const& block_masks = masks[block];
            if (block_masks.invalid != 0)
                return 1;
            std::size_t const base = LOOK_BACK + block * BLOCK_BYTES;
            for (std::uint64_t stops = block_masks.maybe_words; stops != 0; stops &= stops - 1) {
                auto const at = static_cast<std::size_t>(std::countr_zero(stops));
                std::uint64_t const before = block_masks.line_feeds & ((std::uint64_t { 1 } << at) - 1);
                std::size_t const from
                    = before != 0 ? base + BLOCK_BYTES - static_cast<std::size_t>(std::countl_zero(before)) : begin;
                std::uint8_t const last = from == 0
                    ? run(state, buffer.data() + LOOK_BACK, buffer.data() + base + at)
                    : run(console::START, buffer.data() + from, buffer.data() + base + at);
                ++counts[console::WORD_AT_STATE[last]];
            }
            if (block_masks.line_feeds != 0)
                begin = base + BLOCK_BYTES - static_cast<std::size_t>(std::countl_zero(block_masks.line_feeds));
        }
        // The line that runs on past the bytes read, carried as the automaton's state.
        if (runs_on.other)
            state = console::NO_WORD;
        else
            state = begin == 0 ? run(state, buffer.data() + LOOK_BACK, buffer.data() + end)
                               : run(console::START, buffer.data() + begin, buffer.data() + end);
        line_started = begin == 0 ? line_started || end != LOOK_BACK : begin != end;
        if (auto const byte = static_cast<std::uint8_t>(buffer[end - 1]);
            more && (byte >= 0xF5 || (byte & 0xFE) == 0xC0))
            return 1;
        std::memmove(buffer.data(), buffer.data() + end - LOOK_BACK, LOOK_BACK);
        end = LOOK_BACK;
    }
    for (std::size_t word = 0; word != console::MENU_WORDS.size(); ++word)
        std::printf("%s%.*s %llu", word == 0 ? "" : " ", static_cast<int>(console::MENU_WORDS[word].size()),
            console::MENU_WORDS[word].data(), static_cast<unsigned long long>(counts[word + 1]));
    std::printf("\n");
    return 0;
}
