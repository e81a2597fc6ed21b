#include "e2e/child_process.h"

#include <array>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace e2e {

namespace {

// Nothing here should take long: a program that runs past this is stuck. Built unoptimised with
// AddressSanitizer it reads a gigabyte ten times slower.
constexpr std::chrono::seconds LONGEST_RUN { BUILT_WITH_ADDRESS_SANITIZER ? 150 : 30 };

struct Pipe {
    int read_end = -1;
    int write_end = -1;
};

// Close-on-exec keeps stray pipe ends out of the program. If it inherited the write end of its own
// input, it would never see the end of that input.
Pipe make_pipe()
{
    int ends[2];
    EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    return { .read_end = ends[0], .write_end = ends[1] };
}

[[noreturn]] void exec_child(Launch const& launch, Pipe const& input, Pipe const& output, Pipe const& error)
{
    // A descriptor that cannot be put in place makes the run fail as a program that was not found.
    auto const place = [](int from, int to) {
        if (from != to ? ::dup2(from, to) < 0 : ::fcntl(to, F_SETFD, 0) < 0)
            ::_exit(127);
    };
    int const input_fd = launch.input_file ? ::open(launch.input_file->c_str(), O_RDONLY) : input.read_end;
    int const output_fd = launch.output_file ? ::open(launch.output_file->c_str(), O_WRONLY) : output.write_end;
    if (input_fd < 0 || output_fd < 0)
        ::_exit(127);
    place(input_fd, STDIN_FILENO);
    place(output_fd, STDOUT_FILENO);
    place(error.write_end, STDERR_FILENO);
    // wine takes a closed descriptor for one of its own, and a Windows program never sees a closed
    // handle: it may be started without one, which the tests' own launcher does.
    if (PROGRAM_WRAPPER == nullptr) {
        for (int const fd : launch.closed)
            ::close(fd);
    }
    if (::signal(SIGPIPE, SIG_DFL) == SIG_ERR)
        ::_exit(127);
    for (int const fd : launch.nonblocking) {
        int const flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0)
            ::_exit(127);
    }

    if (!launch.inherit_environment && ::clearenv() != 0)
        ::_exit(127);
    for (auto const& [name, value] : launch.environment)
        ::setenv(name.c_str(), value.c_str(), 1);
    std::vector<std::string> command;
    if (PROGRAM_WRAPPER != nullptr)
        command.emplace_back(PROGRAM_WRAPPER);
    if (PROGRAM_WRAPPER != nullptr && !launch.closed.empty()) {
        command.emplace_back(WITHOUT_HANDLES);
        for (int const fd : launch.closed)
            command.emplace_back(std::array { "in", "out", "err" }.at(static_cast<std::size_t>(fd)));
        command.emplace_back("--");
    }
    command.insert(command.end(), launch.wrapper.begin(), launch.wrapper.end());
    command.push_back(launch.program.value_or(program_under_test()));
    std::vector<char*> arguments;
    arguments.reserve(command.size() + 1);
    for (auto& word : command)
        arguments.push_back(word.data());
    arguments.push_back(nullptr);
    // Last, so that a small limit on memory holds back nothing here.
    for (auto const& [resource, limit] : launch.limits) {
        rlimit const both { .rlim_cur = limit, .rlim_max = limit };
        if (::setrlimit(resource, &both) < 0)
            ::_exit(127);
    }
    ::execvp(arguments[0], arguments.data());
    ::_exit(127);
}

}

char const* program_under_test()
{
    char const* const chosen = std::getenv("DICE_TEST_PROGRAM");
    return chosen != nullptr && *chosen != '\0' ? chosen : DICE_EXECUTABLE;
}

Outcome run_dice(Launch const& launch)
{
    // A program that stops reading must fail our write, not kill the test.
    EXPECT_NE(::signal(SIGPIPE, SIG_IGN), SIG_ERR);
    Pipe const input = make_pipe();
    Pipe const output = make_pipe();
    Pipe const error = make_pipe();

    Outcome outcome;
    outcome.started = Clock::now();
    pid_t const child = ::fork();
    if (child == 0)
        exec_child(launch, input, output, error);
    ::close(input.read_end);
    ::close(output.write_end);
    ::close(error.write_end);

    std::thread feeder([&launch, fd = input.write_end] {
        if (launch.feed_input) {
            launch.feed_input(fd);
        } else {
            std::string_view rest = launch.input;
            while (!rest.empty()) {
                ssize_t const written = ::write(fd, rest.data(), rest.size());
                if (written <= 0)
                    break;
                rest.remove_prefix(static_cast<std::size_t>(written));
            }
        }
        ::close(fd);
    });

    int output_fd = output.read_end;
    int error_fd = error.read_end;
    std::size_t lines_seen = 0;
    auto const deadline = outcome.started + launch.kill_after.value_or(LONGEST_RUN);
    bool killed = false;
    while (output_fd >= 0 || error_fd >= 0) {
        auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0 && !killed) {
            ::kill(child, SIGKILL);
            killed = true;
            EXPECT_TRUE(launch.kill_after) << "the program ran longer than " << LONGEST_RUN.count() << " s";
        }
        pollfd watched[2] = { { .fd = output_fd, .events = POLLIN, .revents = 0 },
            { .fd = error_fd, .events = POLLIN, .revents = 0 } };
        if (::poll(watched, 2, killed ? -1 : static_cast<int>(left)) <= 0)
            continue;
        char chunk[64 * 1024];
        if (watched[0].revents != 0) {
            if (launch.pause_between_reads)
                std::this_thread::sleep_for(*launch.pause_between_reads);
            int waiting = 0;
            if (::ioctl(output_fd, FIONREAD, &waiting) == 0)
                outcome.most_output_waiting = std::max(outcome.most_output_waiting, static_cast<std::size_t>(waiting));
            ssize_t const count = ::read(output_fd, chunk, std::min(sizeof chunk, launch.read_chunk_bytes));
            if (count <= 0) {
                ::close(output_fd);
                output_fd = -1;
            } else {
                outcome.last_output = Clock::now();
                std::string_view const bytes(chunk, static_cast<std::size_t>(count));
                outcome.output += bytes;
                lines_seen += static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n'));
                if (launch.output_lines_wanted && lines_seen >= *launch.output_lines_wanted) {
                    ::close(output_fd);
                    output_fd = -1;
                }
                if (launch.on_output)
                    launch.on_output(child, outcome.output);
            }
        }
        if (watched[1].revents != 0) {
            ssize_t const count = ::read(error_fd, chunk, sizeof chunk);
            if (count <= 0) {
                ::close(error_fd);
                error_fd = -1;
            } else {
                outcome.error.append(chunk, static_cast<std::size_t>(count));
            }
        }
    }

    int status = 0;
    rusage usage {};
    ::wait4(child, &status, 0, &usage);
    outcome.exited = Clock::now();
    feeder.join();
    outcome.max_resident_kib = usage.ru_maxrss;
    outcome.processor_time = std::chrono::seconds { usage.ru_utime.tv_sec + usage.ru_stime.tv_sec }
        + std::chrono::microseconds { usage.ru_utime.tv_usec + usage.ru_stime.tv_usec };
    if (WIFEXITED(status))
        outcome.exit_status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        outcome.signal = WTERMSIG(status);
    return outcome;
}

// A final line feed adds no empty line: "a\nb" and "a\nb\n" both give two lines. Empty lines in
// between are kept, and empty text gives none.
std::vector<std::string> lines_of(std::string_view text)
{
    std::vector<std::string> lines;
    while (!text.empty()) {
        auto const end = text.find('\n');
        lines.emplace_back(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return lines;
}

}
