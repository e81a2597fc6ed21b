#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

// Everything the program asks of the system it runs on, and nothing more. The build chooses one
// implementation: posix.cpp for POSIX systems (with the call-stack listing's Linux part in
// call_stack_linux.cpp), windows.cpp for Windows. This is the ground floor: it calls nothing of
// the rest of the program, and reports a failure by returning its error code, which the caller
// turns into the fatal stop.
namespace platform {

// An error as the system numbers it: errno's codes on POSIX, GetLastError's on Windows. 0 is none.
using ErrorCode = int;

// What write_all returns for a write that took none of the bytes and gave no error code: a device
// or a user-space file system may do so, and trying again would only spin.
inline constexpr ErrorCode WRITE_TOOK_NOTHING = -1;

// The standard streams' numbers, on every system.
inline constexpr int STANDARD_INPUT = 0;
inline constexpr int STANDARD_OUTPUT = 1;
inline constexpr int STANDARD_ERROR = 2;

// A step that failed: what it was doing, in a few words ("cannot ignore SIGPIPE"), and why.
struct Failure {
    std::string_view doing;
    ErrorCode error = 0;
};

// Makes the standard streams ready before anything is read or written: a stream that is missing
// or closed reads as an empty stream and discards what is written to it, and a write to a reader
// that went away fails with an error code instead of ending the process. Returns the step that
// failed, or a Failure whose error is 0.
Failure prepare_standard_streams();

struct ReadResult {
    // Bytes read; 0 at the end of input.
    std::size_t count = 0;
    // 0, or the error code of the read that failed.
    ErrorCode error = 0;
};

// Reads at most `into.size()` bytes of stream `fd` into `into`, waiting until at least one byte or
// the end of input arrives. A read that a signal interrupts is tried again, and a stream that
// another program left in non-blocking mode is waited on; its mode is left as it is. Typed text
// arrives as UTF-8, lines end in a line feed alone, and the end of input typed at the start of a
// line is the end of input, whatever the terminal or console.
ReadResult read_some(int fd, std::span<char> into);

// Writes all of `bytes` to stream `fd`, completing short writes and waiting as read_some does.
// Returns 0, the error code of the write that failed, or WRITE_TOOK_NOTHING; what came before it
// has been written. Bytes are written as they are: no line end is changed.
ErrorCode write_all(int fd, std::string_view bytes);

// Closes stream `fd`, so that a file system that reports a delayed write error only at the close
// (NFS, FUSE) is heard. Returns 0 or the error code; the stream is closed either way.
ErrorCode close_stream(int fd);

// Whether `error` says that the stream is not there (not open, or not open for writing): what is
// written to it is then discarded, as it would be with no stream at all.
bool is_missing_stream(ErrorCode error);

// A reading of the wall clock: whole seconds since 1970-01-01T00:00:00 UTC (negative before it)
// and the nanoseconds within that second, from 0 to 999,999,999.
struct WallTime {
    std::int64_t seconds = 0;
    std::int64_t nanoseconds = 0;
};

struct WallClockReading {
    WallTime time;
    ErrorCode error = 0;
};

// The most precise real-time clock the system has.
WallClockReading read_wall_clock();

// Blocks the thread until `duration` has passed on a monotonic clock, one that is not set back
// with the wall clock, neither shorter nor longer however often a signal interrupts the wait.
// Where a library that fakes the clock cannot wait on it (faketime with its clock stopped), the
// pause is made in real time instead (sleep_real_time).
// Returns 0, or the error code of the step that failed together with what it was doing: a pause
// that cannot be made is a failure, never a silent early end.
Failure pause(std::chrono::seconds duration);

// Real time as it passes, for the waits that must end however the clocks are faked. A library that
// fakes the time (faketime, on POSIX) fakes every clock, the monotonic ones too, and scales the
// timeouts of the calls that wait by its rate: with its clock stopped, a deadline on any of them
// never comes. These reach the kernel as they are.
struct RealMoment {
    // Counted from an arbitrary start, in the system's ticks; differences survive a wrap-around.
    std::uint64_t ticks = 0;
};

RealMoment real_now();

// Real time since `start`, to within a tick of the system's count (10 ms where it has 100 a
// second), never more than has passed.
std::chrono::milliseconds real_time_since(RealMoment start);

// Blocks the thread for at least `duration` of real time, through any signals. Returns 0, or the
// error code of the wait that failed.
ErrorCode sleep_real_time(std::chrono::milliseconds duration);

// The system's message for an error code, without the code.
struct ErrorDescription {
    std::array<char, 256> bytes {};
    std::size_t size = 0;

    operator std::string_view() const { return { bytes.data(), size }; }
};
ErrorDescription describe_error(ErrorCode error);

// The kind of failure an error code stands for, in a few lower-case words ("broken pipe").
std::string_view error_kind(ErrorCode error);

// Which call stack to list and how to show it.
struct CallStackListing {
    // Frames within a function whose symbol starts with this are the first listed: the frames of
    // the listing itself tell nothing about the failure.
    std::string_view first_symbol_prefix;
    // Taken off the front of every source path shown.
    std::string_view source_prefix;
};

// How a listing ended. A listing that found no frame at all (the unwinder could not be loaded,
// with no memory left, say) has failed.
enum class ListingEnd {
    Finished,
    Failed,
    TookTooLong,
};

// The longest a listing may take, in real time. It takes a fraction of a second even unoptimised
// under a sanitizer; one that takes longer is stuck (in a debug file on a hung file system, say)
// and is cut off.
inline constexpr std::chrono::seconds LONGEST_LISTING { 5 };

// Writes the calling thread's call stack, innermost first, to stream `fd` with write_all: a
// heading line, then one line for each frame naming its function where the program's symbols
// tell (its module and offset, or its address, where they do not), with its source file and line
// where debug information has them. Returns how the listing ended; the lines out before then stay.
ListingEnd list_call_stack(int fd, CallStackListing const& listing);

// Ends the process at once with `status`, running no destructor or exit handler.
[[noreturn]] void end_process(int status);

}
