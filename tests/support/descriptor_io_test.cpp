#include "support/descriptor_io.h"

#include "testing/memory_file.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <pthread.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using testing_support::ScopedFd;

// While it lives, SIGUSR1 runs a handler installed without SA_RESTART, so that a read or write
// it lands in fails with EINTR or comes back short, and is sent again and again to one thread.
struct Interruptions {
    struct sigaction previous { };
    pthread_t target;
    std::atomic<bool> done = false;
    std::thread sender;

    explicit Interruptions(pthread_t thread)
        : target(thread)
    {
        struct sigaction action { };
        action.sa_handler = [](int) {};
        EXPECT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);
        sender = std::thread([this] {
            while (!done) {
                ::pthread_kill(target, SIGUSR1);
                std::this_thread::sleep_for(1ms);
            }
        });
    }
    Interruptions(Interruptions const&) = delete;
    Interruptions& operator=(Interruptions const&) = delete;

    ~Interruptions()
    {
        done = true;
        sender.join();
        ::sigaction(SIGUSR1, &previous, nullptr);
    }
};

struct Pipe {
    ScopedFd reading;
    ScopedFd writing;
};

Pipe make_pipe()
{
    int ends[2];
    EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    return { ScopedFd(ends[0]), ScopedFd(ends[1]) };
}

int mode(int fd)
{
    return ::fcntl(fd, F_GETFL) & O_NONBLOCK;
}

// Under qemu-i386 7.2 these tests abort: after another thread's signals have kept landing in it,
// the thread's std::thread::join fails with EDEADLK, as if it were joining itself. qemu for the
// other architectures runs them, as would a real i386 machine.
#if defined(__i386__) && defined(DICE_TEST_EMULATOR)
constexpr bool SIGNALS_BETWEEN_THREADS_WORK = false;
#else
constexpr bool SIGNALS_BETWEEN_THREADS_WORK = true;
#endif

// Both ways a descriptor may come: blocking, and left in non-blocking mode by another program.
constexpr int MODES[] = { 0, O_NONBLOCK };

TEST(ReadSome, WaitsForInputThroughSignalsInEitherMode)
{
    if (!SIGNALS_BETWEEN_THREADS_WORK)
        GTEST_SKIP() << "qemu-i386 cannot deliver one thread's signals to another";
    for (int const nonblocking : MODES) {
        Pipe const pipe = make_pipe();
        ASSERT_EQ(::fcntl(pipe.reading.fd, F_SETFL, nonblocking), 0);
        std::thread late_writer([&pipe] {
            std::this_thread::sleep_for(100ms);
            EXPECT_EQ(::write(pipe.writing.fd, "start\n", 6), 6);
        });
        support::ReadResult result;
        std::array<char, 64> buffer {};
        {
            Interruptions const interruptions(::pthread_self());
            result = support::read_some(pipe.reading.fd, buffer);
        }
        late_writer.join();
        EXPECT_EQ(result.error, 0) << nonblocking;
        EXPECT_EQ(std::string_view(buffer.data(), result.count), "start\n") << nonblocking;
        EXPECT_EQ(mode(pipe.reading.fd), nonblocking) << "the mode is left as it was";
    }
}

TEST(WriteAll, WritesEverythingInOrderThroughSignalsAndShortWritesInEitherMode)
{
    if (!SIGNALS_BETWEEN_THREADS_WORK)
        GTEST_SKIP() << "qemu-i386 cannot deliver one thread's signals to another";
    // Many times what a pipe holds, read slowly, so that the writer waits often and long.
    std::string text;
    for (int line = 0; text.size() < std::size_t { 4 } << 20; ++line)
        text += "total: " + std::to_string(line) + "\n";
    for (int const nonblocking : MODES) {
        Pipe pipe = make_pipe();
        ASSERT_EQ(::fcntl(pipe.writing.fd, F_SETFL, nonblocking), 0);
        std::string received;
        std::thread slow_reader([&pipe, &received] {
            std::array<char, std::size_t { 64 } * 1024> chunk {};
            while (true) {
                std::this_thread::sleep_for(1ms);
                ssize_t const count = ::read(pipe.reading.fd, chunk.data(), chunk.size());
                if (count <= 0)
                    return;
                received.append(chunk.data(), static_cast<std::size_t>(count));
            }
        });
        int error = 0;
        {
            Interruptions const interruptions(::pthread_self());
            error = support::write_all(pipe.writing.fd, text);
        }
        EXPECT_EQ(mode(pipe.writing.fd), nonblocking) << "the mode is left as it was";
        // The end of its input ends the reader.
        ::close(pipe.writing.fd);
        pipe.writing.fd = -1;
        slow_reader.join();
        EXPECT_EQ(error, 0) << nonblocking;
        EXPECT_TRUE(received == text) << nonblocking << ": " << received.size() << " of " << text.size() << " bytes";
    }
}

// How many write(2) calls this thread has made, as the kernel counts them, or nothing where it
// does not say.
std::optional<long> writes_made()
{
    std::ifstream io("/proc/thread-self/io");
    std::string name;
    long value = 0;
    while (io >> name >> value) {
        if (name == "syscw:")
            return value;
    }
    return std::nullopt;
}

TEST(WriteAll, WaitsOnAFullNonBlockingPipeInsteadOfTryingAgainAtOnce)
{
    Pipe pipe = make_pipe();
    ASSERT_EQ(::fcntl(pipe.writing.fd, F_SETFL, O_NONBLOCK), 0);
    std::array<char, 4096> const filling {};
    while (::write(pipe.writing.fd, filling.data(), filling.size()) > 0) { }
    std::optional<long> const before = writes_made();
    if (!before)
        GTEST_SKIP() << "the kernel does not count this thread's writes in /proc/thread-self/io";
    std::thread late_reader([&pipe] {
        std::this_thread::sleep_for(200ms);
        std::array<char, 4096> chunk {};
        while (::read(pipe.reading.fd, chunk.data(), chunk.size()) == static_cast<ssize_t>(chunk.size())) { }
    });
    int const error = support::write_all(pipe.writing.fd, "total: 4, the roll: 4\n");
    std::optional<long> const after = writes_made();
    late_reader.join();
    EXPECT_EQ(error, 0);
    // One write that finds the pipe full, one after the wait; a few more if the reader is slow to
    // empty it. Trying again without waiting makes thousands in the time the reader sleeps.
    EXPECT_LT(*after - *before, 10);
}

}
