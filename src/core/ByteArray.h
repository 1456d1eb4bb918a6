#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>

namespace bixol {

// An immutable byte array with shared ownership. Block data made by the reader is
// handed on to the parsed file and to the archive's block files without a copy;
// every holder keeps the bytes alive.
class ByteArray {
public:
    ByteArray() = default;

    // A new zero-filled array of `size` bytes; the creator may write into it
    // through `MutableData` until it hands the array on.
    static ByteArray Zeroed(std::size_t size);

    // A new array of `size` bytes left unset, for a creator that writes every byte
    // through `MutableData` before it hands the array on (large outputs skip the zeroing).
    static ByteArray ForOverwrite(std::size_t size);

    // A new array holding a copy of `bytes`.
    static ByteArray CopyOf(std::span<const std::uint8_t> bytes) { return CopyPadded(bytes, bytes.size()); }

    // A new array of `size` bytes (at least bytes.size()): a copy of `bytes`, then zeros.
    static ByteArray CopyPadded(std::span<const std::uint8_t> bytes, std::size_t size);

    // The one shared array of length zero.
    static const ByteArray& Empty();

    const std::uint8_t* data() const noexcept { return bytes_.get(); }
    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    const std::uint8_t* begin() const noexcept { return bytes_.get(); }
    const std::uint8_t* end() const noexcept { return bytes_.get() + size_; }
    std::uint8_t operator[](std::size_t i) const noexcept { return bytes_.get()[i]; }
    std::span<const std::uint8_t> span() const noexcept { return {bytes_.get(), size_}; }

    std::uint8_t* MutableData() noexcept { return bytes_.get(); }

    // The first `count` bytes (at most size()), sharing this array's storage: a writer
    // that sized its array generously hands on only what it wrote.
    ByteArray First(std::size_t count) const {
        return count == 0 ? Empty() : ByteArray(bytes_, count < size_ ? count : size_);
    }

    // True when both refer to the very same storage (not merely equal bytes).
    bool SharesStorageWith(const ByteArray& other) const noexcept {
        return bytes_ == other.bytes_ && size_ == other.size_;
    }

    friend bool operator==(const ByteArray& a, const ByteArray& b) noexcept {
        return a.size_ == b.size_ && (a.size_ == 0 || std::memcmp(a.data(), b.data(), a.size_) == 0);
    }

private:
    ByteArray(std::shared_ptr<std::uint8_t[]> bytes, std::size_t size) : bytes_(std::move(bytes)), size_(size) {}

    std::shared_ptr<std::uint8_t[]> bytes_;
    std::size_t size_ = 0;
};

}  // namespace bixol
