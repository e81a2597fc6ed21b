#include <cwchar>
#include <string>
#include <windows.h>

// A Windows program that starts another without some of its standard handles, as a program started
// from a desktop shortcut or by a parent that passed none may find itself:
//   dice_without_handles.exe in|out|err... -- PROGRAM
// Each word names a handle left out. PROGRAM is a path of this machine (wine's Z: drive holds it).
// Ends with the program's exit status, or 127 when it could not be started.
int wmain(int argc, wchar_t** argv)
{
    STARTUPINFOW startup {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    int word = 1;
    for (; word < argc && std::wcscmp(argv[word], L"--") != 0; ++word) {
        if (std::wcscmp(argv[word], L"in") == 0)
            startup.hStdInput = nullptr;
        else if (std::wcscmp(argv[word], L"out") == 0)
            startup.hStdOutput = nullptr;
        else if (std::wcscmp(argv[word], L"err") == 0)
            startup.hStdError = nullptr;
        else
            return 127;
    }
    if (word + 1 >= argc)
        return 127;
    std::wstring command = L"\"Z:";
    for (wchar_t const* c = argv[word + 1]; *c != 0; ++c)
        command += *c == L'/' ? L'\\' : *c;
    command += L"\"";
    PROCESS_INFORMATION process {};
    if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process))
        return 127;
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 127;
    ::GetExitCodeProcess(process.hProcess, &status);
    return static_cast<int>(status);
}
