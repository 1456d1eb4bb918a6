/*
 * Builds a reproducible binary-load file: the $FFFF header word, then for each block its start and
 * end addresses as little-endian words and blockSize bytes from a fixed-seed linear congruential
 * generator.
 */
#include "BenchFiles.h"

namespace bixol::bench {

std::vector<std::uint8_t> MakeXex(std::size_t blocks, std::size_t blockSize) {
    std::vector<std::uint8_t> file;
    file.reserve(2 + blocks * (4 + blockSize));
    file.push_back(0xFF);
    file.push_back(0xFF);
    std::uint32_t seed = 0x12345678;
    for (std::size_t b = 0; b < blocks; ++b) {
        // Spread the blocks over memory; a start of $FFFF would read as a header word.
        const std::size_t span = 0x10000 - blockSize;
        // With 8-byte blocks span is 65528, so block b starts at 8b mod 65528; a full 65536-byte
        // block gives span 0, starting at 0 and ending at 65535.
        const auto start = static_cast<std::uint32_t>(span == 0 ? 0 : (b * blockSize) % span);
        const auto end = static_cast<std::uint32_t>(start + blockSize - 1);
        for (std::uint32_t word : {start, end}) {
            file.push_back(static_cast<std::uint8_t>(word));
            file.push_back(static_cast<std::uint8_t>(word >> 8));
        }
        for (std::size_t i = 0; i < blockSize; ++i) {
            seed = seed * 1664525u + 1013904223u;
            file.push_back(static_cast<std::uint8_t>(seed >> 24));
        }
    }
    return file;
}

}  // namespace bixol::bench
