/*
 * Replaces the global operator new and delete by malloc and free, counting each call to new; two
 * readings of the count bracket the work between them.
 */
#include "console/counting_allocator.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace counting_allocator {

namespace {

// One counter for the whole process, as allocation itself is.
std::atomic<std::size_t> count { 0 };

}

std::size_t allocations()
{
    return count.load(std::memory_order_relaxed);
}

}

void* operator new(std::size_t size)
{
    counting_allocator::count.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would pass for a failure here.
    if (void* const memory = std::malloc(size == 0 ? 1 : size))
        return memory;
    throw std::bad_alloc();
}

void operator delete(void* memory) noexcept
{
    std::free(memory);
}

void operator delete(void* memory, std::size_t /*size*/) noexcept
{
    std::free(memory);
}
