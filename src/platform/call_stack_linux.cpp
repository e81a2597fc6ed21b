#include "platform/call_stack_lines.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <dlfcn.h>
#include <elfutils/libdwfl.h>
#include <execinfo.h>
#include <optional>
#include <unistd.h>

namespace platform {

namespace {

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
// libc++ has the same function under the same name, in its ABI library.
constexpr std::array CXX_RUNTIME_SONAMES { "libstdc++.so.6", "libc++abi.so.1" };
using Demangle = char* (*)(char const* mangled, char* buffer, std::size_t* size, int* status);

Demangle load_demangler()
{
    for (char const* const soname : CXX_RUNTIME_SONAMES) {
        void* const library = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
        Demangle demangle = nullptr;
        if (library != nullptr && find_function(library, "__cxa_demangle", demangle))
            return demangle;
    }
    return nullptr;
}

void add_symbol(ListingLine& line, Demangle demangle, char const* symbol)
{
    int status = 0;
    // Demangling needs memory of its own; without it the mangled name still tells.
    char* const readable = demangle ? demangle(symbol, nullptr, nullptr, &status) : nullptr;
    add(line, status == 0 && readable != nullptr ? readable : symbol);
    std::free(readable);
}

}

// Names each frame's function from the symbol tables of the running program and its libraries,
// and adds file:line where debug information has it. Frames that cannot be named stay addresses.
bool write_call_stack_lines(int fd, CallStackListing const& listing)
{
    std::array<void*, MOST_FRAMES_LISTED> frames {};
    int const depth = ::backtrace(frames.data(), static_cast<int>(frames.size()));
    // backtrace() loads the unwinder on first use, and gives no frame at all where it cannot (no
    // memory left, or a system without it).
    if (depth <= 0)
        return false;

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
        if (frame.symbol && std::string_view(frame.symbol).starts_with(listing.first_symbol_prefix))
            first = i;
    }

    write_all(fd, LISTING_HEADING);
    for (std::size_t i = first; i < count; ++i) {
        Frame const& frame = named[i];
        ListingLine line { .fd = fd };
        add(line, "  ");
        add(line, i - first);
        add(line, ": ");
        if (frame.symbol) {
            add_symbol(line, demangle, frame.symbol);
        } else {
            add(line, "0x");
            add(line, frame.address, 16);
        }
        add(line, "\n");
        // The frame's line is out before the search for its source, which may crash or hang.
        write_waiting(line);
        int source_line = 0;
        Dwfl_Line* const source = frame.module ? libdw->module_getsrc(frame.module, frame.address) : nullptr;
        char const* const file
            = source ? libdw->lineinfo(source, nullptr, &source_line, nullptr, nullptr, nullptr) : nullptr;
        if (file) {
            add(line, "        at ");
            add_source_path(line, file, listing);
            add(line, ":");
            add(line, static_cast<std::uint64_t>(source_line));
            add(line, "\n");
        }
        write_waiting(line);
    }
    if (session)
        libdw->end(session);
    return true;
}

}
