#include <gtest/gtest.h>

#include <vector>

#include "XexReader.h"

using namespace bixol;

TEST(XexReaderTest, EmptyBufferYieldsNoEvents) {
    std::vector<std::uint8_t> data;
    auto events = XexReader::Read(data);
    EXPECT_EQ(events.begin(), events.end());
}
