#include "e2e/child_process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace e2e {
namespace {

using namespace std::chrono_literals;

// The program on a pseudo-terminal, as a player at a console has it.
struct Terminal {
    int controller = -1;
    pid_t child = -1;
    std::string seen;

    Terminal()
    {
        int device = -1;
        termios settings {};
        EXPECT_EQ(::openpty(&controller, &device, nullptr, nullptr, nullptr), 0);
        ::tcgetattr(device, &settings);
        // Without the echo, what is read back is only what the program wrote; the terminal still
        // turns each line feed into a carriage return and a line feed.
        settings.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(device, TCSANOW, &settings);
        child = ::fork();
        if (child == 0) {
            ::setsid();
            ::ioctl(device, TIOCSCTTY, 0);
            for (int const fd : { STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO })
                ::dup2(device, fd);
            ::close(device);
            ::close(controller);
            ::execl(program_under_test(), program_under_test(), nullptr);
            ::_exit(127);
        }
        ::close(device);
    }

    ~Terminal()
    {
        if (child > 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
        ::close(controller);
    }

    void type(std::string_view keys) const
    {
        ASSERT_EQ(::write(controller, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }

    // Reads until the screen shows `expected` after what was seen before, and not a byte more
    // arrives within a short wait.
    std::string read_screen()
    {
        std::string screen;
        char chunk[4096];
        pollfd watched { .fd = controller, .events = POLLIN, .revents = 0 };
        // An emulated program starts and answers far more slowly, the more so on a busy machine.
        int const quiet_ms = EMULATOR ? 1500 : 300;
        while (::poll(&watched, 1, quiet_ms) > 0) {
            ssize_t const count = ::read(controller, chunk, sizeof chunk);
            if (count <= 0)
                break;
            screen.append(chunk, static_cast<std::size_t>(count));
        }
        return screen;
    }

    int wait_for_exit()
    {
        int status = 0;
        EXPECT_EQ(::waitpid(child, &status, 0), child);
        child = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

std::string on_screen(std::string_view lines)
{
    std::string screen;
    for (char const c : lines) {
        if (c == '\n')
            screen += '\r';
        screen += c;
    }
    return screen;
}

TEST(Terminal, AnswersEachLineBeforeTheNextIsTypedAndEndsOnCtrlD)
{
    DICE_SKIP_UNLESS_POSIX_PROGRAM("a pseudo-terminal; a wine console is typed at by scripts/test-windows-console");
    Terminal terminal;
    EXPECT_EQ(terminal.read_screen(), on_screen(BANNER));
    terminal.type("settings\n");
    EXPECT_EQ(terminal.read_screen(), on_screen("imagine this worked\n"));
    terminal.type("  Start\n");
    EXPECT_EQ(terminal.read_screen(), on_screen("Here you go mister!\n" + MODES));
    terminal.type("dice\n");
    EXPECT_EQ(terminal.read_screen(), on_screen(MODES));
    terminal.type("\x04"); // Ctrl-D at the start of a line: the end of input
    EXPECT_EQ(terminal.wait_for_exit(), 0);
}

TEST(Terminal, TakesALineEndedByCtrlDAsALine)
{
    DICE_SKIP_UNLESS_POSIX_PROGRAM("a pseudo-terminal; a wine console is typed at by scripts/test-windows-console");
    Terminal terminal;
    terminal.read_screen();
    // Ctrl-D after some letters hands them over without a line feed, and the line goes on; a
    // second Ctrl-D ends the input there, which ends the line.
    terminal.type("start\x04");
    EXPECT_EQ(terminal.read_screen(), "");
    terminal.type("\x04");
    EXPECT_EQ(terminal.read_screen(), on_screen("Here you go mister!\n" + MODES));
    terminal.type("\x04");
    EXPECT_EQ(terminal.wait_for_exit(), 0);
}

}
}
