#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>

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
