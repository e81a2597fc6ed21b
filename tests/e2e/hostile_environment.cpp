// Fortified, the C library defines read(2) inline in its header, where this file defines its own.
#undef _FORTIFY_SOURCE

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>

// Preloaded into the program, this gives it surroundings that a shell, a container or another
// library might: the words in HOSTILE_ENVIRONMENT say which.
//   block-signals  every signal that can be blocked is, before the program starts
//   alarm-storm    SIGALRM every 20 µs for STORM_SECONDS, to a handler without SA_RESTART
//   stdout-takes-nothing, stderr-takes-nothing
//                  write(2) to descriptor 1 or 2 returns 0, as a device may
//   stdin-would-block, stdout-would-block
//                  read(2) from descriptor 0, or write(2) to 1, fails with EAGAIN, as a user-space
//                  file system's file may, however ready poll(2) calls it
//   stdout-close-fails
//                  close(2) of descriptor 1 closes it and fails with EIO, as NFS reports a write
//                  it could not make in the end
//   no-call-stack  backtrace(3) gives no frame, as where it cannot load the unwinder
//   no-sleep       clock_nanosleep(3) fails with ENOTSUP, as under a seccomp filter
//   hanging-fault-handler
//                  a handler for SIGSEGV, on a stack of its own, that never returns
//   no-libdw       dlopen(3) of the debug-information library fails, as where it is not installed
//   ignore-sigchld SIGCHLD ignored, which leaves no status of an ended child to wait for
// and, with HOSTILE_STREAMS_REPORT naming a file, the first read(2) of descriptor 0 writes there
// what each of descriptors 0, 1 and 2 is and how it is open: a line such as "1 /dev/null rw".
namespace {

constexpr char const* WORDS_VARIABLE = "HOSTILE_ENVIRONMENT";
#if __TIMESIZE == 32
// A 32-bit port built for 64-bit time, as the program is, calls this name for clock_nanosleep, and
// passing its deadline on to the 32-bit one would read the seconds' high half as the nanoseconds.
constexpr char const* CLOCK_NANOSLEEP = "__clock_nanosleep_time64";
#else
constexpr char const* CLOCK_NANOSLEEP = "clock_nanosleep";
#endif
// Longer than the pause and the listing's deadline, bounded so that a program that never ends
// under the storm still ends once it is over.
constexpr time_t STORM_SECONDS = 10;
constexpr long STORM_INTERVAL_NANOSECONDS = 20'000;

bool takes_nothing[3] = {};
bool would_block[3] = {};
bool close_fails[3] = {};
bool no_call_stack = false;
bool no_sleep = false;
bool no_libdw = false;
char const* streams_report = nullptr;

void report_streams()
{
    FILE* const report = std::fopen(streams_report, "w");
    if (report == nullptr)
        return;
    for (int fd = 0; fd < 3; ++fd) {
        char link[256] = {};
        std::string const path = "/proc/self/fd/" + std::to_string(fd);
        if (::readlink(path.c_str(), link, sizeof link - 1) < 0)
            std::strcpy(link, "closed");
        int const flags = ::fcntl(fd, F_GETFL);
        int const mode = flags < 0 ? -1 : flags & O_ACCMODE;
        // A line that cannot be written shows as a missing line to the test that reads them.
        (void)std::fprintf(report, "%d %s %s\n", fd, link,
            mode == O_RDWR         ? "rw"
                : mode == O_RDONLY ? "r"
                : mode == O_WRONLY ? "w"
                                   : "-");
    }
    (void)std::fclose(report);
}
timespec storm_end {};
// A timer of the library's own, not the process's one alarm(2) timer, which a program could
// take over.
timer_t storm {};

bool asked_for(char const* word)
{
    char const* const words = std::getenv(WORDS_VARIABLE);
    return words != nullptr && std::strstr(words, word) != nullptr;
}

void hang(int /*signal*/)
{
    while (true)
        ::pause();
}

void on_alarm(int /*signal*/)
{
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    if (now.tv_sec >= storm_end.tv_sec) {
        itimerspec const off {};
        ::timer_settime(storm, 0, &off, nullptr);
    }
}

[[gnu::constructor]] void make_hostile()
{
    takes_nothing[STDOUT_FILENO] = asked_for("stdout-takes-nothing");
    takes_nothing[STDERR_FILENO] = asked_for("stderr-takes-nothing");
    would_block[STDIN_FILENO] = asked_for("stdin-would-block");
    would_block[STDOUT_FILENO] = asked_for("stdout-would-block");
    close_fails[STDOUT_FILENO] = asked_for("stdout-close-fails");
    no_call_stack = asked_for("no-call-stack");
    no_sleep = asked_for("no-sleep");
    no_libdw = asked_for("no-libdw");
    streams_report = std::getenv("HOSTILE_STREAMS_REPORT");
    if (asked_for("block-signals")) {
        sigset_t all {};
        ::sigfillset(&all);
        ::sigprocmask(SIG_BLOCK, &all, nullptr);
    }
    if (asked_for("hanging-fault-handler")) {
        static char alternate[64 * 1024];
        stack_t const stack { .ss_sp = alternate, .ss_flags = 0, .ss_size = sizeof alternate };
        ::sigaltstack(&stack, nullptr);
        struct sigaction action { };
        action.sa_handler = hang;
        action.sa_flags = SA_ONSTACK;
        ::sigaction(SIGSEGV, &action, nullptr);
    }
    if (asked_for("ignore-sigchld"))
        (void)::signal(SIGCHLD, SIG_IGN);
    if (asked_for("alarm-storm")) {
        ::clock_gettime(CLOCK_MONOTONIC, &storm_end);
        storm_end.tv_sec += STORM_SECONDS;
        struct sigaction action { };
        action.sa_handler = on_alarm;
        ::sigaction(SIGALRM, &action, nullptr);
        sigevent alarm {};
        alarm.sigev_notify = SIGEV_SIGNAL;
        alarm.sigev_signo = SIGALRM;
        itimerspec const every { .it_interval = { .tv_sec = 0, .tv_nsec = STORM_INTERVAL_NANOSECONDS },
            .it_value = { .tv_sec = 0, .tv_nsec = STORM_INTERVAL_NANOSECONDS } };
        if (::timer_create(CLOCK_MONOTONIC, &alarm, &storm) == 0)
            ::timer_settime(storm, 0, &every, nullptr);
    }
}

}

