// A schedule of failing allocations for the program that links
// failing_allocations.cpp, which replaces operator new: while a schedule is
// armed, the allocations it picks throw std::bad_alloc, on every thread.
#pragma once

#include <cstdint>

namespace unit {

// Arms a schedule for the life of the value: allocation n, counted from 1
// since arming, fails where n == first, or where every > 0, n > first and
// (n - first) % every == 0. first 0 and every 0: none fails, all counted.
struct FailingAllocations {
    FailingAllocations(std::uint64_t first, std::uint64_t every);
    ~FailingAllocations();
    FailingAllocations(const FailingAllocations&) = delete;
    FailingAllocations& operator=(const FailingAllocations&) = delete;

    // The allocations made since arming, and those of them that failed.
    static std::uint64_t made();
    static std::uint64_t failed();
};

}  // namespace unit
