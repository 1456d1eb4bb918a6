#include "XexArchive.h"

#include <algorithm>
#include <limits>

#include "Labels.h"
#include "TextBuilder.h"
#include "Utf8.h"
#include "XexFile.h"
#include "XexReader.h"

namespace bixol {

namespace {

// blocks\NNN_SSSS-EEEE[_NAME].bin, written into a small buffer: an archive may hold a
// hundred thousand of them, and the string is then allocated once, at its size.
std::u16string BlockFileName(const XexSegment& segment) {
    char16_t name[48];
    char16_t* out = name;
    for (char16_t unit : std::u16string_view(u"blocks\\")) *out++ = unit;
    char16_t digits[12];
    char16_t* first = digits + 12;
    auto number = static_cast<std::uint32_t>(segment.Number);
    do {
        *--first = static_cast<char16_t>(u'0' + number % 10);
        number /= 10;
    } while (number > 0 || digits + 12 - first < 3);  // at least three digits
    while (first < digits + 12) *out++ = *first++;
    *out++ = u'_';
    out = PutHex4(out, static_cast<std::uint32_t>(segment.Start));
    *out++ = u'-';
    out = PutHex4(out, static_cast<std::uint32_t>(segment.End));
    if (const auto label = Labels::NameOf(segment.Start); !label.empty()) {
        *out++ = u'_';
        for (char16_t unit : label) *out++ = unit;
    }
    for (char16_t unit : std::u16string_view(u".bin")) *out++ = unit;
    return std::u16string(name, out);
}

// The report with the hex dump, as "info.txt" holds it, through `writer`. The text
// streams through a small buffer instead of standing whole in memory first, and it
// reuses the archive's parse: a second one would hold every block's bytes twice.
// Stops with ReportTooLarge as soon as more than `maxBytes` have gone through.
ByteArray WriteReport(Utf8::DocumentWriter& writer, std::u16string_view path, std::span<const std::uint8_t> data,
                      const XexFile& file, std::uint64_t maxBytes) {
    // Pieces of 24 K units, with room for two: below 128 KiB, the size from which
    // allocators (glibc's by default, the sanitizers') map fresh pages for every request.
    constexpr std::size_t Piece = 24 * 1024;
    TextBuilder text;
    text.Reserve(2 * Piece);
    text.DrainInto(
        [&writer, maxBytes](std::u16string_view piece) {
            writer.Append(piece);
            if (writer.Size() > maxBytes) throw XexArchive::ReportTooLarge();
        },
        Piece);
    XexReader::AppendReport(text, path, data, file, true);
    text.Drain();
    ByteArray bytes = writer.Finish();
    if (writer.Size() > maxBytes) throw XexArchive::ReportTooLarge();
    return bytes;
}

}  // namespace

std::function<ByteArray()> XexArchive::MemoryImageContent(std::shared_ptr<const XexFile> file) {
    return [file = std::move(file)] { return file->BuildMemoryImage(); };
}

std::vector<XexArchiveEntry> XexArchive::Build(std::u16string_view path, std::span<const std::uint8_t> data,
                                               std::uint64_t maxReportBytes) {
    // Measured before anything is stored: a file whose report cannot fit (millions of
    // tiny blocks or header words) costs one walk, which stops as soon as the report is
    // known to be too large. Every ordinary file fits by the upper end of the measure.
    // One in between, within about a kilobyte of the ceiling, is counted exactly once
    // parsed, storing nothing more.
    constexpr std::uint64_t MarkBytes = 3;  // EF BB BF
    if (maxReportBytes < MarkBytes) throw ReportTooLarge();
    const XexReportSize measure = XexReader::ReportSizeRange(path, data, true, maxReportBytes - MarkBytes);
    if (MarkBytes + measure.Lower > maxReportBytes) throw ReportTooLarge();

    const auto file = std::make_shared<const XexFile>(XexFile::Parse(data));
    std::uint64_t reportBytes = MarkBytes + measure.Upper;
    if (reportBytes > maxReportBytes) {
        Utf8::DocumentWriter counter = Utf8::DocumentWriter::Counter();
        WriteReport(counter, path, data, *file, maxReportBytes);
        reportBytes = counter.Size();
    }
    Utf8::DocumentWriter writer(
        static_cast<std::size_t>(std::min<std::uint64_t>(reportBytes, std::numeric_limits<std::size_t>::max())));
    const ByteArray report = WriteReport(writer, path, data, *file, maxReportBytes);

    std::vector<XexArchiveEntry> entries;
    entries.reserve(file->Segments.empty() ? 1 : 3 + file->Segments.size());
    entries.push_back({u"info.txt", static_cast<std::int64_t>(report.size()), false, report});
    if (file->Segments.empty()) return entries;

    entries.push_back({u"memory.bin", XexFile::MemorySize, false, MemoryImageContent(file)});
    entries.push_back({u"blocks", 0, true, XexArchiveEntry::EmptyContent()});
    for (const auto& segment : file->Segments) {
        // The block's own array, shared with the parsed file; never copied.
        entries.push_back(
            {BlockFileName(segment), static_cast<std::int64_t>(segment.Data.size()), false, segment.Data});
    }
    return entries;
}

}  // namespace bixol
