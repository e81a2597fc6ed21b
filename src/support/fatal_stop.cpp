#include "support/fatal_stop.h"

#include "support/writer.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cxxabi.h>
#include <elfutils/libdwfl.h>
#include <execinfo.h>
#include <memory>
#include <string>
#include <unistd.h>

namespace support {

namespace {

constexpr char const* BACKTRACE_VARIABLE = "DICE_BACKTRACE";
constexpr int MOST_FRAMES_LISTED = 64;

std::string demangle(char const* symbol)
{
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> const readable(
        abi::__cxa_demangle(symbol, nullptr, nullptr, &status), &std::free);
    return status == 0 && readable ? std::string(readable.get()) : std::string(symbol);
}

// Names each frame's function from the symbol tables of the running program and its libraries,
// and adds file:line where debug information has it. Frames that cannot be named stay addresses.
// Kept out of line, so that its own frame is always the one to leave out.
[[gnu::noinline]] std::string list_call_stack()
{
    void* frames[MOST_FRAMES_LISTED + 1];
    int const depth = ::backtrace(frames, MOST_FRAMES_LISTED + 1);

    char* debuginfo_path = nullptr;
    Dwfl_Callbacks const callbacks {
        .find_elf = dwfl_linux_proc_find_elf,
        .find_debuginfo = dwfl_standard_find_debuginfo,
        .section_address = nullptr,
        .debuginfo_path = &debuginfo_path,
    };
    std::unique_ptr<Dwfl, decltype(&dwfl_end)> const session(dwfl_begin(&callbacks), &dwfl_end);
    if (session) {
        dwfl_linux_proc_report(session.get(), ::getpid());
        dwfl_report_end(session.get(), nullptr, nullptr);
    }

    // The listing starts at fatal_stop, after this function's own frame. Its place is looked up
    // rather than assumed to be frame 0: a sanitizer's interceptor of backtrace() adds frames of
    // its own in front.
    auto const own_start = reinterpret_cast<std::uintptr_t>(&list_call_stack);
    int first = 1;
    for (int i = 0; session && i < depth; ++i) {
        auto const address = reinterpret_cast<std::uintptr_t>(frames[i]) - 1;
        Dwfl_Module* const module = dwfl_addrmodule(session.get(), address);
        GElf_Off offset = 0;
        GElf_Sym symbol {};
        if (module && dwfl_module_addrinfo(module, address, &offset, &symbol, nullptr, nullptr, nullptr)
            && address - offset == own_start) {
            first = i + 1;
            break;
        }
    }

    std::string listing = "call stack, innermost first:\n";
    for (int i = first; i < depth; ++i) {
        // These are return addresses; one byte back lies in the call.
        auto const address = reinterpret_cast<std::uintptr_t>(frames[i]) - 1;
        listing += "  " + std::to_string(i - first) + ": ";
        Dwfl_Module* const module = session ? dwfl_addrmodule(session.get(), address) : nullptr;
        char const* const symbol = module ? dwfl_module_addrname(module, address) : nullptr;
        if (symbol) {
            listing += demangle(symbol);
        } else {
            // 16 hexadecimal digits hold any 64-bit address.
            std::array<char, 16> hex {};
            auto const end = std::to_chars(hex.data(), hex.data() + hex.size(), address, 16).ptr;
            listing += "0x" + std::string(hex.data(), end);
        }
        listing += '\n';
        int line = 0;
        Dwfl_Line* const source = module ? dwfl_module_getsrc(module, address) : nullptr;
        char const* const file = source ? dwfl_lineinfo(source, nullptr, &line, nullptr, nullptr, nullptr) : nullptr;
        if (file)
            listing += "        at " + std::string(file) + ":" + std::to_string(line) + "\n";
    }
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
    report += where.file_name();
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
