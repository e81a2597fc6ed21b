#pragma once

#include <cstddef>

// This test program replaces operator new and gives ICU an allocator of its own, both counting
// every allocation, so that a test can show that some work allocates nothing.
namespace counting_allocator {

// Allocations so far, through operator new or through ICU, in the whole process.
std::size_t allocations();

// Whether ICU took the counting allocator; it takes one only before it is first used.
bool icu_allocations_counted();

}
