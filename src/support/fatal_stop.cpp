#include "support/fatal_stop.h"

#include "support/real_time.h"
#include "support/text.h"
#include "support/writer.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <dlfcn.h>
#include <elfutils/libdwfl.h>
#include <execinfo.h>
#include <fcntl.h>
#include <optional>
#include <sys/wait.h>
#include <unistd.h>

namespace support {

namespace {

// The report is gathered in a fixed buffer and written a line at a time: it may have to be made
// when the process has no memory left to get, and its first lines must be out before the slow
// part, the call-stack listing, begins.

constexpr char const* BACKTRACE_VARIABLE = "DICE_BACKTRACE";
constexpr int MOST_FRAMES_LISTED = 64;
// Listing takes a fraction of a second even unoptimised under a sanitizer; a listing that takes
// longer than this is stuck (in a debug file on a hung file system, say) and is cut off.
constexpr std::chrono::seconds LONGEST_LISTING { 5 };
// The mangled name of fatal_stop, whatever its parameters.
constexpr std::string_view FATAL_STOP_SYMBOL_PREFIX = "_ZN7support10fatal_stopE";

// Standard error may be closed or full; the stop goes on either way.
void add(Writer& report, std::string_view text)
{
    write_text(report, text, OnFailure::Ignore);
}

void add_number(Writer& report, std::uint64_t value, int base = 10)
{
    // 20 decimal digits hold any 64-bit value.
    Text<20> digits;
    append(digits, value, base);
    add(report, digits);
}

// Every source path the report shows goes through here, so that all of them read as the project
// names them ("src/dice/die.cpp"), whatever prefix the build gave them: "./" from the project's own
// prefix map, or another that a packager's flags put in its place. The compiler names this file
// with the same prefix as every other, so this file's name gives it.
void add_source_path(Writer& report, std::string_view path)
{
    constexpr std::string_view THIS_FILE = "src/support/fatal_stop.cpp";
    std::string_view const this_file = SourceLocation::current().file_name();
    if (this_file.ends_with(THIS_FILE)) {
        std::string_view const project(this_file.data(), this_file.size() - THIS_FILE.size());
        if (path.starts_with(project))
            path.remove_prefix(project.size());
    }
    add(report, path);
}

// libdw and the libraries it loads in turn took a fifth of the start-up of a run that needs no
// listing (measured with bench/compare.py), so it is loaded only when a listing is asked for.
constexpr char const* LIBDW_SONAME = "libdw.so.1";

struct Libdw {
    decltype(&dwfl_begin) begin = nullptr;
    decltype(&dwfl_end) end = nullptr;
    decltype(&dwfl_linux_proc_report) linux_proc_report = nullptr;
    decltype(&dwfl_report_end) report_end = nullptr;
    decltype(&dwfl_addrmodule) addrmodule = nullptr;
    decltype(&dwfl_module_addrname) module_addrname = nullptr;
    decltype(&dwfl_module_getsrc) module_getsrc = nullptr;
    decltype(&dwfl_lineinfo) lineinfo = nullptr;
    decltype(&dwfl_linux_proc_find_elf) linux_proc_find_elf = nullptr;
    decltype(&dwfl_build_id_find_debuginfo) build_id_find_debuginfo = nullptr;
};

template <typename Function> bool find_function(void* library, char const* name, Function& function)
{
    void* const symbol = ::dlsym(library, name);
    // POSIX makes what dlsym returns for a function convertible to a pointer to it.
    function = reinterpret_cast<Function>(symbol);
    return symbol != nullptr;
}

// Nothing when libdw is not installed; the listing then gives addresses alone. It is never
// unloaded: the process ends right after the listing.
std::optional<Libdw> load_libdw()
{
    void* const library = ::dlopen(LIBDW_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        return std::nullopt;
    Libdw libdw;
    bool const complete = find_function(library, "dwfl_begin", libdw.begin)
        && find_function(library, "dwfl_end", libdw.end)
        && find_function(library, "dwfl_linux_proc_report", libdw.linux_proc_report)
        && find_function(library, "dwfl_report_end", libdw.report_end)
        && find_function(library, "dwfl_addrmodule", libdw.addrmodule)
        && find_function(library, "dwfl_module_addrname", libdw.module_addrname)
        && find_function(library, "dwfl_module_getsrc", libdw.module_getsrc)
        && find_function(library, "dwfl_lineinfo", libdw.lineinfo)
        && find_function(library, "dwfl_linux_proc_find_elf", libdw.linux_proc_find_elf)
        && find_function(library, "dwfl_build_id_find_debuginfo", libdw.build_id_find_debuginfo);
    if (!complete)
        return std::nullopt;
    return libdw;
}

// The C++ runtime's demangler. The program uses nothing else of the runtime and so does not load
// it; the listing loads it as it loads libdw, and names stay mangled where it is not installed.
constexpr char const* CXX_RUNTIME_SONAME = "libstdc++.so.6";
using Demangle = char* (*)(char const* mangled, char* buffer, std::size_t* size, int* status);

Demangle load_demangler()
{
    void* const library = ::dlopen(CXX_RUNTIME_SONAME, RTLD_NOW | RTLD_LOCAL);
    Demangle demangle = nullptr;
    return library != nullptr && find_function(library, "__cxa_demangle", demangle) ? demangle : nullptr;
}

void add_symbol(Writer& report, Demangle demangle, char const* symbol)
{
    int status = 0;
    // Demangling needs memory of its own; without it the mangled name still tells.
    char* const readable = demangle ? demangle(symbol, nullptr, nullptr, &status) : nullptr;
    add(report, status == 0 && readable != nullptr ? readable : symbol);
    std::free(readable);
}

// Names each frame's function from the symbol tables of the running program and its libraries,
// and adds file:line where debug information has it. Frames that cannot be named stay addresses.
// The listing starts at fatal_stop: the frames of the listing itself (and of any sanitizer's
// interceptor of backtrace) tell nothing about the failure.
void list_call_stack(Writer& report)
{
    std::array<void*, MOST_FRAMES_LISTED> frames {};
    int const depth = ::backtrace(frames.data(), MOST_FRAMES_LISTED);
    // backtrace() loads the unwinder on first use, and gives no frame at all where it cannot (no
    // memory left, or a system without it): the copy that lists ends as a listing that failed.
    if (depth <= 0)
        ::_exit(1);

    std::optional<Libdw> const libdw = load_libdw();
    Demangle const demangle = load_demangler();
    char* debuginfo_path = nullptr;
    // Debug information comes from the program's own file and from the build-id directory of the
    // installed debug-symbol packages only. libdw's standard search asks a debuginfod server when
    // DEBUGINFOD_URLS names one: a report must neither wait on the network nor write its cache.
    // The session keeps a pointer to these for as long as it lives.
    Dwfl_Callbacks const callbacks {
        .find_elf = libdw ? libdw->linux_proc_find_elf : nullptr,
        .find_debuginfo = libdw ? libdw->build_id_find_debuginfo : nullptr,
        .section_address = nullptr,
        .debuginfo_path = &debuginfo_path,
    };
    Dwfl* const session = libdw ? libdw->begin(&callbacks) : nullptr;
    if (session) {
        libdw->linux_proc_report(session, ::getpid());
        libdw->report_end(session, nullptr, nullptr);
    }

    struct Frame {
        std::uintptr_t address = 0;
        Dwfl_Module* module = nullptr;
        char const* symbol = nullptr;
    };
    auto const count = static_cast<std::size_t>(depth);
    std::array<Frame, MOST_FRAMES_LISTED> named {};
    std::size_t first = 0;
    for (std::size_t i = 0; i < count; ++i) {
        Frame& frame = named[i];
        // Return addresses, but for the innermost frame; one byte back lies in the call.
        frame.address = reinterpret_cast<std::uintptr_t>(frames[i]) - (i > 0 ? 1 : 0);
        frame.module = session ? libdw->addrmodule(session, frame.address) : nullptr;
        frame.symbol = frame.module ? libdw->module_addrname(frame.module, frame.address) : nullptr;
        if (frame.symbol && std::string_view(frame.symbol).starts_with(FATAL_STOP_SYMBOL_PREFIX))
            first = i;
    }

    add(report, "call stack, innermost first:\n");
    for (std::size_t i = first; i < count; ++i) {
        Frame const& frame = named[i];
        add(report, "  ");
        add_number(report, i - first);
        add(report, ": ");
        if (frame.symbol) {
            add_symbol(report, demangle, frame.symbol);
        } else {
            add(report, "0x");
            add_number(report, frame.address, 16);
        }
        add(report, "\n");
        int line = 0;
        Dwfl_Line* const source = frame.module ? libdw->module_getsrc(frame.module, frame.address) : nullptr;
        char const* const file = source ? libdw->lineinfo(source, nullptr, &line, nullptr, nullptr, nullptr) : nullptr;
        if (file) {
            add(report, "        at ");
            add_source_path(report, file);
            add(report, ":");
            add_number(report, static_cast<std::uint64_t>(line));
            add(report, "\n");
        }
    }
    if (session)
        libdw->end(session);
}

bool call_stack_wanted()
{
    char const* const setting = std::getenv(BACKTRACE_VARIABLE);
    return setting != nullptr && std::string_view(setting) != "0";
}

// How a listing in its own process ended.
enum class ListingEnd {
    Finished,
    Failed,
    TookTooLong,
};

// The listing process inherits whatever the environment gave this one: blocked signals, and
// handlers for them (a preloaded library's, say). It starts from the defaults instead, so that a
// fault ends it at once and its parent sees why.
void reset_inherited_state()
{
    sigset_t all {};
    ::sigfillset(&all);
    ::sigprocmask(SIG_UNBLOCK, &all, nullptr);
    struct sigaction default_action { };
    default_action.sa_handler = SIG_DFL;
    for (int const signal : { SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT })
        ::sigaction(signal, &default_action, nullptr);
}

// How often the wait for a listing looks whether it has ended. A listing takes a tenth of a
// second or more, so the stop ends at most a few percent later than it does.
constexpr std::chrono::milliseconds LISTING_LOOKED_AT_EVERY { 10 };

// Waits, through any signals, until the other end of `fd` (non-blocking, and never written to) is
// closed or LONGEST_LISTING has passed in real time. Neither poll nor the monotonic clock would
// do: a tool that fakes the clock fakes both, and with its clock stopped the deadline never came.
ListingEnd wait_for_hang_up(int fd)
{
    RealMoment const start = real_now();
    while (real_time_since(start) < LONGEST_LISTING) {
        char unused = 0;
        ssize_t const count = ::read(fd, &unused, 1);
        if (count == 0)
            return ListingEnd::Finished;
        if (count > 0 || (errno != EAGAIN && errno != EINTR))
            return ListingEnd::Failed;
        if (sleep_real_time(LISTING_LOOKED_AT_EVERY) != 0)
            return ListingEnd::Failed;
    }
    return ListingEnd::TookTooLong;
}

// Lists the call stack from a copy of this process, which the listing may use up or crash as it
// will: reading a large debug file may need more stack than a small limit allows, the debug
// information library ends the process itself when it finds no memory, and a listing may hang
// on a file system that does not answer. Whatever it meets, this process goes on to end the
// stop, with a note where the listing was cut short. The copy has the same stack to list, and
// writes its lines straight to standard error.
ListingEnd list_call_stack_apart(Writer& report)
{
    // The copy holds the write end of the pipe, which closes when it ends however it ends: a
    // wait on the read end needs no signal, handler or timer, all of which the environment owns.
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return ListingEnd::Failed;
    // Ignored, SIGCHLD would leave no status to read.
    struct sigaction default_action { };
    default_action.sa_handler = SIG_DFL;
    ::sigaction(SIGCHLD, &default_action, nullptr);
    pid_t const child = ::fork();
    if (child == 0) {
        ::close(ends[0]);
        reset_inherited_state();
        list_call_stack(report);
        ::_exit(0);
    }
    ::close(ends[1]);
    if (child < 0) {
        ::close(ends[0]);
        return ListingEnd::Failed;
    }
    ListingEnd const end = wait_for_hang_up(ends[0]);
    ::close(ends[0]);
    if (end != ListingEnd::Finished) {
        // Not waited for: a copy stuck on a file system that does not answer may not die until
        // the file system does, and this process need not outlive it.
        ::kill(child, SIGKILL);
        return end;
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return ListingEnd::Failed;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ListingEnd::Finished : ListingEnd::Failed;
}

}

void fatal_stop(std::initializer_list<std::string_view> message, SourceLocation where)
{
    Writer& output = standard_output();
    Writer report { .fd = STDERR_FILENO, .name = "stderr" };
    add(report, "dice: fatal error in thread 'main' at ");
    add_source_path(report, where.file_name());
    add(report, ":");
    add_number(report, where.line());
    add(report, ":");
    add_number(report, where.column());
    add(report, "\n");
    for (std::string_view const piece : message)
        add(report, piece);
    add(report, "\n");
    if (call_stack_wanted()) {
        // The lines before the listing are out already when it is cut short.
        switch (list_call_stack_apart(report)) {
        case ListingEnd::Finished:
            break;
        case ListingEnd::Failed:
            add(report, "note: listing the call stack failed\n");
            break;
        case ListingEnd::TookTooLong:
            add(report, "note: listing the call stack took too long\n");
            break;
        }
    } else {
        add(report, "note: set DICE_BACKTRACE=1 to list the call stack\n");
    }

    flush(output, OnFailure::Ignore);
    // Nothing else is left to run: no destructor or exit handler has anything to save.
    std::_Exit(FATAL_EXIT_STATUS);
}

}