// The C library's own parameter names are reserved to it.
// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
extern "C" ssize_t write(int fd, void const* bytes, size_t count)
{
    if (fd >= 0 && fd < 3 && takes_nothing[fd])
        return 0;
    if (fd >= 0 && fd < 3 && would_block[fd]) {
        errno = EAGAIN;
        return -1;
    }
    // POSIX makes what dlsym returns for a function convertible to a pointer to it.
    static auto const next_write = reinterpret_cast<ssize_t (*)(int, void const*, size_t)>(::dlsym(RTLD_NEXT, "write"));
    return next_write(fd, bytes, count);
}

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
extern "C" ssize_t read(int fd, void* bytes, size_t count)
{
    if (fd == STDIN_FILENO && streams_report != nullptr) {
        report_streams();
        streams_report = nullptr;
    }
    if (fd >= 0 && fd < 3 && would_block[fd]) {
        errno = EAGAIN;
        return -1;
    }
    static auto const next_read = reinterpret_cast<ssize_t (*)(int, void*, size_t)>(::dlsym(RTLD_NEXT, "read"));
    return next_read(fd, bytes, count);
}

extern "C" int close(int fd)
{
    static auto const next_close = reinterpret_cast<int (*)(int)>(::dlsym(RTLD_NEXT, "close"));
    int const result = next_close(fd);
    if (result == 0 && fd >= 0 && fd < 3 && close_fails[fd]) {
        errno = EIO;
        return -1;
    }
    return result;
}

extern "C" int backtrace(void** frames, int most)
{
    if (no_call_stack)
        return 0;
    static auto const next_backtrace = reinterpret_cast<int (*)(void**, int)>(::dlsym(RTLD_NEXT, "backtrace"));
    return next_backtrace(frames, most);
}

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
extern "C" int clock_nanosleep(clockid_t clock, int flags, timespec const* until, timespec* left)
{
    if (no_sleep)
        return ENOTSUP;
    static auto const next_sleep
        = reinterpret_cast<int (*)(clockid_t, int, timespec const*, timespec*)>(::dlsym(RTLD_NEXT, CLOCK_NANOSLEEP));
    return next_sleep(clock, flags, until, left);
}

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
extern "C" void* dlopen(char const* file, int mode)
{
    if (no_libdw && file != nullptr && std::strcmp(file, "libdw.so.1") == 0)
        return nullptr;
    static auto const next_dlopen = reinterpret_cast<void* (*)(char const*, int)>(::dlsym(RTLD_NEXT, "dlopen"));
    return next_dlopen(file, mode);
}
