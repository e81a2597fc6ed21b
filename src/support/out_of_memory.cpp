#include "support/fatal_stop.h"

#include <cstddef>
#include <cstdlib>
#include <new>

// The program's own allocation functions, in place of the C++ runtime's: an allocation that finds
// no memory stops the program with the report "memory allocation failed", where the runtime's would
// throw std::bad_alloc that nothing catches. The message is a literal, and the fatal stop builds
// its report in fixed buffers: nothing there asks for the memory that just ran out. They are part
// of the program alone, not of the library its tests share.

void* operator new(std::size_t size)
{
    // Every allocation, of no bytes too, has an address of its own.
    void* const memory = std::malloc(size == 0 ? 1 : size);
    if (memory == nullptr)
        support::fatal_stop({ "memory allocation failed" });
    return memory;
}

void operator delete(void* memory) noexcept
{
    std::free(memory);
}

void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}
