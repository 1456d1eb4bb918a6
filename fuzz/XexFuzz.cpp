// libFuzzer target over the whole core: the reader's events, the parsed file with
// its queries and memory image, the header test, and the virtual archive with every
// entry's content, built once more under a ceiling on info.txt near its size. Any
// broken invariant traps, so the fuzzer reports it as a crash.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "XexArchive.h"
#include "XexFile.h"
#include "XexReader.h"

using namespace bixol;

namespace {

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

// Walks every event once and checks what each kind must carry.
std::vector<XexEvent> WalkAll(std::span<const std::uint8_t> data) {
    std::vector<XexEvent> events;
    XexWalk walk(data);
    while (auto event = walk.Next()) {
        const XexEvent& e = *event;
        Check(e.Offset >= 0 && e.Offset < static_cast<std::int64_t>(data.size()));
        Check(e.Start >= 0 && e.Start <= 65535 && e.End >= 0 && e.End <= 65535);
        if (e.Kind == XexEventKind::Block) {
            const std::int64_t length = std::int64_t{e.End} - e.Start + 1;
            Check(length >= 1 && static_cast<std::int64_t>(e.Data.size()) == length);
            Check(e.BytesRead >= 0 && e.BytesRead <= length);
            Check(e.IsTruncated() == (e.BytesRead < length));
            for (std::int32_t i = e.BytesRead; i < length; ++i) Check(e.Data[static_cast<std::size_t>(i)] == 0);
        } else {
            Check(e.Data.empty() && e.BytesRead == 0 && !e.IsTruncated());
        }
        events.push_back(std::move(*event));
    }
    Check(!walk.Next().has_value());  // an ended walk stays ended

    // The records of a walk are its events, their bytes left in the buffer.
    XexWalk records(data);
    for (const auto& e : events) {
        const auto r = records.NextRecord();
        Check(r && r->Kind == e.Kind && r->Offset == e.Offset && r->Start == e.Start && r->End == e.End);
        Check(r->Present.size() == static_cast<std::size_t>(e.BytesRead));
        Check(std::equal(r->Present.begin(), r->Present.end(), e.Data.begin()));
    }
    Check(!records.NextRecord().has_value());
    return events;
}

// Up to eight UTF-16 units from the data's first bytes, so the report also meets
// file names with line breaks and unpaired surrogates.
std::u16string PathFrom(std::span<const std::uint8_t> data) {
    std::u16string path = u"C:\\fuzz\\";
    for (std::size_t i = 0; i + 1 < data.size() && i < 16; i += 2) {
        const auto unit = static_cast<char16_t>(data[i] | data[i + 1] << 8);
        if (unit != 0) path.push_back(unit);
    }
    return path + u".xex";
}

// The ceiling on info.txt for the second build, chosen by the data's last two bytes so
// that the fuzzer steers it: mostly within 32 bytes either side of the report's size,
// where the count must be exact to the byte; one time in eight far below, down to 0.
std::uint64_t CeilingFrom(std::span<const std::uint8_t> data, std::uint64_t reportBytes) {
    unsigned pick = 0;
    for (std::size_t i = data.size() < 2 ? 0 : data.size() - 2; i < data.size(); ++i) pick = pick << 8 | data[i];
    if (pick >> 13 == 0) return reportBytes * (pick & 0xFF) / 256;
    const std::int64_t offset = static_cast<std::int64_t>(pick & 63) - 32;
    return static_cast<std::uint64_t>(std::max<std::int64_t>(0, static_cast<std::int64_t>(reportBytes) + offset));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::span<const std::uint8_t> data(bytes, size);

    const auto events = WalkAll(data);
    std::size_t index = 0;
    for (const auto& e : XexReader::Read(data)) Check(index < events.size() && e == events[index++]);
    Check(index == events.size());

    const XexFile file = XexFile::Parse(data);
    std::size_t blocks = 0;
    for (const auto& e : events) blocks += e.Kind == XexEventKind::Block;
    Check(file.Segments.size() == blocks);
    Check(file.HeaderCount >= 0 && file.RunAddress.value_or(0) >= 0 && file.RunAddress.value_or(0) <= 65535);
    for (const auto& s : file.Segments) {
        Check(s.Start >= 0 && s.Start <= s.End && s.End <= 65535 && s.Start != 65535);
        Check(static_cast<std::int64_t>(s.Data.size()) == std::int64_t{s.End} - s.Start + 1);
    }
    Check(file.DataBytes() >= static_cast<std::int32_t>(blocks));
    Check(file.MinAddress().has_value() == (blocks > 0) && file.MaxAddress().has_value() == (blocks > 0));
    if (file.IsValid()) Check(file.Faults.empty() && file.HasHeader && blocks > 0);
    Check(file.BuildMemoryImage().size() == static_cast<std::size_t>(XexFile::MemorySize));

    const bool looksLike = XexFile::LooksLikeXex(data);
    Check(looksLike == XexFile::LooksLikeXex(data.first(size < 6 ? size : 6)));

    const std::u16string path = PathFrom(data);
    const auto entries = XexArchive::Build(path, data);
    Check(!entries.empty() && entries.front().Name == u"info.txt");
    Check(entries.size() == (blocks == 0 ? 1 : 3 + blocks));
    // The measure that decides most files without an exact count holds the size.
    const auto reportBytes = static_cast<std::uint64_t>(entries.front().Size);
    const XexReportSize measure = XexReader::ReportSizeRange(path, data, true);
    Check(3 + measure.Lower <= reportBytes && reportBytes <= 3 + measure.Upper);

    // Refused exactly when info.txt passes the ceiling; else the very same archive.
    const std::uint64_t ceiling = CeilingFrom(data, reportBytes);
    std::optional<std::vector<XexArchiveEntry>> capped;
    try {
        capped = XexArchive::Build(path, data, ceiling);
    } catch (const XexArchive::ReportTooLarge&) {
    }
    Check(capped.has_value() == (reportBytes <= ceiling));
    Check(!capped || capped->size() == entries.size());

    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& entry = entries[i];
        Check(entry.Size >= 0);
        const ByteArray content = entry.Content();
        Check(static_cast<std::int64_t>(content.size()) == entry.Size);
        if (entry.IsDirectory) Check(entry.Size == 0);
        if (capped) {
            const auto& same = (*capped)[i];
            Check(same.Name == entry.Name && same.Size == entry.Size && same.IsDirectory == entry.IsDirectory);
            Check(same.Content() == content);
        }
    }
    const ByteArray report = entries.front().Content();
    Check(report.size() >= 3 && report[0] == 0xEF && report[1] == 0xBB && report[2] == 0xBF);
    return 0;
}
