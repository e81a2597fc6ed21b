// The least that a reader of dice's design does, with each instruction set: what is left of a correct
// reader once nothing is taken from a line. It reads as dice reads (64 KiB at a time, keeping the
// three bytes before the next block), makes the masks of every block of the read with dice's own
// `console::classifier` for the set named on its command line, and counts the lines that the masks
// say may be a menu word. It neither trims nor upper-cases nor answers anything, so a correct
// reader of this design takes longer.
//
// usage: classification_floor portable|ssse3|avx2|avx512bw < input
// Exit status 1 if the input is not valid UTF-8, 3 if this build or this processor lacks the set.

#include "console/read_command.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <unistd.h>
#include <utility>

namespace {

using console::Block;
using console::BLOCK_BYTES;
using console::Instructions;
using console::LOOK_BACK;

constexpr std::array<std::pair<std::string_view, Instructions>, 4> SETS = { {
    { "portable", Instructions::portable },
    { "ssse3", Instructions::ssse3 },
    { "avx2", Instructions::avx2 },
    { "avx512bw", Instructions::avx512bw },
} };

}

int main(int argc, char** argv)
{
    auto const* const set = argc == 2
        ? std::ranges::find(SETS, std::string_view(argv[1]), &std::pair<std::string_view, Instructions>::first)
        : SETS.end();
    console::Classify const classify = set == SETS.end() ? nullptr : console::classifier(set->second);
    if (classify == nullptr)
        return 3;
    // Past the bytes read, room for the line feed and the white space that end the input.
    static std::array<char, LOOK_BACK + console::INPUT_BUFFER_BYTES + BLOCK_BYTES> buffer {};
    static std::array<Block, console::INPUT_BUFFER_BYTES / BLOCK_BYTES + 1> masks {};
    std::size_t end = LOOK_BACK;
    std::uint64_t invalid = 0;
    std::uint64_t words = 0;
    console::RunsOn runs_on;
    bool read_any = false;
    for (bool more = true; more;) {
        ssize_t const count = read(STDIN_FILENO, buffer.data() + end, buffer.size() - BLOCK_BYTES - end);
        if (count < 0)
            return 2;
        more = count > 0;
        read_any |= more;
        end += static_cast<std::size_t>(count);
        // As in dice, the end of input ends the last line as a line feed would, even when the bytes
        // still to be checked are only the three kept; white space then fills up the last block,
        // and ends no line.
        if (!more && read_any) {
            std::memset(buffer.data() + end, ' ', BLOCK_BYTES);
            if (buffer[end - 1] != '\n')
                buffer[end++] = '\n';
            end += (BLOCK_BYTES - (end - LOOK_BACK) % BLOCK_BYTES) % BLOCK_BYTES;
        }
        std::size_t const blocks = (end - LOOK_BACK) / BLOCK_BYTES;
        classify(buffer.data() + LOOK_BACK, blocks, masks.data(), runs_on);
        for (std::size_t block = 0; block < blocks; ++block) {
            words += static_cast<std::uint64_t>(std::popcount(masks[block].maybe_words));
            invalid |= masks[block].invalid;
        }
        std::size_t const taken = LOOK_BACK + blocks * BLOCK_BYTES;
        std::memmove(buffer.data(), buffer.data() + taken - LOOK_BACK, end - taken + LOOK_BACK);
        end -= taken - LOOK_BACK;
    }
    std::printf("%llu lines may be a menu word\n", static_cast<unsigned long long>(words));
    return invalid != 0 ? 1 : 0;
}
