#include "testing/memory_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>
#include <windows.h>

namespace testing_support {

// A temporary file that Windows keeps in memory where it can and deletes once its last handle is
// closed, behind a descriptor of the C library, as the reader and the writer take.
int memory_file(std::string_view contents)
{
    std::array<wchar_t, MAX_PATH + 1> directory {};
    std::array<wchar_t, MAX_PATH + 1> path {};
    EXPECT_NE(::GetTempPathW(static_cast<DWORD>(directory.size()), directory.data()), 0u);
    EXPECT_NE(::GetTempFileNameW(directory.data(), L"dic", 0, path.data()), 0u);
    HANDLE const file = ::CreateFileW(path.data(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
        FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    EXPECT_TRUE(::WriteFile(file, contents.data(), static_cast<DWORD>(contents.size()), &written, nullptr));
    EXPECT_EQ(written, contents.size());
    ::SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    return ::_open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDWR | _O_BINARY);
}

std::string file_contents(int fd)
{
    auto const file = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    LARGE_INTEGER const start {};
    LARGE_INTEGER position {};
    ::SetFilePointerEx(file, start, &position, FILE_CURRENT);
    ::SetFilePointerEx(file, start, nullptr, FILE_BEGIN);
    std::string contents;
    char chunk[4096];
    DWORD count = 0;
    while (::ReadFile(file, chunk, sizeof chunk, &count, nullptr) && count > 0)
        contents.append(chunk, count);
    ::SetFilePointerEx(file, position, nullptr, FILE_BEGIN);
    return contents;
}

ScopedFd::~ScopedFd()
{
    if (fd >= 0)
        ::_close(fd);
}

}
