#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ByteArray.h"

namespace bixol {

class XexFile;

// One entry of the virtual archive.
struct XexArchiveEntry {
    std::u16string Name;  // relative path, backslash-separated, ASCII only
    std::int64_t Size = 0;
    bool IsDirectory = false;
    std::function<ByteArray()> Content = EmptyContent;

    static ByteArray EmptyContent() { return ByteArray::Empty(); }
};

// Turns one binary-load file into its virtual archive: "info.txt", and when there are
// blocks "memory.bin", "blocks" and one file per block.
class XexArchive {
public:
    XexArchive() = delete;

    static std::vector<XexArchiveEntry> Build(std::u16string_view path, std::span<const std::uint8_t> data);

    // The producer of "memory.bin": a new 65,536-byte image on every call, from the
    // parsed file that it keeps alive.
    static std::function<ByteArray()> MemoryImageContent(std::shared_ptr<const XexFile> file);
};

}  // namespace bixol
