/*
 * Counts heap use for the test program by replacing the global operator new and delete, unless a
 * sanitizer is active, in which case only the meter is compiled. Allocate stores each block's size
 * in a prefix so Release can subtract it from the shared total `held`, and it raises the shared
 * `peak` whenever that total passes it. A meter resets `peak` to the current total and switches on
 * large-block counting for its own thread, so its readings cover only what happens after it is
 * made.
 */
#include "Allocations.h"

#include <atomic>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define BIXOL_COUNT_ALLOCATIONS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BIXOL_COUNT_ALLOCATIONS 0
#endif
#endif
#ifndef BIXOL_COUNT_ALLOCATIONS
#define BIXOL_COUNT_ALLOCATIONS 1
#endif

namespace {

std::atomic<std::size_t> held{0};
std::atomic<std::size_t> peak{0};
thread_local bool countLarge = false;
thread_local int large = 0;

}  // namespace

#if BIXOL_COUNT_ALLOCATIONS

namespace {

// Every block carries its size in front of it, so that a plain delete can subtract it.
constexpr std::size_t Prefix = alignof(std::max_align_t) > sizeof(std::size_t) ? alignof(std::max_align_t)
                                                                                : sizeof(std::size_t);

void* Allocate(std::size_t size) {
    void* block = std::malloc(size + Prefix);
    if (block == nullptr) throw std::bad_alloc();
    *static_cast<std::size_t*>(block) = size;
    if (countLarge && size >= bixol::test::AllocationMeter::Large) ++large;
    // fetch_add returns the old total, so 100 bytes held plus a 40-byte block gives now = 140.
    const std::size_t now = held.fetch_add(size, std::memory_order_relaxed) + size;
    std::size_t top = peak.load(std::memory_order_relaxed);
    // A failed exchange reloads top with the current peak, and the loop ends once peak is at least
    // now, whichever thread stored it.
    while (now > top && !peak.compare_exchange_weak(top, now, std::memory_order_relaxed)) {
    }
    return static_cast<char*>(block) + Prefix;
}

void Release(void* pointer) noexcept {
    if (pointer == nullptr) return;
    void* block = static_cast<char*>(pointer) - Prefix;
    held.fetch_sub(*static_cast<std::size_t*>(block), std::memory_order_relaxed);
    std::free(block);
}

}  // namespace

// These replace the global forms for the whole test program.
void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
// Turns the bad_alloc that Allocate throws when malloc fails into a null result.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return Allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* pointer) noexcept { Release(pointer); }
void operator delete[](void* pointer) noexcept { Release(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { Release(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { Release(pointer); }
void operator delete(void* pointer, const std::nothrow_t&) noexcept { Release(pointer); }
void operator delete[](void* pointer, const std::nothrow_t&) noexcept { Release(pointer); }

#endif

namespace bixol::test {

bool AllocationsCounted() noexcept { return BIXOL_COUNT_ALLOCATIONS != 0; }

// With counting compiled out, held and peak stay zero, so PeakBytes reports 0.
AllocationMeter::AllocationMeter() noexcept : base_(held.load(std::memory_order_relaxed)) {
    peak.store(base_, std::memory_order_relaxed);
    large = 0;
    countLarge = true;
}

AllocationMeter::~AllocationMeter() { countLarge = false; }

std::size_t AllocationMeter::PeakBytes() const noexcept { return peak.load(std::memory_order_relaxed) - base_; }

int AllocationMeter::LargeAllocations() const noexcept { return large; }

}  // namespace bixol::test
