// SPDX-License-Identifier: BSD-2-Clause
// Heap allocation with a test-only failure switch (see alloc.h).
#include "common/alloc.h"

#include <atomic>
#include <cstdlib>

namespace kqbsac {

namespace {
std::atomic<int> g_fail_countdown{0};
std::atomic<long> g_allocations{0};

bool should_fail() {
    int n = g_fail_countdown.load(std::memory_order_relaxed);
    if (n <= 0) return false;
    // Count down; the allocation that takes it from 1 to 0 fails.
    while (n > 0 && !g_fail_countdown.compare_exchange_weak(n, n - 1)) {
    }
    return n == 1;
}
}  // namespace

void *mem_alloc(std::size_t bytes) {
    if (should_fail()) return nullptr;
    void *p = std::malloc(bytes ? bytes : 1);
    if (p) g_allocations.fetch_add(1, std::memory_order_relaxed);
    return p;
}

void mem_free(void *p) { std::free(p); }

void mem_fail_nth_allocation(int n) { g_fail_countdown.store(n > 0 ? n : 0); }

long mem_allocation_count() { return g_allocations.load(); }

}  // namespace kqbsac
