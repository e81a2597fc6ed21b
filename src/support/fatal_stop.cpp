#include "support/fatal_stop.h"

#include "support/writer.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cxxabi.h>
#include <dlfcn.h>
#include <elfutils/libdwfl.h>
#include <execinfo.h>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace support {

namespace {

constexpr char const* BACKTRACE_VARIABLE = "DICE_BACKTRACE";
constexpr int MOST_FRAMES_LISTED = 64;

// A source path as the project names it ("src/dice/die.cpp"), whatever prefix the build gave it:
// "./" from the project's own prefix map, or another that a packager's flags put in its place. The
// compiler names this file with the same prefix as every other, so this file's name gives it.
std::string_view relative_to_project(std::string_view path)
{
    constexpr std::string_view THIS_FILE = "src/support/fatal_stop.cpp";
    std::string_view const this_file = SourceLocation::current().file_name();
    if (this_file.ends_with(THIS_FILE)) {
        std::string_view const project = this_file.substr(0, this_file.size() - THIS_FILE.size());
        if (path.starts_with(project))
            path.remove_prefix(project.size());
    }
    return path;
}

std::string demangle(char const* symbol)
{
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> const readable(
        abi::__cxa_demangle(symbol, nullptr, nullptr, &status), &std::free);
    return status == 0 && readable ? std::string(readable.get()) : std::string(symbol);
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
    decltype(&dwfl_standard_find_debuginfo) standard_find_debuginfo = nullptr;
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
        && find_function(library, "dwfl_standard_find_debuginfo", libdw.standard_find_debuginfo);
    if (!complete)
        return std::nullopt;
    return libdw;
}

// Names each frame's function from the symbol tables of the running program and its libraries,
// and adds file:line where debug information has it. Frames that cannot be named stay addresses.
// The listing starts at fatal_stop: the frames of the listing itself (and of any sanitizer's
// interceptor of backtrace) tell nothing about the failure.
std::string list_call_stack()
{
    void* frames[MOST_FRAMES_LISTED];
    int const depth = ::backtrace(frames, MOST_FRAMES_LISTED);

    std::optional<Libdw> const libdw = load_libdw();
    char* debuginfo_path = nullptr;
    // The session keeps a pointer to these for as long as it lives.
    Dwfl_Callbacks const callbacks {
        .find_elf = libdw ? libdw->linux_proc_find_elf : nullptr,
        .find_debuginfo = libdw ? libdw->standard_find_debuginfo : nullptr,
        .section_address = nullptr,
        .debuginfo_path = &debuginfo_path,
    };
    Dwfl* const session = libdw ? libdw->begin(&callbacks) : nullptr;
    if (session) {
        libdw->linux_proc_report(session, ::getpid());
        libdw->report_end(session, nullptr, nullptr);
    }

    std::vector<std::string> listed;
    for (int i = 0; i < depth; ++i) {
        // Return addresses, but for the innermost frame; one byte back lies in the call.
        auto const address = reinterpret_cast<std::uintptr_t>(frames[i]) - (i > 0 ? 1 : 0);
        Dwfl_Module* const module = session ? libdw->addrmodule(session, address) : nullptr;
        char const* const symbol = module ? libdw->module_addrname(module, address) : nullptr;
        std::string frame;
        if (symbol) {
            frame = demangle(symbol);
        } else {
            // 16 hexadecimal digits hold any 64-bit address.
            std::array<char, 16> hex {};
            auto const end = std::to_chars(hex.data(), hex.data() + hex.size(), address, 16).ptr;
            frame = "0x" + std::string(hex.data(), end);
        }
        if (frame.starts_with("support::fatal_stop("))
            listed.clear();
        frame += '\n';
        int line = 0;
        Dwfl_Line* const source = module ? libdw->module_getsrc(module, address) : nullptr;
        char const* const file = source ? libdw->lineinfo(source, nullptr, &line, nullptr, nullptr, nullptr) : nullptr;
        if (file)
            frame += "        at " + std::string(relative_to_project(file)) + ":" + std::to_string(line) + "\n";
        listed.push_back(std::move(frame));
    }
    if (session)
        libdw->end(session);

    std::string listing = "call stack, innermost first:\n";
    for (std::size_t i = 0; i < listed.size(); ++i)
        listing += "  " + std::to_string(i) + ": " + listed[i];
    return listing;
}

bool call_stack_wanted()
{
    char const* const setting = std::getenv(BACKTRACE_VARIABLE);
    return setting != nullptr && std::string_view(setting) != "0";
}

// Standard error may be closed or full; the stop goes on either way.
void write_to_standard_error(std::string_view text)
{
    while (!text.empty()) {
        ssize_t const written = ::write(STDERR_FILENO, text.data(), text.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

}

void fatal_stop(std::string_view message, SourceLocation where)
{
    std::string report = "dice: fatal error in thread 'main' at ";
    report += relative_to_project(where.file_name());
    report += ':' + std::to_string(where.line()) + ':' + std::to_string(where.column()) + '\n';
    report += message;
    report += '\n';
    if (call_stack_wanted())
        report += list_call_stack();
    else
        report += "note: set DICE_BACKTRACE=1 to list the call stack\n";
    write_to_standard_error(report);

    flush(standard_output(), OnFailure::Ignore);
    // Nothing else is left to run: no destructor or exit handler has anything to save.
    std::_Exit(FATAL_EXIT_STATUS);
}

}
