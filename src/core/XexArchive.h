#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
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

    // The largest "info.txt" an archive holds: every size then fits the 32-bit signed
    // counts of the host's header records, progress reports and single writes.
    static constexpr std::uint64_t MaxReportBytes = 2'147'483'647;

    // Raised by Build for a file whose "info.txt" would be larger than allowed
    // (millions of tiny blocks), before the report is made.
    class ReportTooLarge : public std::length_error {
    public:
        ReportTooLarge() : std::length_error("info.txt would be too large") {}
    };

    static std::vector<XexArchiveEntry> Build(std::u16string_view path, std::span<const std::uint8_t> data) {
        return Build(path, data, MaxReportBytes);
    }
    // The same with another ceiling for the size of "info.txt", the mark included.
    static std::vector<XexArchiveEntry> Build(std::u16string_view path, std::span<const std::uint8_t> data,
                                              std::uint64_t maxReportBytes);

    // The producer of "memory.bin": a new 65,536-byte image on every call, from the
    // parsed file that it keeps alive.
    static std::function<ByteArray()> MemoryImageContent(std::shared_ptr<const XexFile> file);
};

}  // namespace bixol
