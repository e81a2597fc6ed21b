#include "platform/call_stack_lines.h"
#include "platform/platform.h"

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <windows.h>

// After windows.h, whose types it uses without including it.
#include <dbghelp.h>

namespace platform {

namespace {

// DbgHelp is loaded only when a listing is asked for, and only from the system's own directory,
// never from the directory the game was started in.
struct DbgHelp {
    decltype(&SymInitializeW) initialize = nullptr;
    decltype(&SymSetOptions) set_options = nullptr;
    decltype(&SymFromAddr) from_address = nullptr;
    decltype(&SymGetLineFromAddr64) line_from_address = nullptr;
};

template <typename Function> bool find_function(HMODULE library, char const* name, Function& function)
{
    FARPROC const symbol = ::GetProcAddress(library, name);
    // GetProcAddress returns every function as the same type, to be converted to its own.
    function = reinterpret_cast<Function>(reinterpret_cast<void*>(symbol));
    return symbol != nullptr;
}

bool load_dbghelp(DbgHelp& dbghelp)
{
    HMODULE const library = ::LoadLibraryExW(L"dbghelp.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    return library != nullptr && find_function(library, "SymInitializeW", dbghelp.initialize)
        && find_function(library, "SymSetOptions", dbghelp.set_options)
        && find_function(library, "SymFromAddr", dbghelp.from_address)
        && find_function(library, "SymGetLineFromAddr64", dbghelp.line_from_address);
}

// The directory the program is in, where its symbols are: DbgHelp's own search would also follow
// _NT_SYMBOL_PATH, which may name a symbol server, and a report must not wait on the network.
std::array<wchar_t, MAX_PATH> program_directory()
{
    std::array<wchar_t, MAX_PATH> path {};
    DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0 || length >= path.size())
        return {};
    while (length > 0 && path[length - 1] != L'\\' && path[length - 1] != L'/')
        --length;
    path[length] = 0;
    return path;
}

// "dice.exe+0x1a2b": the module holding `address` and the offset into it, where no symbol names it.
void add_module_and_offset(ListingLine& line, std::uintptr_t address)
{
    HMODULE module = nullptr;
    std::array<wchar_t, MAX_PATH> path {};
    bool const found
        = ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<LPCWSTR>(address), &module);
    DWORD const length = found ? ::GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size())) : 0;
    if (length == 0 || length >= path.size()) {
        add(line, "0x");
        add(line, address, 16);
        return;
    }
    DWORD name = length;
    while (name > 0 && path[name - 1] != L'\\' && path[name - 1] != L'/')
        --name;
    std::array<char, 3 * MAX_PATH> utf8 {};
    int const bytes = ::WideCharToMultiByte(CP_UTF8, 0, path.data() + name, static_cast<int>(length - name),
        utf8.data(), static_cast<int>(utf8.size()), nullptr, nullptr);
    add(line, std::string_view(utf8.data(), static_cast<std::size_t>(bytes > 0 ? bytes : 0)));
    add(line, "+0x");
    add(line, address - reinterpret_cast<std::uintptr_t>(module), 16);
}

// DbgHelp joins the relative paths the build wrote to a directory of its own choosing, in Windows'
// form. The path is shown as the project names it, from its last "src" directory on, in POSIX's.
std::string_view project_path(char* path)
{
    std::string_view whole(path);
    for (char& c : std::span(path, whole.size())) {
        if (c == '\\')
            c = '/';
    }
    if (auto const project = whole.rfind("/src/"); project != std::string_view::npos)
        whole.remove_prefix(project + 1);
    return whole;
}

struct Listing {
    std::array<void*, MOST_FRAMES_LISTED> frames {};
    std::size_t depth = 0;
    int fd = -1;
    CallStackListing const* request = nullptr;
};

