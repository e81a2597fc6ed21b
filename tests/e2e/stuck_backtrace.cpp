#include <csignal>
#include <cstdlib>
#include <unistd.h>

// Preloaded into the program, this takes the place of the C library's backtrace(3) and never
// returns, as a call-stack listing stuck on a hung file system would not. With
// STUCK_BACKTRACE_TERMINATED set, it first sends itself SIGTERM, as a user or a supervisor might:
// the listing's process ends there unless the signal is blocked.
extern "C" int backtrace(void** /*frames*/, int /*size*/)
{
    if (std::getenv("STUCK_BACKTRACE_TERMINATED") != nullptr)
        ::kill(::getpid(), SIGTERM);
    while (true)
        ::pause();
}
