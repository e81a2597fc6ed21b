#pragma once

#include <cstddef>

// This test program replaces operator new and counts every allocation, so that a test can show
// that some work allocates nothing.
namespace counting_allocator {

// Allocations so far through operator new, in the whole process.
std::size_t allocations();

}
