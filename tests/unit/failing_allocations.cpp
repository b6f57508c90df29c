/*
 * Answers, for each allocation asked about, whether it may go ahead, by counting it against an
 * armed schedule. The schedule and its counts are process-wide atomics, so a second
 * FailingAllocations value overwrites the first, and destroying either disarms both. The counts
 * stay readable until the next arming.
 */
#include "failing_allocations.h"

#include "allocation_functions.h"

#include <atomic>

namespace {

std::atomic<bool> armed{false};
std::atomic<std::uint64_t> allocations{0};
std::atomic<std::uint64_t> failures{0};
std::atomic<std::uint64_t> first_failing{0};
std::atomic<std::uint64_t> failing_every{0};

bool fails_now() {
    if (!armed.load(std::memory_order_relaxed)) {
        return false;
    }
    const std::uint64_t n = allocations.fetch_add(1, std::memory_order_relaxed) + 1;
    const std::uint64_t first = first_failing.load(std::memory_order_relaxed);
    const std::uint64_t every = failing_every.load(std::memory_order_relaxed);
    // With first 3 and every 2, allocations 3, 5 and 7 fail. Testing every > 0 first avoids a
    // modulo by zero, and n > first keeps the unsigned subtraction from wrapping.
    const bool fails = n == first || (every > 0 && n > first && (n - first) % every == 0);
    if (fails) {
        failures.fetch_add(1, std::memory_order_relaxed);
    }
    return fails;
}

}  // namespace

namespace unit {

FailingAllocations::FailingAllocations(std::uint64_t first, std::uint64_t every) {
    allocations = 0;
    failures = 0;
    first_failing = first;
    failing_every = every;
    // Set last, since arming earlier could judge an allocation by the previous numbers.
    armed = true;
}

FailingAllocations::~FailingAllocations() { armed = false; }

std::uint64_t FailingAllocations::made() { return allocations.load(); }
std::uint64_t FailingAllocations::failed() { return failures.load(); }

}  // namespace unit

bool test_support::allocation_allowed(std::size_t) { return !fails_now(); }
