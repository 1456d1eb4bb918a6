#include "ByteArray.h"

#include <algorithm>
#include <limits>
#include <new>
#include <stdexcept>

namespace bixol {

ByteArray ByteArray::Allocate(std::size_t size) {
    // Added to the count's own bytes, a larger size could wrap into a small block.
    if (size > static_cast<std::size_t>(std::numeric_limits<std::ptrdiff_t>::max()) - sizeof(Storage)) {
        throw std::length_error("byte array too large");
    }
    ByteArray array;
    array.storage_ = ::new (::operator new(sizeof(Storage) + size)) Storage;
    array.size_ = size;
    return array;
}

void ByteArray::Free(Storage* storage) noexcept {
    storage->~Storage();
    ::operator delete(storage);
}

ByteArray ByteArray::Zeroed(std::size_t size) {
    if (size == 0) return Empty();
    ByteArray array = Allocate(size);
    std::fill_n(array.MutableData(), size, std::uint8_t{0});
    return array;
}

ByteArray ByteArray::ForOverwrite(std::size_t size) {
    if (size == 0) return Empty();
    return Allocate(size);
}

ByteArray ByteArray::CopyPadded(std::span<const std::uint8_t> bytes, std::size_t size) {
    if (size == 0) return Empty();
    ByteArray array = Allocate(size);
    std::uint8_t* out = array.MutableData();
    std::copy(bytes.begin(), bytes.end(), out);
    std::fill(out + bytes.size(), out + size, std::uint8_t{0});
    return array;
}

const ByteArray& ByteArray::Empty() {
    // One byte of storage so data() is never null; its length is zero.
    static const ByteArray empty = [] {
        ByteArray array = Allocate(1);
        array.size_ = 0;
        return array;
    }();
    return empty;
}

}  // namespace bixol
