#include "console/counting_allocator.h"

#include <atomic>
#include <cstdlib>
#include <new>
#include <unicode/uclean.h>

namespace counting_allocator {

namespace {

// One counter for the whole process, as allocation itself is.
std::atomic<std::size_t> count { 0 };

void* allocate_for_icu(void const* /*context*/, std::size_t size)
{
    count.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size);
}

void* reallocate_for_icu(void const* /*context*/, void* memory, std::size_t size)
{
    count.fetch_add(1, std::memory_order_relaxed);
    return std::realloc(memory, size);
}

void free_for_icu(void const* /*context*/, void* memory)
{
    std::free(memory);
}

// Set while the program starts, before any test has used ICU.
bool const icu_counted = [] {
    UErrorCode status = U_ZERO_ERROR;
    u_setMemoryFunctions(nullptr, allocate_for_icu, reallocate_for_icu, free_for_icu, &status);
    return U_SUCCESS(status);
}();

}

std::size_t allocations()
{
    return count.load(std::memory_order_relaxed);
}

bool icu_allocations_counted()
{
    return icu_counted;
}

}

void* operator new(std::size_t size)
{
    counting_allocator::count.fetch_add(1, std::memory_order_relaxed);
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
