// How fast the reader takes lines, for the kinds of line the menus meet most: each case reads a
// file in memory of one kind of line, over and over, through read_command.

#include "console/read_command.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// At least this much of each kind, so that a round reads several buffers and its start costs little.
constexpr std::size_t FILE_BYTES = std::size_t { 1 } << 20;

void read_lines(benchmark::State& state, std::string const& line)
{
    std::string contents;
    std::int64_t lines = 0;
    for (; contents.size() < FILE_BYTES; ++lines)
        contents += line;
    int const fd = ::memfd_create("dice-bench", MFD_CLOEXEC);
    if (fd < 0 || ::write(fd, contents.data(), contents.size()) != static_cast<ssize_t>(contents.size())) {
        state.SkipWithError("cannot write the file in memory");
        return;
    }
    auto const input = std::make_unique<console::Input>();
    for (auto _ : state) {
        ::lseek(fd, 0, SEEK_SET);
        *input = console::Input {};
        input->fd = fd;
        while (auto const command = console::read_command(*input, "bench"))
            benchmark::DoNotOptimize(command);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(contents.size()));
    state.SetItemsProcessed(state.iterations() * lines);
    ::close(fd);
}

void typed_command(benchmark::State& state)
{
    read_lines(state, "  Settings\r\n");
}
BENCHMARK(typed_command);

void mixed_unicode_line(benchmark::State& state)
{
    // LATIN SMALL LIGATURE ST, LATIN SMALL LETTER SHARP S, IDEOGRAPHIC SPACE, CYRILLIC
    read_lines(state, "\uFB06art \u00DF \u0434\u0430\u3000\n");
}
BENCHMARK(mixed_unicode_line);

void long_ascii_line(benchmark::State& state)
{
    read_lines(state, std::string(64 * 1024, 'a') + "\n");
}
BENCHMARK(long_ascii_line);

void long_mixed_script_line(benchmark::State& state)
{
    std::string line;
    while (line.size() < 64 * 1024)
        line += "word \u0441\u043B\u043E\u0432\u043E \u5358\u8A9E "; // CYRILLIC, CJK
    read_lines(state, line + "\n");
}
BENCHMARK(long_mixed_script_line);

}
