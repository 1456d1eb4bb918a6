#pragma once

#include <cstdint>

#include "ByteArray.h"

namespace bixol {

enum class XexEventKind : std::int32_t {
    Header = 0,             // a record whose first word is $FFFF
    Block = 1,              // start and end read, end >= start; data may be cut short
    InvalidRange = 2,       // end address below start address
    IncompleteAddress = 3,  // a single byte left where an address should be
    TrailingAddress = 4,    // a start address without a complete end address
};

// One step of a walk over a binary-load file. Events own their data, so callers
// may keep them after the walk.
struct XexEvent {
    XexEventKind Kind = XexEventKind::Header;
    std::int64_t Offset = 0;  // file position where the event's record begins
    std::int32_t Start = 0;
    std::int32_t End = 0;
    ByteArray Data;           // End - Start + 1 bytes for Block, else empty
    std::int32_t BytesRead = 0;

    // The block's data was cut short by the end of the buffer.
    bool IsTruncated() const noexcept {
        return Kind == XexEventKind::Block && BytesRead < End - Start + 1;
    }

    friend bool operator==(const XexEvent&, const XexEvent&) = default;
};

}  // namespace bixol
