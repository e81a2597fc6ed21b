// How long one throw of the die takes, from a clock reading to a face.

#include "dice/clock.h"
#include "dice/die.h"
#include "dice/pig.h"

#include <benchmark/benchmark.h>

namespace {

void die_face_from_a_clock_value(benchmark::State& state)
{
    dice::UInt128 clock_nanos = 1'700'000'000'000'000'000;
    for (auto _ : state) {
        benchmark::DoNotOptimize(dice::die_face(clock_nanos, dice::PIG_DIE_MODULUS));
        ++clock_nanos;
    }
}
BENCHMARK(die_face_from_a_clock_value);

void roll_die_on_the_system_clock(benchmark::State& state)
{
    dice::SystemClock clock;
    for (auto _ : state)
        benchmark::DoNotOptimize(dice::roll_die(clock, dice::PIG_DIE_MODULUS));
}
BENCHMARK(roll_die_on_the_system_clock);

}
