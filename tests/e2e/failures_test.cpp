#include "e2e/child_process.h"

#include "testing/libdw.h"
#include "testing/memory_file.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <link.h>
#include <netinet/in.h>
#include <regex>
#include <string_view>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace e2e {
namespace {

using namespace std::chrono_literals;
using testing_support::file_contents;
using testing_support::libdw_installed;
using testing_support::memory_file;
using testing_support::ScopedFd;

std::string const STARTED = BANNER + "Here you go mister!\n" + MODES;

// Checks the three lines of a fatal report and the exit status.
void expect_fatal_stop(Outcome const& outcome, std::string const& message)
{
    EXPECT_EQ(outcome.exit_status, 101);
    auto const report = lines_of(outcome.error);
    ASSERT_EQ(report.size(), 3U) << outcome.error;
    EXPECT_TRUE(std::regex_match(
        report[0], std::regex("dice: fatal error in thread 'main' at src/[a-z_/]+\\.(cpp|h):[0-9]+:[0-9]+")))
        << report[0];
    EXPECT_EQ(report[1], message);
    EXPECT_EQ(report[2], "note: set DICE_BACKTRACE=1 to list the call stack");
}

TEST(Failures, InvalidUtf8StopsEitherMenuWithItsOwnMessage)
{
    Outcome const main_menu = run_dice({ .input = "settings\n\xC0\xAF\nstart\n" });
    EXPECT_EQ(main_menu.output, BANNER + "imagine this worked\n");
    expect_fatal_stop(main_menu, "uh oh: invalid data: stream did not contain valid UTF-8");

    // Invalid anywhere in a line, however far past what could match a command.
    Outcome const game_mode_menu = run_dice({ .input = "start\n" + std::string(200'000, ' ') + "pig\xED\xA0\x80\n" });
    EXPECT_EQ(game_mode_menu.output, STARTED);
    expect_fatal_stop(game_mode_menu, "oopsie: invalid data: stream did not contain valid UTF-8");
}

TEST(Failures, InvalidUtf8AmongRunsOfAsciiStops)
{
    // The reader passes over ASCII eight bytes at a time: a character cut short, or a stray byte,
    // on either side of a sixteen-byte boundary, which is also one of those steps', must still be
    // found. Each line is followed by one the menu would answer.
    std::string const a13(13, 'a');
    std::string const a15(15, 'a');
    std::string const a16(16, 'a');
    std::string const a17(17, 'a');
    std::vector<std::string> const invalid = {
        // LATIN SMALL LETTER E WITH ACUTE, then EURO SIGN split by a run of sixteen
        std::string(17, 'x') + "\u00E9" + a13 + "\xE2" + a16 + "\x82\xAC",
        a15 + "\xE2" + a16 + "\x82\xAC",
        a16 + "\xE2\x82" + a16 + "\xAC",
        a15 + "\xC3" + a16,
        a16 + "\xC3" + a17,
        // the first two bytes of GRINNING FACE, the rest after a run of thirty-two
        std::string(14, 'a') + "\xF0\x9F" + std::string(32, 'a') + "\x98\x80",
        a16 + "\x80" + a16,
        a17 + "\xBF" + a15,
        a15 + "\xED\xA0" + a16 + "\x80",
    };
    for (std::string const& line : invalid) {
        Outcome const outcome = run_dice({ .input = line + "\nsettings\n" });
        EXPECT_EQ(outcome.output, BANNER) << testing::PrintToString(line);
        expect_fatal_stop(outcome, "uh oh: invalid data: stream did not contain valid UTF-8");
    }
    // The same characters whole are no failure.
    Outcome const whole = run_dice({ .input = a15 + "\u20AC" + a16 + "\u00E9" + a17 + "\nsettings\n" });
    EXPECT_EQ(whole.output, BANNER + "imagine this worked\n");
    EXPECT_EQ(whole.exit_status, 0);
}

TEST(Failures, AFailedReadStops)
{
    // wine reads a directory as a function a handle does not have; Windows would not open one.
    expect_fatal_stop(run_dice({ .input_file = "/" }),
        system_says("uh oh: is a directory: Is a directory (os error 21)",
            "uh oh: uncategorized error: Invalid function. (os error 1)"));
}

TEST(Failures, AnOutputWithNoRoomLeftStops)
{
    Outcome const full_device = run_dice({ .input = "start\n", .output_file = "/dev/full" });
    expect_fatal_stop(full_device,
        system_says("failed printing to stdout: No space left on device (os error 28)",
            "failed printing to stdout: Disk full. (os error 112)"));
    DICE_SKIP_UNLESS_POSIX_PROGRAM("a file-size limit is a resource limit");

    // A file-size limit ends a write with SIGXFSZ unless the signal is ignored, as SIGPIPE is.
    ScopedFd const file(memory_file());
    Outcome const limited = run_dice({ .input = "settings\nsettings\nstart\n",
        .output_file = "/proc/self/fd/" + std::to_string(file.fd),
        .limits = { { RLIMIT_FSIZE, 100 } } });
    expect_fatal_stop(limited, "failed printing to stdout: File too large (os error 27)");
    EXPECT_EQ(file_contents(file.fd), (BANNER + "imagine this worked\n").substr(0, 100)) << "what fits is written";
}

TEST(Failures, AReaderThatGoesAwayStops)
{
    // The reader leaves after the first line; SETTINGS is sent only then, and its answer has no
    // one to go to.
    std::promise<void> reader_gone;
    Outcome const outcome = run_dice({ .feed_input =
                                           [&reader_gone](int fd) {
                                               reader_gone.get_future().wait_for(std::chrono::seconds { 10 });
                                               // Fortified, write warns of an unused result even
                                               // through (void); there is nothing to do if it fails.
                                               if (::write(fd, "settings\n", 9) < 0)
                                                   return;
                                           },
        .output_lines_wanted = 1,
        .on_output = [&reader_gone](pid_t, std::string_view) { reader_gone.set_value(); } });
    // Windows itself says "The pipe is being closed." (232) here; wine says the pipe is not connected.
    expect_fatal_stop(outcome,
        system_says("failed printing to stdout: Broken pipe (os error 32)",
            "failed printing to stdout: Pipe not connected. (os error 233)"));
}

TEST(Failures, ClosedStandardStreamsAreNoFailure)
{
    Outcome const no_input = run_dice({ .input = "start\n", .closed = { STDIN_FILENO } });
    EXPECT_EQ(no_input.output, BANNER);
    EXPECT_EQ(no_input.exit_status, 0);

    Outcome const no_output = run_dice({ .input = "settings\nstart\n", .closed = { STDOUT_FILENO } });
    EXPECT_EQ(no_output.error, "");
    EXPECT_EQ(no_output.exit_status, 0);

    Outcome const nothing = run_dice({ .input = "\xFF", .closed = { STDOUT_FILENO, STDERR_FILENO } });
    EXPECT_EQ(nothing.exit_status, 101) << "a report that cannot be written does not change the status";
}

TEST(Failures, InputLeftInNonBlockingModeIsWaitedOn)
{
    DICE_SKIP_UNLESS_POSIX_PROGRAM("a non-blocking descriptor");
    // Each line arrives after the program has found nothing to read, which a non-blocking read
    // reports as EAGAIN.
    Outcome const outcome
        = run_dice({ .feed_input =
                         [](int fd) {
                             for (std::string_view const line : { "settings\n", "start\n" }) {
                                 std::this_thread::sleep_for(300ms);
                                 ASSERT_EQ(::write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
                             }
                         },
            .nonblocking = { STDIN_FILENO } });
    EXPECT_EQ(outcome.output, BANNER + "imagine this worked\nHere you go mister!\n" + MODES);
    EXPECT_EQ(outcome.error, "");
    EXPECT_EQ(outcome.exit_status, 0);
    // Waited for, not tried again and again.
    EXPECT_LT(outcome.processor_time, 300ms);
}

// Whether the program has the section NAME. Without ".debug_line" (a build type without -g, such as
// MinSizeRel) a listing names functions but no source lines, and without ".debug_aranges" (Clang's
// ThinLTO leaves it out whatever the flags ask) libdw may find none for an address.
bool has_section(char const* program, std::string_view wanted)
{
    ScopedFd const file(::open(program, O_RDONLY | O_CLOEXEC));
    if (file.fd < 0)
        return false;
    std::string const image = file_contents(file.fd);
    ElfW(Ehdr) header {};
    if (image.size() < sizeof header)
        return false;
    std::memcpy(&header, image.data(), sizeof header);
    auto const section_at = [&](std::size_t index) {
        ElfW(Shdr) section {};
        std::size_t const at = header.e_shoff + index * sizeof section;
        if (at + sizeof section <= image.size())
            std::memcpy(&section, image.data() + at, sizeof section);
        return section;
    };
    std::size_t const names = section_at(header.e_shstrndx).sh_offset;
    for (std::size_t index = 0; index < header.e_shnum; ++index) {
        // The string's own terminating zero ends a name that runs off the file.
        if (std::size_t const name = names + section_at(index).sh_name;
            name < image.size() && std::string_view(image.c_str() + name) == wanted)
            return true;
    }
    return false;
}

TEST(Failures, AReportListsTheCallStackWhenAsked)
{
    Outcome const outcome = run_dice({ .input = "\xFF", .environment = { { "DICE_BACKTRACE", "1" } } });
    EXPECT_EQ(outcome.exit_status, 101);
    EXPECT_NE(
        outcome.error.find("\nuh oh: invalid data: stream did not contain valid UTF-8\ncall stack"), std::string::npos)
        << outcome.error;
    if (PROGRAM_WRAPPER != nullptr) {
        // DbgHelp names the frames from the program's own debug information, with their lines.
        EXPECT_NE(outcome.error.find("call stack, innermost first:\n  0: support::fatal_stop\n"
                                     "        at src/support/fatal_stop.cpp:"),
            std::string::npos)
            << outcome.error;
        EXPECT_NE(outcome.error.find(": main\n"), std::string::npos) << outcome.error;
        EXPECT_NE(outcome.error.find("\n        at src/console/menus.cpp:"), std::string::npos) << outcome.error;
        // Without the debug information, the frames are the program's file and the offset in it.
        Outcome const stripped = run_dice({ .input = "\xFF",
            .environment = { { "DICE_BACKTRACE", "1" } },
            .program = DICE_WITHOUT_DEBUG_INFORMATION });
        EXPECT_EQ(stripped.exit_status, 101);
        EXPECT_NE(stripped.error.find("call stack, innermost first:\n  0: dice-without-debug-information+0x"),
            std::string::npos)
            << stripped.error;
        return;
    }
    if (!libdw_installed())
        GTEST_SKIP() << "libdw is not installed for this architecture, so the listing gives addresses alone";
    // An installed program is stripped, and named only where its debug package is installed too.
    bool const named = outcome.error.find("support::fatal_stop(") != std::string::npos;
    if (!named && !has_section(program_under_test(), ".symtab"))
        GTEST_SKIP() << program_under_test() << " is stripped and its debug symbols are not installed";
    // Named from the symbol tables, down to main. The menu between them has its own frame only
    // where the compiler did not inline it, as link-time optimisation may.
    EXPECT_TRUE(named) << outcome.error;
    EXPECT_NE(outcome.error.find(": main\n"), std::string::npos) << outcome.error;
    bool const has_lines = outcome.error.find("menus.cpp:") != std::string::npos;
    if (!has_lines && !has_section(program_under_test(), ".debug_line"))
        GTEST_SKIP() << program_under_test()
                     << " has no line tables (built without -g), so the listing has no source lines";
    // The C library's frames may have lines of their own, from its debug package.
    if (!has_lines && !has_section(program_under_test(), ".debug_aranges"))
        GTEST_SKIP() << program_under_test() << " has no address ranges in its debug information (as after Clang's "
                     << "ThinLTO), and the listing found none of the program's source lines without them";
    // Relative to the project, as the report's first line: no build directory, no "./".
    EXPECT_NE(outcome.error.find("\n        at src/console/menus.cpp:"), std::string::npos) << outcome.error;
}

// A directory that is gone with everything in it when the test ends.
struct TemporaryDirectory {
    std::string path = ::testing::TempDir() + "dice-XXXXXX";
    TemporaryDirectory() { EXPECT_NE(::mkdtemp(path.data()), nullptr); }
    TemporaryDirectory(TemporaryDirectory const&) = delete;
    TemporaryDirectory& operator=(TemporaryDirectory const&) = delete;
    ~TemporaryDirectory() { std::filesystem::remove_all(path); }
};

TEST(Failures, TheCallStackListingStaysOnThisMachineAndWritesNothing)
{
    DICE_SKIP_UNLESS_POSIX_PROGRAM("libdw's debuginfod client");
    // A debug-information server that takes connections and never answers: libdw asks the one
    // that DEBUGINFOD_URLS names for what the machine lacks, such as the debug information of a
    // program installed without it, and would wait on it for minutes.
    ScopedFd const server(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    sockaddr_in address {
        .sin_family = AF_INET, .sin_port = 0, .sin_addr = { .s_addr = htonl(INADDR_LOOPBACK) }, .sin_zero = {}
    };
    socklen_t size = sizeof address;
    ASSERT_EQ(::bind(server.fd, reinterpret_cast<sockaddr*>(&address), size), 0);
    ASSERT_EQ(::listen(server.fd, 16), 0);
    ASSERT_EQ(::getsockname(server.fd, reinterpret_cast<sockaddr*>(&address), &size), 0);
    // Where a debuginfod client keeps what it fetched.
    TemporaryDirectory const home;

    Outcome const outcome = run_dice({ .input = "\xFF",
        .environment = { { "DICE_BACKTRACE", "1" },
            { "DEBUGINFOD_URLS", "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) }, { "HOME", home.path },
            { "XDG_CACHE_HOME", home.path } },
        .program = DICE_WITHOUT_DEBUG_INFORMATION });
    EXPECT_EQ(outcome.exit_status, 101);
    if (!libdw_installed())
        GTEST_SKIP() << "libdw is not installed for this architecture: nothing would ask a server";
    EXPECT_NE(outcome.error.find(": main\n"), std::string::npos) << outcome.error;
    EXPECT_EQ(outcome.error.find("took too long"), std::string::npos) << outcome.error;
    EXPECT_LT(::accept(server.fd, nullptr, nullptr), 0) << "the listing connected to the server";
    EXPECT_TRUE(std::filesystem::is_empty(home.path)) << "the listing wrote a file";
}

TEST(Failures, AListingThatCannotFinishIsCutShortAfterTheFirstLinesOfTheReport)
{
    DICE_SKIP_UNLESS_POSIX_PROGRAM("a preloaded library and a stack limit");
    struct Row {
        Launch launch;
        std::string last_line;
    };
    std::vector<Row> rows = {
        { { .environment
              = { { "LD_PRELOAD", STUCK_BACKTRACE_LIBRARY }, { "ASAN_OPTIONS", "verify_asan_link_order=0" } } },
            "note: listing the call stack took too long" },
    };
#if !defined(DICE_TEST_EMULATOR)
    // faketime's clock stopped: it fakes the monotonic clock and scales poll's timeout to for ever.
    rows.push_back(
        { { .environment
              = { { "LD_PRELOAD", std::string(STUCK_BACKTRACE_LIBRARY) + ":/usr/$LIB/faketime/libfaketime.so.1" },
                  { "FAKETIME", "@2024-01-01 00:00:07 x0" }, { "ASAN_OPTIONS", "verify_asan_link_order=0" } } },
            "note: listing the call stack took too long" });
#endif
    // Reading the C library's debug information takes more stack than this; AddressSanitizer
    // needs more of its own, and an emulator's limit is its own, not the program's.
    if (!BUILT_WITH_ADDRESS_SANITIZER && !EMULATOR)
        rows.push_back({ { .limits = { { RLIMIT_STACK, 16 * 1024 } }, .inherit_environment = false },
            "note: listing the call stack failed" });
    for (auto& [launch, last_line] : rows) {
        launch.input = "\xFF";
        launch.environment.emplace_back("DICE_BACKTRACE", "1");
        Outcome const outcome = run_dice(launch);
        EXPECT_EQ(outcome.exit_status, 101) << last_line;
        // Some of the listing may come before the note.
        auto const report = lines_of(outcome.error);
        ASSERT_GE(report.size(), 3U) << outcome.error;
        EXPECT_EQ(report[1], "uh oh: invalid data: stream did not contain valid UTF-8");
        EXPECT_EQ(report.back(), last_line) << outcome.error;
        EXPECT_LT(outcome.exited - outcome.started, std::chrono::seconds { 10 });
    }
}

TEST(Failures, AListingThatCrashesOnWindowsEndsAsAFailedListing)
{
    if (PROGRAM_WRAPPER == nullptr)
        GTEST_SKIP() << "Windows only: on POSIX the stack limit above crashes the listing";
    // The program loads DbgHelp from System32 alone, so the faulty one goes there, in a wine prefix
    // of this test's own beside the tests' Windows programs: the other tests' prefix keeps the
    // system's. The first run makes the prefix, which takes wine some seconds.
    std::filesystem::path const faulty = FAULTY_DBGHELP;
    std::string const prefix = (faulty.parent_path() / "wine-faulty-dbghelp").string();
    Outcome const made = run_dice({ .environment = { { "WINEPREFIX", prefix } }, .kill_after = 120s });
    ASSERT_EQ(made.exit_status, 0) << made.error;
    std::filesystem::copy_file(faulty, std::filesystem::path(prefix) / "drive_c/windows/system32/dbghelp.dll",
        std::filesystem::copy_options::overwrite_existing);

    // wine takes a DLL of its own over one that was put in System32 unless told otherwise.
    Outcome const outcome = run_dice({ .input = "\xFF",
        .environment = { { "DICE_BACKTRACE", "1" }, { "WINEPREFIX", prefix },
            { "WINEDLLOVERRIDES", "mscoree,mshtml=;dbghelp=n" } } });
    EXPECT_EQ(outcome.exit_status, 101) << outcome.error;
    auto const report = lines_of(outcome.error);
    ASSERT_GE(report.size(), 3U) << outcome.error;
    EXPECT_EQ(report[1], "uh oh: invalid data: stream did not contain valid UTF-8");
    EXPECT_EQ(report.back(), "note: listing the call stack failed") << outcome.error;
}

TEST(Failures, RunningOutOfMemoryStopsWithAReportAtAnyLimit)
{
    if (BUILT_WITH_ADDRESS_SANITIZER)
        GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit here";
    if (EMULATOR)
        GTEST_SKIP() << "an address-space limit acts on " << EMULATOR << ", not on the program it runs";
    // Limits on the address space in KiB. Below the least one the libraries do not fit, and the
    // dynamic loader gives up with status 127, which the program itself never exits with.
    // Sixteen letters: the longest line the menus compare whole.
    auto const run_within = [](rlim_t kib) {
        return run_dice({ .input = "abcdefghijklmnop\n", .limits = { { RLIMIT_AS, kib * 1024 } } });
    };
    auto const loaded = [](Outcome const& outcome) { return outcome.exit_status != 127; };
    rlim_t too_little = 1024;
    rlim_t enough = rlim_t { 1024 } * 1024;
    ASSERT_FALSE(loaded(run_within(too_little)));
    ASSERT_TRUE(loaded(run_within(enough)));
    while (enough - too_little > 4) {
        rlim_t const middle = (too_little + enough) / 2;
        (loaded(run_within(middle)) ? enough : too_little) = middle;
    }
    // From the least limit up, a page at a time, every run stops with the report until one has
    // all it needs.
    for (rlim_t kib = enough;; kib += 4) {
        Outcome const outcome = run_within(kib);
        if (outcome.exit_status == 0) {
            EXPECT_EQ(outcome.output, BANNER);
            break;
        }
        expect_fatal_stop(outcome, "memory allocation failed");
        ASSERT_LT(kib, enough + rlim_t { 16 } * 1024) << "the program needs far more than it did";
    }
}

// AddressSanitizer keeps memory of its own, and an unoptimised build scans slowly: there the
// sizes are smaller and the memory is not measured.
#if defined(DICE_TEST_EMULATOR)
// Emulated, a gigabyte takes 22 s of the 30 s a run may take on a quiet machine and more on a
// busy one; an eighth of it still dwarfs the megabyte the memory may grow.
constexpr int SPACES_MIB = 64;
#elif defined(__OPTIMIZE__)
constexpr int SPACES_MIB = BUILT_WITH_ADDRESS_SANITIZER ? 16 : 512;
#else
constexpr int SPACES_MIB = 16;
#endif

// How much more memory a run takes than one that reads nothing.
long growth_kib(Outcome const& outcome)
{
    static long const baseline = run_dice({}).max_resident_kib;
    return outcome.max_resident_kib - baseline;
}

TEST(Failures, MemoryStaysBoundedOnEndlessLines)
{
    // A gigabyte of white space around SETTINGS, in one line (less where scanning is slow).
    Outcome const gigabyte = run_dice({ .feed_input = [](int fd) {
        std::string const spaces(1 << 20, ' ');
        for (int i = 0; i < SPACES_MIB; ++i)
            if (::write(fd, spaces.data(), spaces.size()) < 0)
                return;
        if (::write(fd, "settings", 8) < 0)
            return;
        for (int i = 0; i < SPACES_MIB; ++i)
            if (::write(fd, spaces.data(), spaces.size()) < 0)
                return;
        if (::write(fd, "\n", 1) < 0)
            return;
    } });
    EXPECT_EQ(gigabyte.output, BANNER + "imagine this worked\n");
    EXPECT_EQ(gigabyte.exit_status, 0);
    if (!BUILT_WITH_ADDRESS_SANITIZER) {
        EXPECT_LT(growth_kib(gigabyte), 1024);
    }

    // A line without end: the program reads until it is stopped, and never grows.
    Outcome const zeros = run_dice({ .input_file = "/dev/zero", .kill_after = 1500ms });
    EXPECT_EQ(zeros.output, BANNER);
    EXPECT_EQ(zeros.signal, SIGKILL);
    if (!BUILT_WITH_ADDRESS_SANITIZER) {
        EXPECT_LT(growth_kib(zeros), 1024);
    }
}

TEST(Failures, RandomBytesStopAtTheFirstInvalidCharacterInBoundedMemory)
{
    Outcome const outcome = run_dice({ .input_file = "/dev/urandom" });
    EXPECT_EQ(outcome.output, BANNER);
    expect_fatal_stop(outcome, "uh oh: invalid data: stream did not contain valid UTF-8");
    EXPECT_LT(growth_kib(outcome), 1024);
}

// Whether PROGRAM is found on the search path, as a command runs it.
bool on_search_path(std::string_view program)
{
    char const* const search_path = std::getenv("PATH");
    std::string_view directories = search_path != nullptr ? search_path : "";
    for (;;) {
        auto const end = directories.find(':');
        std::string const path = std::string(directories.substr(0, end)) + "/" + std::string(program);
        if (::access(path.c_str(), X_OK) == 0)
            return true;
        if (end == std::string_view::npos)
            return false;
        directories.remove_prefix(end + 1);
    }
}

TEST(Failures, MemcheckFindsNoErrorAndNoLeakInAGameOrAFatalStop)
{
    // Valgrind is not ported to every architecture, and the package's build goes without it there.
    if (!on_search_path("valgrind"))
        GTEST_SKIP() << "valgrind is not installed";
    // Valgrind cannot run a program built with AddressSanitizer, which checks the same itself.
    if (BUILT_WITH_ADDRESS_SANITIZER)
        GTEST_SKIP() << "built with AddressSanitizer";
    // This machine's valgrind reads only this machine's code, not a program an emulator runs.
    if (EMULATOR)
        GTEST_SKIP() << "the program is built for another architecture and runs under " << EMULATOR;
    // Valgrind keeps the program's exit status unless it found an error, when it exits with 1.
    std::vector<std::string> const memcheck = { "valgrind", "--quiet", "--error-exitcode=1", "--leak-check=full" };
    // Valgrind may be missing, or unable to start any program at all: it needs the C library's
    // debug symbols, of the very same version, to set itself up.
    Outcome const any_program = run_dice({ .wrapper = memcheck, .program = "true" });
    if (any_program.exit_status != 0)
        GTEST_SKIP() << "valgrind cannot start a program here: " << any_program.error;

    Outcome const game = run_dice({ .input = "settings\nstart\nfoo\npig\n", .wrapper = memcheck });
    EXPECT_EQ(game.exit_status, 0);
    EXPECT_EQ(game.error, "");
    std::string const menus = BANNER + "imagine this worked\nHere you go mister!\n" + MODES + MODES;
    EXPECT_EQ(game.output.substr(0, menus.size()), menus);

    Outcome const stopped = run_dice({ .input = "start\n\xFF\n", .wrapper = memcheck });
    expect_fatal_stop(stopped, "oopsie: invalid data: stream did not contain valid UTF-8");
}

}
}
