#include "failing_allocations.h"

#include <atomic>
#include <cstdlib>
#include <new>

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
    armed = true;
}

FailingAllocations::~FailingAllocations() { armed = false; }

std::uint64_t FailingAllocations::made() { return allocations.load(); }
std::uint64_t FailingAllocations::failed() { return failures.load(); }

}  // namespace unit

// The replaceable allocation functions, every form of them, so that each
// allocation is counted and each is given back to the allocator it came
// from (a sanitizer's runtime supplies forms of its own otherwise).
void* operator new(std::size_t size) {
    if (fails_now()) {
        throw std::bad_alloc();
    }
    if (void* memory = std::malloc(size == 0 ? 1 : size)) {
        return memory;
    }
    throw std::bad_alloc();
}

void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return ::operator new(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return ::operator new(size, std::nothrow); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
