#pragma once

#include <cstdint>

namespace bixol {

// Atari words are stored low byte first.
inline std::int32_t GetU16(const std::uint8_t* p) noexcept { return p[0] | (p[1] << 8); }

}  // namespace bixol
