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
    if (trailingOwed_) {
        trailingOwed_ = false;
        ended_ = true;
        return XexEvent{XexEventKind::TrailingAddress, recordStart_, recordAddress_, 0, ByteArray::Empty(), 0};
    }
    if (ended_) return std::nullopt;

    recordStart_ = position_;
    std::int32_t start = 0;
    bool oneByteLeft = false;
    if (!XexReader::TryReadWord(buffer_, position_, start, oneByteLeft)) {
        ended_ = true;
        if (!oneByteLeft) return std::nullopt;
        return XexEvent{XexEventKind::IncompleteAddress, recordStart_, 0, 0, ByteArray::Empty(), 0};
    }
    if (start == HeaderWord) {
        return XexEvent{XexEventKind::Header, recordStart_, HeaderWord, HeaderWord, ByteArray::Empty(), 0};
    }

    std::int32_t end = 0;
    if (!XexReader::TryReadWord(buffer_, position_, end, oneByteLeft)) {
        if (oneByteLeft) {
            // The odd byte is reported first; the record then still lacks its end address.
            recordAddress_ = start;
            trailingOwed_ = true;
            return XexEvent{XexEventKind::IncompleteAddress, recordStart_, start, 0, ByteArray::Empty(), 0};
        }
        ended_ = true;
        return XexEvent{XexEventKind::TrailingAddress, recordStart_, start, 0, ByteArray::Empty(), 0};
    }
    if (end < start) {
        ended_ = true;
        return XexEvent{XexEventKind::InvalidRange, recordStart_, start, end, ByteArray::Empty(), 0};
    }

    const std::int64_t length = std::int64_t{end} - start + 1;
    const std::int64_t available = std::min(length, static_cast<std::int64_t>(buffer_.size()) - position_);
    // A cut block keeps its declared length; the bytes the file lacks are zero.
    ByteArray data = ByteArray::CopyPadded(
        buffer_.subspan(static_cast<std::size_t>(position_), static_cast<std::size_t>(available)),
        static_cast<std::size_t>(length));
    position_ += available;
    return XexEvent{XexEventKind::Block, recordStart_, start, end, std::move(data), static_cast<std::int32_t>(available)};
}

}  // namespace bixol
