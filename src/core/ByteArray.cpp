#include "ByteArray.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace bixol {

namespace {

// The allocation adds its own header to the size; past the largest object that sum
// could wrap into a small block.
std::size_t Checked(std::size_t size) {
    if (size > static_cast<std::size_t>(std::numeric_limits<std::ptrdiff_t>::max())) {
        throw std::length_error("byte array too large");
    }
    return size;
}

}  // namespace

ByteArray ByteArray::Zeroed(std::size_t size) {
    if (size == 0) return Empty();
    return ByteArray(std::make_shared<std::uint8_t[]>(Checked(size)), size);
}

ByteArray ByteArray::ForOverwrite(std::size_t size) {
    if (size == 0) return Empty();
    return ByteArray(std::make_shared_for_overwrite<std::uint8_t[]>(Checked(size)), size);
}

ByteArray ByteArray::CopyPadded(std::span<const std::uint8_t> bytes, std::size_t size) {
    if (size == 0) return Empty();
    auto storage = std::make_shared_for_overwrite<std::uint8_t[]>(Checked(size));
    std::copy(bytes.begin(), bytes.end(), storage.get());
    std::fill(storage.get() + bytes.size(), storage.get() + size, std::uint8_t{0});
    return ByteArray(std::move(storage), size);
}

const ByteArray& ByteArray::Empty() {
    // A one-byte allocation so data() is never null; its length is zero.
    static const ByteArray empty(std::make_shared<std::uint8_t[]>(1), 0);
    return empty;
}

}  // namespace bixol
