#pragma once

#include <cstddef>

namespace bixol::test {

// Whether this test program counts what it allocates: the core tests replace the global
// operator new to do so, except under the sanitizers, which bring their own allocator.
bool AllocationsCounted() noexcept;

// What the program allocates through operator new while one of these lives.
class AllocationMeter {
public:
    AllocationMeter() noexcept;
    ~AllocationMeter();
    AllocationMeter(const AllocationMeter&) = delete;
    AllocationMeter& operator=(const AllocationMeter&) = delete;

    // The most bytes held at any one time, above what was held at the start: what an
    // operation stored on its way, not only what it kept.
    std::size_t PeakBytes() const noexcept;

    // Allocations of 64 KiB or more made on this meter's thread.
    int LargeAllocations() const noexcept;

    static constexpr std::size_t Large = 65536;

private:
    std::size_t base_;
};

}  // namespace bixol::test
