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

// The content producer of an archive entry: called with nothing, it returns the
// entry's bytes. Most entries hand out bytes that they share as they are (the
// report, a block's own array); those are held here directly, so that a file of
// millions of blocks needs no function object on the heap for each of them.
class XexContent {
public:
    using Make = std::function<ByteArray()>;

    // These very bytes, on every call.
    XexContent(ByteArray shared) : shared_(std::move(shared)) {}
    // What `make` returns, made anew on every call; copies share the one function.
    XexContent(Make make) : make_(std::make_shared<const Make>(std::move(make))) {}

    ByteArray operator()() const { return make_ ? (*make_)() : shared_; }

private:
    ByteArray shared_;
    std::shared_ptr<const Make> make_;
};

// One entry of the virtual archive.
struct XexArchiveEntry {
    std::u16string Name;  // relative path, backslash-separated, ASCII only
    std::int64_t Size = 0;
    bool IsDirectory = false;
    XexContent Content = EmptyContent();

    // The directory's producer, and every entry's until the archive gives it one.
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
    // (millions of tiny blocks), before the report is made and, unless the report
    // comes within about a kilobyte of the ceiling, before any block is stored.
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
