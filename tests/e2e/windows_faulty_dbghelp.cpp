#include <cstdint>
#include <windows.h>

// A DbgHelp that crashes naming the first frame, as one reading a damaged symbol file might: the
// end-to-end tests put it in place of the system's, in a wine prefix of its own. The listing looks
// up these four functions and nothing else.

namespace {

// Read, never written: volatile so that the compiler reads it rather than prove it null.
int const* const volatile nowhere = nullptr;

}

extern "C" {

__declspec(dllexport) BOOL WINAPI SymInitializeW(HANDLE, wchar_t const*, BOOL)
{
    return TRUE;
}

__declspec(dllexport) DWORD WINAPI SymSetOptions(DWORD options)
{
    return options;
}

__declspec(dllexport) BOOL WINAPI SymFromAddr(HANDLE, std::uint64_t, std::uint64_t*, void*)
{
    return *nowhere != 0;
}

__declspec(dllexport) BOOL WINAPI SymGetLineFromAddr64(HANDLE, std::uint64_t, DWORD*, void*)
{
    return FALSE;
}
}
