// How long normalising one line takes, for the kinds of line the menus meet most.

#include "console/normalize.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

namespace {

void normalize(benchmark::State& state, std::string const& line)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(console::normalize_line(line));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(line.size()));
}

void typed_command(benchmark::State& state)
{
    normalize(state, "  Settings\r\n");
}
BENCHMARK(typed_command);

void mixed_unicode_line(benchmark::State& state)
{
    // LATIN SMALL LIGATURE ST, LATIN SMALL LETTER SHARP S, IDEOGRAPHIC SPACE, CYRILLIC
    normalize(state, "\uFB06art \u00DF \u0434\u0430\u3000\n");
}
BENCHMARK(mixed_unicode_line);

void long_ascii_line(benchmark::State& state)
{
    normalize(state, std::string(64 * 1024, 'a') + "\n");
}
BENCHMARK(long_ascii_line);

void long_mixed_script_line(benchmark::State& state)
{
    std::string line;
    while (line.size() < 64 * 1024)
        line += "word \u0441\u043B\u043E\u0432\u043E \u5358\u8A9E "; // CYRILLIC, CJK
    normalize(state, line + "\n");
}
BENCHMARK(long_mixed_script_line);

}
