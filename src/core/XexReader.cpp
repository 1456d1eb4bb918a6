/*
 * Walks a binary-load buffer record by record, where a record is either a $FFFF header word or a
 * start/end address pair followed by its data. NextRecord advances the cursor and returns spans
 * into the buffer; Next wraps it and copies a block's bytes padded to the declared length. A
 * malformed ending yields a final fault record and sets ended_, so every later call returns
 * nothing.
 */
#include "XexReader.h"

#include <algorithm>

#include "LittleEndian.h"

namespace bixol {

namespace {
constexpr std::int32_t HeaderWord = 0xFFFF;
}

bool XexReader::TryReadWord(std::span<const std::uint8_t> buffer, std::int64_t& position, std::int32_t& word,
                            bool& oneByteLeft) noexcept {
    const auto length = static_cast<std::int64_t>(buffer.size());
    const std::int64_t remaining = length - position;
    // Moving position to the end consumes a lone last byte, so the next read sees nothing left.
    oneByteLeft = remaining == 1;
    if (remaining < 2) {
        position = length;
        word = 0;
        return false;
    }
    word = GetU16(buffer.data() + position);
    position += 2;
    return true;
}

std::optional<XexEvent> XexWalk::Next() {
    const auto record = NextRecord();
    if (!record) return std::nullopt;
    if (record->Kind != XexEventKind::Block) {
        // Non-block events carry empty data and BytesRead 0.
        return XexEvent{record->Kind, record->Offset, record->Start, record->End, ByteArray::Empty(), 0};
    }
    // A cut block keeps its declared length; the bytes the file lacks are zero.
    const std::int64_t length = std::int64_t{record->End} - record->Start + 1;
    return XexEvent{XexEventKind::Block, record->Offset, record->Start, record->End,
                    ByteArray::CopyPadded(record->Present, static_cast<std::size_t>(length)),
                    static_cast<std::int32_t>(record->Present.size())};
}

std::optional<XexRecord> XexWalk::NextRecord() noexcept {
    // Owed after an odd byte followed a start word: the trailing start address is reported at the
    // same record offset, then the walk ends.
    if (trailingOwed_) {
        trailingOwed_ = false;
        ended_ = true;
        return XexRecord{XexEventKind::TrailingAddress, recordStart_, recordAddress_, 0, {}};
    }
    if (ended_) return std::nullopt;

    recordStart_ = position_;
    std::int32_t start = 0;
    bool oneByteLeft = false;
    if (!XexReader::TryReadWord(buffer_, position_, start, oneByteLeft)) {
        ended_ = true;
        // No bytes left at a record boundary is a clean end, with no event.
        if (!oneByteLeft) return std::nullopt;
        return XexRecord{XexEventKind::IncompleteAddress, recordStart_, 0, 0, {}};
    }
    // Only the header word is consumed; the word after it is read as the next record's start.
    if (start == HeaderWord) return XexRecord{XexEventKind::Header, recordStart_, HeaderWord, HeaderWord, {}};

    std::int32_t end = 0;
    if (!XexReader::TryReadWord(buffer_, position_, end, oneByteLeft)) {
        if (oneByteLeft) {
            // The odd byte is reported first; the record then still lacks its end address.
            recordAddress_ = start;
            trailingOwed_ = true;
            return XexRecord{XexEventKind::IncompleteAddress, recordStart_, start, 0, {}};
        }
        ended_ = true;
        return XexRecord{XexEventKind::TrailingAddress, recordStart_, start, 0, {}};
    }
    // Everything after an invalid range is ignored, because the walk ends here.
    if (end < start) {
        ended_ = true;
        return XexRecord{XexEventKind::InvalidRange, recordStart_, start, end, {}};
    }

    const std::int64_t length = std::int64_t{end} - start + 1;
    // Clamped to what the buffer still holds: $2000-$20FF with 10 bytes left gives 10 present
    // bytes, and the next call ends the walk.
    const std::int64_t available = std::min(length, static_cast<std::int64_t>(buffer_.size()) - position_);
    const auto present =
        buffer_.subspan(static_cast<std::size_t>(position_), static_cast<std::size_t>(available));
    position_ += available;
    return XexRecord{XexEventKind::Block, recordStart_, start, end, present};
}

}  // namespace bixol
