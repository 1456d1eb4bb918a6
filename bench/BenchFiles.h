#pragma once

#include <cstdint>
#include <vector>

namespace bixol::bench {

// A binary-load file of a header word and `blocks` blocks of `blockSize` bytes
// (1..65536), filled with reproducible pseudo-random bytes.
std::vector<std::uint8_t> MakeXex(std::size_t blocks, std::size_t blockSize);

}  // namespace bixol::bench
