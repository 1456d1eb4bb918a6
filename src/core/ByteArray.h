#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <utility>

namespace bixol {

// An immutable byte array with shared ownership. Block data made by the reader is
// handed on to the parsed file and to the archive's block files without a copy;
// every holder keeps the bytes alive.
//
// The count of holders sits in the same allocation, just before the bytes: a file
// may hold millions of one-byte blocks, and a shared pointer's control block would
// take several times their size.
class ByteArray {
public:
    ByteArray() noexcept = default;
    ByteArray(const ByteArray& other) noexcept : storage_(other.storage_), size_(other.size_) { Retain(); }
    ByteArray(ByteArray&& other) noexcept
        : storage_(std::exchange(other.storage_, nullptr)), size_(std::exchange(other.size_, 0)) {}
    ByteArray& operator=(ByteArray other) noexcept {
        std::swap(storage_, other.storage_);
        std::swap(size_, other.size_);
        return *this;
    }
    ~ByteArray() { Release(); }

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

    const std::uint8_t* data() const noexcept { return storage_ ? storage_->Bytes() : nullptr; }
    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    const std::uint8_t* begin() const noexcept { return data(); }
    const std::uint8_t* end() const noexcept { return data() + size_; }
    std::uint8_t operator[](std::size_t i) const noexcept { return data()[i]; }
    std::span<const std::uint8_t> span() const noexcept { return {data(), size_}; }

    std::uint8_t* MutableData() noexcept { return storage_ ? storage_->Bytes() : nullptr; }

    // The first `count` bytes (at most size()), sharing this array's storage: a writer
    // that sized its array generously hands on only what it wrote.
    ByteArray First(std::size_t count) const {
        if (count == 0) return Empty();
        ByteArray first(*this);
        if (count < size_) first.size_ = count;
        return first;
    }

    // True when both refer to the very same storage (not merely equal bytes).
    bool SharesStorageWith(const ByteArray& other) const noexcept {
        return storage_ == other.storage_ && size_ == other.size_;
    }

    friend bool operator==(const ByteArray& a, const ByteArray& b) noexcept {
        return a.size_ == b.size_ && (a.size_ == 0 || std::memcmp(a.data(), b.data(), a.size_) == 0);
    }

private:
    // The count of holders; the bytes follow it in the same allocation.
    struct Storage {
        std::atomic<std::size_t> Holders{1};
        std::uint8_t* Bytes() noexcept { return reinterpret_cast<std::uint8_t*>(this) + sizeof(Storage); }
    };

    // A new array of `size` bytes, left unset, with one holder.
    static ByteArray Allocate(std::size_t size);
    static void Free(Storage* storage) noexcept;

    void Retain() const noexcept {
        if (storage_) storage_->Holders.fetch_add(1, std::memory_order_relaxed);
    }
    void Release() noexcept {
        // The last holder frees; acquire and release order every holder's use before it.
        if (storage_ && storage_->Holders.fetch_sub(1, std::memory_order_acq_rel) == 1) Free(storage_);
    }

    Storage* storage_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace bixol
