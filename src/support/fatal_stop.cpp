#include "support/fatal_stop.h"

#include "support/writer.h"

#include <array>
#include <charconv>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cxxabi.h>
#include <dlfcn.h>
#include <elfutils/libdwfl.h>
#include <execinfo.h>
#include <optional>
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
constexpr unsigned LONGEST_LISTING_SECONDS = 5;
// The mangled name of fatal_stop, whatever its parameters.
constexpr std::string_view FATAL_STOP_SYMBOL_PREFIX = "_ZN7support10fatal_stopE";

void write_number(Writer& report, std::uint64_t value, int base = 10)
{
    // 20 decimal digits hold any 64-bit value.
    std::array<char, 20> digits {};
    auto const end = std::to_chars(digits.data(), digits.data() + digits.size(), value, base).ptr;
    write_text(
        report, std::string_view(digits.data(), static_cast<std::size_t>(end - digits.data())), OnFailure::Ignore);
}

// Every source path the report shows goes through here, so that all of them read the same way.
void write_source_path(Writer& report, std::string_view path)
{
    write_text(report, path, OnFailure::Ignore);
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

void write_symbol(Writer& report, char const* symbol)
{
    int status = 0;
    // Demangling needs memory of its own; without it the mangled name still tells.
    char* const readable = abi::__cxa_demangle(symbol, nullptr, nullptr, &status);
    write_text(report, status == 0 && readable != nullptr ? readable : symbol, OnFailure::Ignore);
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

    std::optional<Libdw> const libdw = load_libdw();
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

    write_text(report, "call stack, innermost first:\n", OnFailure::Ignore);
    for (std::size_t i = first; i < count; ++i) {
        Frame const& frame = named[i];
        write_text(report, "  ", OnFailure::Ignore);
        write_number(report, i - first);
        write_text(report, ": ", OnFailure::Ignore);
        if (frame.symbol) {
            write_symbol(report, frame.symbol);
        } else {
            write_text(report, "0x", OnFailure::Ignore);
            write_number(report, frame.address, 16);
        }
        write_text(report, "\n", OnFailure::Ignore);
        int line = 0;
        Dwfl_Line* const source = frame.module ? libdw->module_getsrc(frame.module, frame.address) : nullptr;
        char const* const file = source ? libdw->lineinfo(source, nullptr, &line, nullptr, nullptr, nullptr) : nullptr;
        if (file) {
            write_text(report, "        at ", OnFailure::Ignore);
            write_source_path(report, file);
            write_text(report, ":", OnFailure::Ignore);
            write_number(report, static_cast<std::uint64_t>(line));
            write_text(report, "\n", OnFailure::Ignore);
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

// What is left of the stop when the listing takes too long: the lines before it are out already.
void cut_listing_short(int /*signal*/)
{
    Writer report { .fd = STDERR_FILENO, .name = "stderr" };
    write_text(report, "note: listing the call stack took too long\n", OnFailure::Ignore);
    flush(standard_output(), OnFailure::Ignore);
    ::_exit(FATAL_EXIT_STATUS);
}

// The listing goes on unless the alarm cannot be set: a report without a time bound is still a
// report.
void bound_listing_in_time()
{
    struct sigaction action { };
    action.sa_handler = cut_listing_short;
    if (::sigaction(SIGALRM, &action, nullptr) == 0)
        ::alarm(LONGEST_LISTING_SECONDS);
}

}

void fatal_stop(std::string_view message, SourceLocation where)
{
    // Reached before the listing, so that the alarm's handler finds it made.
    Writer& output = standard_output();
    // Standard error may be closed or full; the stop goes on either way.
    Writer report { .fd = STDERR_FILENO, .name = "stderr" };
    write_text(report, "dice: fatal error in thread 'main' at ", OnFailure::Ignore);
    write_source_path(report, where.file_name());
    write_text(report, ":", OnFailure::Ignore);
    write_number(report, where.line());
    write_text(report, ":", OnFailure::Ignore);
    write_number(report, where.column());
    write_text(report, "\n", OnFailure::Ignore);
    write_text(report, message, OnFailure::Ignore);
    write_text(report, "\n", OnFailure::Ignore);
    if (call_stack_wanted()) {
        bound_listing_in_time();
        list_call_stack(report);
    } else {
        write_text(report, "note: set DICE_BACKTRACE=1 to list the call stack\n", OnFailure::Ignore);
    }

    flush(output, OnFailure::Ignore);
    // Nothing else is left to run: no destructor or exit handler has anything to save.
    std::_Exit(FATAL_EXIT_STATUS);
}

}
