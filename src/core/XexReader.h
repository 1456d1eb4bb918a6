#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "XexEvent.h"

namespace bixol {

class TextBuilder;
class XexFile;

// An event as the walk meets it, before a block's bytes are copied: enough for a
// caller that only measures the file, which then holds nothing per block.
struct XexRecord {
    XexEventKind Kind = XexEventKind::Header;
    std::int64_t Offset = 0;
    std::int32_t Start = 0;
    std::int32_t End = 0;
    std::span<const std::uint8_t> Present;  // a block's bytes that the buffer holds; BytesRead of them
};

// One walk over the events of a buffer: a cursor of its own, nothing else.
// The buffer is referred to, never copied; it must outlive the walk.
class XexWalk {
public:
    explicit XexWalk(std::span<const std::uint8_t> buffer) noexcept : buffer_(buffer) {}

    // The next event, or nothing once the walk has ended (and on every later call).
    std::optional<XexEvent> Next();

    // The same step without the copy of a block's data.
    std::optional<XexRecord> NextRecord() noexcept;

private:
    std::span<const std::uint8_t> buffer_;
    std::int64_t position_ = 0;
    std::int64_t recordStart_ = 0;
    std::int32_t recordAddress_ = 0;
    bool trailingOwed_ = false;
    bool ended_ = false;
};

// The events of one buffer, produced on demand. Every iteration (and every Walk())
// starts afresh at offset 0 with its own cursor.
class XexEventSequence {
public:
    explicit XexEventSequence(std::span<const std::uint8_t> buffer) noexcept : buffer_(buffer) {}

    XexWalk Walk() const noexcept { return XexWalk(buffer_); }

    class iterator {
    public:
        using value_type = XexEvent;
        using difference_type = std::ptrdiff_t;
        iterator() = default;
        explicit iterator(std::span<const std::uint8_t> buffer) : walk_(buffer) { ++*this; }
        const XexEvent& operator*() const { return *current_; }
        const XexEvent* operator->() const { return &*current_; }
        iterator& operator++() { current_ = walk_->Next(); return *this; }
        void operator++(int) { ++*this; }
        friend bool operator==(const iterator& it, std::default_sentinel_t) { return !it.current_; }

    private:
        std::optional<XexWalk> walk_;
        std::optional<XexEvent> current_;
    };

    iterator begin() const { return iterator(buffer_); }
    std::default_sentinel_t end() const noexcept { return {}; }

private:
    std::span<const std::uint8_t> buffer_;
};

// Lower <= the report's size <= Upper; Upper is never below its length in units.
struct XexReportSize {
    std::uint64_t Lower = 0;
    std::uint64_t Upper = 0;
};

class XexReader {
public:
    XexReader() = delete;

    static XexEventSequence Read(std::span<const std::uint8_t> data) noexcept { return XexEventSequence(data); }

    // Reads one little-endian word at `position`. `oneByteLeft` tells whether exactly
    // one byte remained; a lone last byte is consumed.
    static bool TryReadWord(std::span<const std::uint8_t> buffer, std::int64_t& position, std::int32_t& word,
                            bool& oneByteLeft) noexcept;

    // The Slovak report shown as "info.txt". `path` is the archive's path as the host
    // gave it; only its last component is shown.
    static std::u16string Describe(std::u16string_view path, std::span<const std::uint8_t> data, bool hexDump);

    // The same report from a file already parsed from `data` (the archive parses once
    // and shares the result, which halves the memory a large file needs).
    static std::u16string Describe(std::u16string_view path, std::span<const std::uint8_t> data,
                                   const XexFile& file, bool hexDump);

    // The report of Describe written into `text`, which may stream it on as it grows
    // (the archive encodes it piece by piece).
    static void AppendReport(TextBuilder& text, std::u16string_view path, std::span<const std::uint8_t> data,
                             const XexFile& file, bool hexDump);

    // The report's size in its document form (UTF-8, CR LF line ends, no byte-order
    // mark), measured in one walk over the bytes that keeps no block data: a file whose
    // report could never be held is known before its blocks are stored. What grows with
    // the file is counted exactly; the once-a-file lines are taken at their narrowest
    // and widest. The walk stops as soon as Lower passes `enough`: the range then only
    // tells that the report is larger than that.
    static XexReportSize ReportSizeRange(std::u16string_view path, std::span<const std::uint8_t> data,
                                         bool hexDump,
                                         std::uint64_t enough = std::numeric_limits<std::uint64_t>::max());

    // Appends the 18 lines of the 64 KB memory map.
    static void AppendMemoryMap(TextBuilder& text, const XexFile& file);
};

}  // namespace bixol
