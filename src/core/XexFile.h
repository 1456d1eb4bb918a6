#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ByteArray.h"

namespace bixol {

// One data block of a binary-load file. The 32-bit fields come first, so a file of
// millions of tiny blocks pays no padding for each.
struct XexSegment {
    std::int32_t Number = 0;  // 1-based, in file order
    std::int32_t Start = 0;
    std::int32_t End = 0;
    std::int32_t BytesRead = 0;
    std::int64_t Offset = 0;  // file position of the start-address word
    ByteArray Data;           // End - Start + 1 bytes; missing bytes are 0
};

// The parsed form of a binary-load file. Complete when Parse returns; never changed.
class XexFile {
public:
    std::vector<XexSegment> Segments;
    std::vector<std::u16string> Faults;
    std::vector<std::int32_t> InitAddresses;
    std::int32_t HeaderCount = 0;
    bool HasHeader = false;
    std::optional<std::int32_t> RunAddress;

    // Malformed data becomes faults, never an error.
    static XexFile Parse(std::span<const std::uint8_t> data);

    // The quick header test on a file's first six bytes.
    static bool LooksLikeXex(std::span<const std::uint8_t> data) noexcept;

    bool IsValid() const noexcept { return HasHeader && Faults.empty() && !Segments.empty(); }

    // Sum of the declared block lengths; throws std::overflow_error beyond INT32_MAX.
    std::int32_t DataBytes() const;

    std::optional<std::int32_t> MinAddress() const noexcept;
    std::optional<std::int32_t> MaxAddress() const noexcept;

    // A new 65,536-byte image with every block laid at its address, later blocks winning.
    ByteArray BuildMemoryImage() const;

    // Tracks RUNAD ($02E0-$02E1) and INITAD ($02E2-$02E3) through the four-byte vector buffer.
    void TrackVectors(const XexSegment& segment, std::uint8_t (&vectors)[4]);

    static constexpr std::int32_t MemorySize = 65536;
};

}  // namespace bixol
