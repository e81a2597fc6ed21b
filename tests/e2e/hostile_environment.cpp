#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <sys/time.h>
#include <unistd.h>

// Preloaded into the program, this gives it surroundings that a shell, a container or another
// library might: the words in HOSTILE_ENVIRONMENT say which.
//   block-signals  every signal that can be blocked is, before the program starts
//   alarm-storm    SIGALRM every 20 µs for STORM_SECONDS, to a handler without SA_RESTART
//   stdout-takes-nothing, stderr-takes-nothing
//                  write(2) to descriptor 1 or 2 returns 0, as a device may
namespace {

constexpr char const* WORDS_VARIABLE = "HOSTILE_ENVIRONMENT";
// Longer than the pause and the listing's deadline, bounded so that a program that never ends
// under the storm still ends once it is over.
constexpr time_t STORM_SECONDS = 10;
constexpr suseconds_t STORM_INTERVAL_MICROSECONDS = 20;

bool takes_nothing[3] = {};
timespec storm_end {};

bool asked_for(char const* word)
{
    char const* const words = std::getenv(WORDS_VARIABLE);
    return words != nullptr && std::strstr(words, word) != nullptr;
}

void on_alarm(int /*signal*/)
{
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    if (now.tv_sec >= storm_end.tv_sec) {
        itimerval const off {};
        ::setitimer(ITIMER_REAL, &off, nullptr);
    }
}

[[gnu::constructor]] void make_hostile()
{
    takes_nothing[STDOUT_FILENO] = asked_for("stdout-takes-nothing");
    takes_nothing[STDERR_FILENO] = asked_for("stderr-takes-nothing");
    if (asked_for("block-signals")) {
        sigset_t all {};
        ::sigfillset(&all);
        ::sigprocmask(SIG_BLOCK, &all, nullptr);
    }
    if (asked_for("alarm-storm")) {
        ::clock_gettime(CLOCK_MONOTONIC, &storm_end);
        storm_end.tv_sec += STORM_SECONDS;
        struct sigaction action { };
        action.sa_handler = on_alarm;
        ::sigaction(SIGALRM, &action, nullptr);
        itimerval const storm { .it_interval = { .tv_sec = 0, .tv_usec = STORM_INTERVAL_MICROSECONDS },
            .it_value = { .tv_sec = 0, .tv_usec = STORM_INTERVAL_MICROSECONDS } };
        ::setitimer(ITIMER_REAL, &storm, nullptr);
    }
}

}

extern "C" ssize_t write(int fd, void const* bytes, size_t count)
{
    if (fd >= 0 && fd < 3 && takes_nothing[fd])
        return 0;
    // POSIX makes what dlsym returns for a function convertible to a pointer to it.
    static auto const next_write = reinterpret_cast<ssize_t (*)(int, void const*, size_t)>(::dlsym(RTLD_NEXT, "write"));
    return next_write(fd, bytes, count);
}