void write_frames(Listing const& listing)
{
    write_all(listing.fd, LISTING_HEADING);
    DbgHelp dbghelp;
    HANDLE const process = ::GetCurrentProcess();
    std::array<wchar_t, MAX_PATH> const search_path = program_directory();
    // The options first: lines are loaded with the modules, as SymInitialize loads them.
    bool const symbols = load_dbghelp(dbghelp) && search_path[0] != 0
        && (dbghelp.set_options(SYMOPT_LOAD_LINES | SYMOPT_FAIL_CRITICAL_ERRORS | SYMOPT_NO_PROMPTS), true)
        && dbghelp.initialize(process, search_path.data(), TRUE);
    for (std::size_t i = 0; i < listing.depth; ++i) {
        // Return addresses, but for the innermost frame; one byte back lies in the call.
        std::uintptr_t const address = reinterpret_cast<std::uintptr_t>(listing.frames[i]) - (i > 0 ? 1 : 0);
        ListingLine line { .fd = listing.fd };
        add(line, "  ");
        add(line, i);
        add(line, ": ");
        // SYMBOL_INFO ends in its name, which the space after it holds.
        alignas(SYMBOL_INFO) std::array<char, sizeof(SYMBOL_INFO) + 512> storage {};
        auto* const symbol = reinterpret_cast<SYMBOL_INFO*>(storage.data());
        symbol->SizeOfStruct = sizeof(SYMBOL_INFO);
        symbol->MaxNameLen = 512;
        DWORD64 displacement = 0;
        if (symbols && dbghelp.from_address(process, address, &displacement, symbol))
            add(line, std::string_view(symbol->Name, symbol->NameLen));
        else
            add_module_and_offset(line, address);
        add(line, "\n");
        write_waiting(line);
        IMAGEHLP_LINE64 source {};
        source.SizeOfStruct = sizeof source;
        DWORD column = 0;
        if (symbols && dbghelp.line_from_address(process, address, &column, &source) && source.FileName != nullptr) {
            add(line, "        at ");
            add_source_path(line, project_path(source.FileName), *listing.request);
            add(line, ":");
            add(line, source.LineNumber);
            add(line, "\n");
            write_waiting(line);
        }
    }
}

constexpr DWORD LISTING_FINISHED = 0;
constexpr DWORD LISTING_CRASHED = 1;

DWORD WINAPI write_frames_thread(void* listing)
{
    write_frames(*static_cast<Listing const*>(listing));
    return LISTING_FINISHED;
}

// A crash that nothing handled, in DbgHelp reading a damaged symbol file say, ends the thread it
// happened on rather than the process. While the stop lists the call stack, the listing's thread
// is the only one that runs anything that could crash: the stop's own thread waits for it.
LONG WINAPI end_crashed_listing(EXCEPTION_POINTERS*)
{
    ::ExitThread(LISTING_CRASHED);
}

}

// The frames are captured here, then named on a thread of their own, which is given until the
// deadline: a listing stuck on a symbol file that does not answer is cut off there. Windows has no
// copy of a process to list from, so a listing that crashes ends its thread alone, and the stop
// goes on with the note that it failed.
ListingEnd list_call_stack(int fd, CallStackListing const& request)
{
    Listing listing { .fd = fd, .request = &request };
    // The first frame captured is fatal_stop's, which called this: the frames of the listing itself
    // tell nothing about the failure.
    constexpr ULONG FRAMES_SKIPPED = 1;
    listing.depth = ::RtlCaptureStackBackTrace(
        FRAMES_SKIPPED, static_cast<ULONG>(listing.frames.size()), listing.frames.data(), nullptr);
    if (listing.depth == 0)
        return ListingEnd::Failed;
    // Left in place after the stop: the process ends soon after, and a listing cut off at the
    // deadline may still crash while the note is written.
    ::SetUnhandledExceptionFilter(end_crashed_listing);
    HANDLE const thread = ::CreateThread(nullptr, 0, write_frames_thread, &listing, 0, nullptr);
    if (thread == nullptr)
        return ListingEnd::Failed;
    auto const deadline_ms = static_cast<DWORD>(std::chrono::milliseconds(LONGEST_LISTING).count());
    DWORD exit_code = LISTING_CRASHED;
    switch (::WaitForSingleObject(thread, deadline_ms)) {
    case WAIT_OBJECT_0:
        return ::GetExitCodeThread(thread, &exit_code) && exit_code == LISTING_FINISHED ? ListingEnd::Finished
                                                                                        : ListingEnd::Failed;
    case WAIT_TIMEOUT:
        // The thread is left as it is: the process ends right after the note.
        return ListingEnd::TookTooLong;
    default:
        return ListingEnd::Failed;
    }
}

}
