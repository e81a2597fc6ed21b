#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <dlfcn.h>
#include <string_view>
#include <utility>

// Preloaded into the program, this stops its wall clock at the moment DICE_FIXED_CLOCK gives: whole
// seconds since 1970-01-01T00:00:00 UTC, negative before it, and optionally a point and the
// nanoseconds on from them, as "2147483648" or "9223372036854775807.999999999". Other clocks, and
// the wall clock when the variable is unset, are the C library's.
//
// faketime's library cannot do this everywhere: Debian 12 builds it with a 32-bit time_t on the
// 32-bit ports, where it replaces only the C library's 32-bit entry point, and it reads a moment
// through struct tm, whose int year ends long before 64-bit time does.

namespace {

struct Reading {
    std::int64_t seconds = 0;
    long nanoseconds = 0;
};

// Digits only, the whole text: a clock a test mistyped fails the program's reading of it rather
// than giving a moment nobody asked for.
template <typename Integer> bool parse_whole(std::string_view text, Integer& value)
{
    auto const [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc {} && end == text.data() + text.size();
}

// What DICE_FIXED_CLOCK says: nothing, leaving the wall clock alone; a moment; or not a moment.
struct FixedClock {
    bool set = false;
    bool valid = false;
    Reading reading {};
};

FixedClock fixed_clock()
{
    char const* const variable = std::getenv("DICE_FIXED_CLOCK");
    if (variable == nullptr)
        return {};
    std::string_view const text(variable);
    FixedClock fixed { .set = true };
    auto const point = text.find('.');
    fixed.valid = parse_whole(text.substr(0, point), fixed.reading.seconds);
    if (point != std::string_view::npos) {
        std::string_view const fraction = text.substr(point + 1);
        fixed.valid = fixed.valid && !fraction.empty() && fraction.size() <= 9 && fraction[0] != '-'
            && parse_whole(fraction, fixed.reading.nanoseconds);
        for (auto digits = fraction.size(); digits < 9; ++digits)
            fixed.reading.nanoseconds *= 10;
    }
    return fixed;
}

// The C library's own function of that name, for the clocks this leaves alone.
template <typename Function> Function next_function(char const* name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

#if __TIMESIZE == 32
// A 32-bit port built for 64-bit time, as the program is, calls this name for clock_gettime.
constexpr char const* CLOCK_GETTIME = "__clock_gettime64";
#else
constexpr char const* CLOCK_GETTIME = "clock_gettime";
#endif

}

// The C library declares it with its parameters' names in the form reserved to it.
// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
extern "C" int clock_gettime(clockid_t clock, timespec* reading) noexcept
{
    FixedClock const fixed = clock == CLOCK_REALTIME ? fixed_clock() : FixedClock {};
    if (!fixed.set) {
        static auto const system_clock_gettime = next_function<int (*)(clockid_t, timespec*)>(CLOCK_GETTIME);
        return system_clock_gettime(clock, reading);
    }
    if (!fixed.valid) {
        errno = EINVAL;
        return -1;
    }
    reading->tv_sec = fixed.reading.seconds;
    reading->tv_nsec = fixed.reading.nanoseconds;
    return 0;
}

#if __TIMESIZE == 32
// A program built for a 32-bit time_t calls the port's original entry point, which fails as the
// C library's does when the moment does not fit: that build stops working in 2038.
struct Timespec32 {
    long tv_sec;
    long tv_nsec;
};

extern "C" int clock_gettime32(clockid_t clock, Timespec32* reading) noexcept __asm__("clock_gettime");

extern "C" int clock_gettime32(clockid_t clock, Timespec32* reading) noexcept
{
    FixedClock const fixed = clock == CLOCK_REALTIME ? fixed_clock() : FixedClock {};
    if (!fixed.set) {
        static auto const system_clock_gettime = next_function<int (*)(clockid_t, Timespec32*)>("clock_gettime");
        return system_clock_gettime(clock, reading);
    }
    if (!fixed.valid) {
        errno = EINVAL;
        return -1;
    }
    if (!std::in_range<long>(fixed.reading.seconds)) {
        errno = EOVERFLOW;
        return -1;
    }
    reading->tv_sec = static_cast<long>(fixed.reading.seconds);
    reading->tv_nsec = fixed.reading.nanoseconds;
    return 0;
}
#endif
