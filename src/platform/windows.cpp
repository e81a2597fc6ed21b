#include "platform/platform.h"

#include <algorithm>
#include <cstdlib>
#include <io.h>
#include <windows.h>

namespace platform {

namespace {

// The standard streams are the process's standard handles, read and written with ReadFile and
// WriteFile: the C library's descriptors would turn line feeds into CR LF and end the input at a
// 0x1A byte, and only the bytes the game wrote may reach the stream. Other numbers are the C
// library's descriptors, which the tests open.
HANDLE handle_of(int fd)
{
    switch (fd) {
    case STANDARD_INPUT:
        return ::GetStdHandle(STD_INPUT_HANDLE);
    case STANDARD_OUTPUT:
        return ::GetStdHandle(STD_OUTPUT_HANDLE);
    case STANDARD_ERROR:
        return ::GetStdHandle(STD_ERROR_HANDLE);
    default:
        return reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    }
}

// A process started without a standard handle (or with one closed, which its parent left out)
// has none there: the stream is not there, as a closed descriptor on POSIX.
bool is_missing(HANDLE handle)
{
    return handle == nullptr || handle == INVALID_HANDLE_VALUE;
}

constexpr wchar_t CARRIAGE_RETURN = L'\r';
constexpr wchar_t LINE_FEED = L'\n';
// What the console gives for Ctrl-Z.
constexpr wchar_t CTRL_Z = 0x1A;

bool is_high_surrogate(wchar_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

// What a console read leaves for the next: half of a surrogate pair, or a carriage return that may
// begin the console's CR LF line end. There is one console input per process, as there is one
// standard output, so this is the one other object the process keeps for its life.
struct ConsoleInput {
    wchar_t held = 0;
};

ConsoleInput& console_input()
{
    static ConsoleInput input;
    return input;
}

// The console gives what was typed as UTF-16 whatever its code page, which ReadFile would turn into
// the code page's bytes, losing every character the page lacks. The line ends it gives as CR LF
// become a line feed, as a terminal gives it. Ctrl-Z ends the read at once, as Ctrl-D does on a
// terminal: what was typed before it on the line is given without a line feed, and at the start of
// a line, where nothing was, it is the end of input.
ReadResult read_console(HANDLE console, std::span<char> into)
{
    ConsoleInput& input = console_input();
    // A unit of UTF-16 becomes at most three bytes of UTF-8, a pair of them four.
    std::array<wchar_t, 4096> units {};
    std::size_t const room = std::clamp<std::size_t>(into.size() / 3, 2, units.size());
    CONSOLE_READCONSOLE_CONTROL wake_on_ctrl_z {};
    wake_on_ctrl_z.nLength = sizeof wake_on_ctrl_z;
    wake_on_ctrl_z.dwCtrlWakeupMask = 1UL << CTRL_Z;
    while (true) {
        std::size_t count = 0;
        if (input.held != 0) {
            units[count++] = input.held;
            input.held = 0;
        }
        DWORD read = 0;
        if (!::ReadConsoleW(console, units.data() + count, static_cast<DWORD>(room - count), &read, &wake_on_ctrl_z))
            return { .count = 0, .error = static_cast<ErrorCode>(::GetLastError()) };
        count += read;
        bool const ended_by_ctrl_z = read != 0 && units[count - 1] == CTRL_Z;
        if (ended_by_ctrl_z)
            --count;
        // Whether a carriage return or half a pair at the end is whole is for the next read to tell.
        else if (read != 0 && (units[count - 1] == CARRIAGE_RETURN || is_high_surrogate(units[count - 1])))
            input.held = units[--count];
        std::size_t kept = 0;
        for (std::size_t i = 0; i < count; ++i) {
            if (!(units[i] == CARRIAGE_RETURN && i + 1 < count && units[i + 1] == LINE_FEED))
                units[kept++] = units[i];
        }
        if (kept == 0 && (ended_by_ctrl_z || read == 0))
            return {};
        if (kept == 0)
            continue;
        int const bytes = ::WideCharToMultiByte(CP_UTF8, 0, units.data(), static_cast<int>(kept), into.data(),
            static_cast<int>(std::min<std::size_t>(into.size(), INT_MAX)), nullptr, nullptr);
        if (bytes <= 0)
            return { .count = 0, .error = static_cast<ErrorCode>(::GetLastError()) };
        return { .count = static_cast<std::size_t>(bytes), .error = 0 };
    }
}

}

Failure prepare_standard_streams()
{
    // Nothing to prepare: a missing handle is not reused by the next file the process opens, as a
    // closed descriptor is on POSIX, and a write to a reader that went away fails with an error
    // code, since Windows has no signal for it.
    return {};
}

ReadResult read_some(int fd, std::span<char> into)
{
    HANDLE const handle = handle_of(fd);
    if (is_missing(handle))
        return {};
    if (DWORD mode = 0; ::GetConsoleMode(handle, &mode))
        return read_console(handle, into);
    DWORD read = 0;
    if (::ReadFile(
            handle, into.data(), static_cast<DWORD>(std::min<std::size_t>(into.size(), MAXDWORD)), &read, nullptr))
        return { .count = read, .error = 0 };
    DWORD const error = ::GetLastError();
    // A pipe whose writer has gone is at its end.
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF)
        return {};
    return { .count = 0, .error = static_cast<ErrorCode>(error) };
}

ErrorCode write_all(int fd, std::string_view bytes)
{
    HANDLE const handle = handle_of(fd);
    if (is_missing(handle))
        return ERROR_INVALID_HANDLE;
    while (!bytes.empty()) {
        DWORD written = 0;
        if (!::WriteFile(handle, bytes.data(), static_cast<DWORD>(std::min<std::size_t>(bytes.size(), MAXDWORD)),
                &written, nullptr))
            return static_cast<ErrorCode>(::GetLastError());
        if (written == 0)
            return WRITE_TOOK_NOTHING;
        bytes.remove_prefix(written);
    }
    return 0;
}

ErrorCode close_stream(int fd)
{
    HANDLE const handle = handle_of(fd);
    if (is_missing(handle))
        return ERROR_INVALID_HANDLE;
    return ::CloseHandle(handle) ? 0 : static_cast<ErrorCode>(::GetLastError());
}

bool is_missing_stream(ErrorCode error)
{
    return error == ERROR_INVALID_HANDLE;
}

WallClockReading read_wall_clock()
{
    // 100-nanosecond ticks since 1601-01-01T00:00:00 UTC.
    FILETIME reading {};
    ::GetSystemTimePreciseAsFileTime(&reading);
    constexpr std::int64_t TICKS_PER_SECOND = 10'000'000;
    // 369 years of 365 days and 89 leap days, 1601 to 1970.
    constexpr std::int64_t TICKS_BEFORE_1970 = std::int64_t { 134'774 } * 86'400 * TICKS_PER_SECOND;
    auto const ticks
        = static_cast<std::int64_t>((std::uint64_t { reading.dwHighDateTime } << 32) | reading.dwLowDateTime)
        - TICKS_BEFORE_1970;
    // Rounded down, so that a reading before 1970 has the nanoseconds within its second as POSIX gives them.
    std::int64_t seconds = ticks / TICKS_PER_SECOND;
    std::int64_t within = ticks % TICKS_PER_SECOND;
    if (within < 0) {
        seconds -= 1;
        within += TICKS_PER_SECOND;
    }
    return { .time = { .seconds = seconds, .nanoseconds = within * 100 }, .error = 0 };
}

Failure pause(std::chrono::seconds duration)
{
    // To a deadline on the performance counter, which is monotonic and precise: Sleep may wake a
    // little early or late, and the tick count lags by up to a tick, which would cut the pause short.
    LARGE_INTEGER frequency {};
    LARGE_INTEGER now {};
    ::QueryPerformanceFrequency(&frequency);
    ::QueryPerformanceCounter(&now);
    std::int64_t const deadline = now.QuadPart + duration.count() * frequency.QuadPart;
    while (now.QuadPart < deadline) {
        std::int64_t const left_ms = ((deadline - now.QuadPart) * 1000 + frequency.QuadPart - 1) / frequency.QuadPart;
        ::Sleep(static_cast<DWORD>(left_ms));
        ::QueryPerformanceCounter(&now);
    }
    return {};
}

// The tick count is in milliseconds and nothing fakes it; Sleep waits in real time.
RealMoment real_now()
{
    return { .ticks = ::GetTickCount64() };
}

std::chrono::milliseconds real_time_since(RealMoment start)
{
    // The count moves in steps of the timer's interrupt, some 16 ms: the first step may have been
    // all but over when `start` was taken, and is not counted.
    constexpr std::uint64_t STEP_MS = 16;
    std::uint64_t const passed = ::GetTickCount64() - start.ticks;
    return std::chrono::milliseconds { static_cast<long long>(passed > STEP_MS ? passed - STEP_MS : 0) };
}

ErrorCode sleep_real_time(std::chrono::milliseconds duration)
{
    RealMoment const start = real_now();
    while (true) {
        std::chrono::milliseconds const left = duration - real_time_since(start);
        if (left <= std::chrono::milliseconds::zero())
            return 0;
        ::Sleep(static_cast<DWORD>(left.count()));
    }
}

ErrorDescription describe_error(ErrorCode error)
{
    // The system's own words, in UTF-8 as every other byte the program writes.
    std::array<wchar_t, 256> message {};
    DWORD length = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(error), 0, message.data(), static_cast<DWORD>(message.size()), nullptr);
    // The message ends in CR LF.
    while (length > 0 && (message[length - 1] == L'\r' || message[length - 1] == L'\n' || message[length - 1] == L' '))
        --length;
    ErrorDescription description;
    int const bytes = length == 0
        ? 0
        : ::WideCharToMultiByte(CP_UTF8, 0, message.data(), static_cast<int>(length), description.bytes.data(),
            static_cast<int>(description.bytes.size()), nullptr, nullptr);
    if (bytes <= 0) {
        constexpr std::string_view UNKNOWN = "unknown error";
        description.size = UNKNOWN.copy(description.bytes.data(), description.bytes.size());
        return description;
    }
    description.size = static_cast<std::size_t>(bytes);
    return description;
}

std::string_view error_kind(ErrorCode error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return "entity not found";
    case ERROR_ACCESS_DENIED:
        return "permission denied";
    case ERROR_DIRECTORY:
        return "not a directory";
    case ERROR_OPERATION_ABORTED:
        return "operation interrupted";
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
        return "broken pipe";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return "no storage space";
    case ERROR_INVALID_PARAMETER:
        return "invalid input parameter";
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return "out of memory";
    case ERROR_TIMEOUT:
        return "timed out";
    default:
        return "uncategorized error";
    }
}

void end_process(int status)
{
    std::_Exit(status);
}

}
