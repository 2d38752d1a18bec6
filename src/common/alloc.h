// SPDX-License-Identifier: BSD-2-Clause
// Heap allocation for the library. Every buffer the decoder owns goes
// through these two calls, so tests can make a chosen allocation fail and
// check that no failure path leaks or allocates twice.
#pragma once

#include <cstddef>

namespace kqbsac {

void *mem_alloc(std::size_t bytes);  // nullptr on failure
void mem_free(void *p);              // accepts nullptr

// Test support: the n-th allocation from now on (1 = the next) fails, and
// only that one; n <= 0 turns the failure off. Not exported from the
// shared library.
void mem_fail_nth_allocation(int n);
// Allocations made since the process started (successful ones).
long mem_allocation_count();

}  // namespace kqbsac
