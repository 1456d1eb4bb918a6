#include "XexArchive.h"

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

// The report with the hex dump, as "info.txt" holds it. The text streams through a
// small buffer into the encoder instead of standing whole in memory first, and it
// reuses the archive's parse: a second one would hold every block's bytes twice.
ByteArray EncodeReport(std::u16string_view path, std::span<const std::uint8_t> data, const XexFile& file) {
    constexpr std::size_t Piece = 32 * 1024;
    // The report is nearly all ASCII, so its length in units is close to its size in bytes.
    Utf8::DocumentWriter writer(XexReader::ReportLengthHint(path, file, true) + 3 * path.size());
    TextBuilder text;
    text.Reserve(2 * Piece);
    text.DrainInto([&writer](std::u16string_view piece) { writer.Append(piece); }, Piece);
    XexReader::AppendReport(text, path, data, file, true);
    text.Drain();
    return writer.Finish();
}

}  // namespace

std::function<ByteArray()> XexArchive::MemoryImageContent(std::shared_ptr<const XexFile> file) {
    return [file = std::move(file)] { return file->BuildMemoryImage(); };
}

std::vector<XexArchiveEntry> XexArchive::Build(std::u16string_view path, std::span<const std::uint8_t> data) {
    const auto file = std::make_shared<const XexFile>(XexFile::Parse(data));
    const ByteArray report = EncodeReport(path, data, *file);

    std::vector<XexArchiveEntry> entries;
    entries.reserve(file->Segments.empty() ? 1 : 3 + file->Segments.size());
    entries.push_back({u"info.txt", static_cast<std::int64_t>(report.size()), false, [report] { return report; }});
    if (file->Segments.empty()) return entries;

    entries.push_back({u"memory.bin", XexFile::MemorySize, false, MemoryImageContent(file)});
    entries.push_back({u"blocks", 0, true, XexArchiveEntry::EmptyContent});
    for (const auto& segment : file->Segments) {
        // The block's own array, shared with the parsed file; never copied.
        entries.push_back({BlockFileName(segment), static_cast<std::int64_t>(segment.Data.size()), false,
                           [data = segment.Data] { return data; }});
    }
    return entries;
}

}  // namespace bixol
