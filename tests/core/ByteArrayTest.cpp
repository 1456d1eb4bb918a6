/*
 * Tests two things about ByteArray. Every factory must refuse a size that would wrap once the
 * allocation's header is added. Copies, slices and moves must also keep the shared bytes alive
 * after the array they came from goes out of scope.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

#include "ByteArray.h"

using namespace bixol;

TEST(ByteArrayTest, SizesPastTheLargestObjectAreRefused) {
    // Added to the allocation's own header, such a size would wrap into a small block.
    const std::size_t sizes[] = {std::numeric_limits<std::size_t>::max(), std::numeric_limits<std::size_t>::max() - 8,
                                 static_cast<std::size_t>(std::numeric_limits<std::ptrdiff_t>::max()) + 1};
    for (std::size_t size : sizes) {
        EXPECT_THROW(ByteArray::ForOverwrite(size), std::length_error) << size;
        EXPECT_THROW(ByteArray::Zeroed(size), std::length_error) << size;
        EXPECT_THROW(ByteArray::CopyPadded({}, size), std::length_error) << size;
    }
}

TEST(ByteArrayTest, BytesLiveAsLongAsAnyHolder) {
    // Run under AddressSanitizer, a holder freeing too early or twice shows here.
    ByteArray kept;
    ByteArray first;
    {
        // CopyPadded copies the three given bytes and pads to five with zeros, as the check after
        // the block shows.
        ByteArray made = ByteArray::CopyPadded(std::vector<std::uint8_t>{1, 2, 3}, 5);
        const ByteArray copy = made;
        EXPECT_TRUE(copy.SharesStorageWith(made));
        kept = copy;
        // The slice is expected to share storage as well: its data pointer equals kept's below.
        first = made.First(2);
        ByteArray moved = std::move(made);
        moved = moved;  // self-assignment keeps the bytes
        EXPECT_TRUE(moved.SharesStorageWith(kept));
    }
    EXPECT_EQ(std::vector<std::uint8_t>(kept.begin(), kept.end()), (std::vector<std::uint8_t>{1, 2, 3, 0, 0}));
    EXPECT_EQ(std::vector<std::uint8_t>(first.begin(), first.end()), (std::vector<std::uint8_t>{1, 2}));
    EXPECT_EQ(first.data(), kept.data());
    // After this, first is the only holder left, so its bytes must still be readable.
    kept = ByteArray::Empty();
    EXPECT_EQ(first[1], 2);
    EXPECT_NE(ByteArray::Empty().data(), nullptr);
}
