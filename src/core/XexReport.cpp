// The Slovak report shown as "info.txt": summary, block listing, memory map, hex dump.
#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "Labels.h"
#include "TextBuilder.h"
#include "XexFile.h"
#include "XexReader.h"

namespace bixol {

namespace {

// Block data dumped in one report, over all blocks; a large file still gives a
// report that a viewer opens quickly.
constexpr std::int64_t HexDumpLimit = 0x100000;
constexpr std::int32_t DumpBytesPerLine = 16;
constexpr std::size_t DumpChunk = 256 * DumpBytesPerLine;

// The last component of the path. A drive root ("C:") never belongs to it.
std::u16string_view FileName(std::u16string_view path) {
    const std::size_t separator = path.find_last_of(u"\\/");
    if (separator != std::u16string_view::npos) return path.substr(separator + 1);
    const bool driveRoot = path.size() >= 2 && path[1] == u':' &&
                           ((path[0] >= u'A' && path[0] <= u'Z') || (path[0] >= u'a' && path[0] <= u'z'));
    return driveRoot ? path.substr(2) : path;
}

std::int64_t DeclaredLength(const XexSegment& segment) { return std::int64_t{segment.End} - segment.Start + 1; }

// Texts that both the report and the measure of its size use.
constexpr std::u16string_view BytesWord = u" bajtov";
constexpr std::u16string_view CutNote = u"skrátený na ";
constexpr std::u16string_view DumpPosition = u", pozícia v súbore ";
constexpr std::u16string_view DumpLimitLine = u"(dosiahnutý limit hex výpisu)";
constexpr std::uint64_t LineEnd = 2;

// The UTF-8 size of a text without surrogates or line breaks, such as those above.
constexpr std::uint64_t Utf8Size(std::u16string_view text) {
    std::uint64_t bytes = 0;
    for (const char16_t unit : text) bytes += unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
    return bytes;
}

}  // namespace

XexReportSize XexReader::ReportSizeRange(std::u16string_view path, std::span<const std::uint8_t> data,
                                         bool hexDump, std::uint64_t enough) {
    // Once a file: the summary's lines at their widest, less the file name, the faults
    // and the INITAD values, with the listing's heading and its empty last line (346
    // bytes); the memory map, 400 bytes of it in its rows.
    constexpr std::uint64_t SummaryWidest = 512;
    constexpr std::uint64_t MapBytes = 505;
    constexpr std::uint64_t MapRows = 400;
    // "              - " and the line end around a fault text of 20 to 80 bytes.
    constexpr std::uint64_t FaultNarrowest = 18 + 20;
    constexpr std::uint64_t FaultWidest = 18 + 80;
    // An invalid range, an incomplete or a trailing address: each ends the walk, and
    // at most two of them come.
    constexpr std::uint64_t OddLineWidest = 80;
    constexpr std::uint64_t HeaderLine = 46 + LineEnd;
    constexpr std::int32_t InitVectorStart = 0x02E2;
    constexpr std::int32_t InitVectorEnd = 0x02E3;

    // Only the name is shown: a unit of it takes one to three bytes, line breaks too.
    const std::u16string_view name = FileName(path);
    XexReportSize size{MapRows + name.size(), SummaryWidest + MapBytes + 3 * std::uint64_t{name.size()}};
    const auto add = [&size](std::uint64_t bytes) {
        size.Lower += bytes;
        size.Upper += bytes;
    };

    std::int32_t blocks = 0;
    std::int64_t dumped = 0;
    std::uint64_t faults = 0;
    std::uint64_t inits = 0;
    bool hasHeader = false;
    bool first = true;
    XexWalk walk(data);
    while (const auto record = walk.NextRecord()) {
        switch (record->Kind) {
        case XexEventKind::Header:
            hasHeader = hasHeader || first;
            add(HeaderLine);
            break;
        case XexEventKind::Block: {
            const std::int32_t number = ++blocks;
            const std::int64_t length = std::int64_t{record->End} - record->Start + 1;
            const auto present = static_cast<std::int64_t>(record->Present.size());
            // The listing line: "  @" and the record's position follow the block line.
            std::uint64_t bytes = Labels::BlockLineWidth(number, record->Start, record->End, record->Present) + 3 +
                                  TextBuilder::DecimalWidth(record->Offset) + LineEnd;
            if (present < length) {
                bytes += 1 + Utf8Size(CutNote) + TextBuilder::DecimalWidth(present) + Utf8Size(BytesWord);
                ++faults;
            }
            if (record->Start <= InitVectorEnd && record->End >= InitVectorStart) ++inits;
            if (hexDump) {
                // "Blok N: $SSSS-$EEEE (L bajtov) [name], pozícia v súbore P" after an empty line.
                bytes += LineEnd + 5 + TextBuilder::DecimalWidth(number) + 2 + 11 + 2 +
                         TextBuilder::DecimalWidth(length) + Utf8Size(BytesWord) + 1 + Utf8Size(DumpPosition) +
                         TextBuilder::DecimalWidth(record->Offset + 4) + LineEnd;
                if (const auto label = Labels::NameOf(record->Start); !label.empty()) bytes += 1 + label.size();
                if (dumped >= HexDumpLimit) {
                    bytes += Utf8Size(DumpLimitLine) + LineEnd;
                } else {
                    const std::int64_t part = std::min(length, HexDumpLimit - dumped);
                    bytes += Labels::HexDumpWidth(static_cast<std::uint64_t>(part), DumpBytesPerLine);
                    dumped += part;
                }
            }
            add(bytes);
            break;
        }
        case XexEventKind::InvalidRange:
        case XexEventKind::IncompleteAddress:
        case XexEventKind::TrailingAddress:
            ++faults;
            size.Upper += OddLineWidest;
            break;
        }
        first = false;
        if (size.Lower > enough) return size;
    }
    if (!hasHeader && !data.empty()) ++faults;  // the missing $FFFF word
    size.Lower += faults * FaultNarrowest;
    size.Upper += faults * FaultWidest;
    // "$XXXX" each, joined with ", ".
    size.Lower += inits > 0 ? 7 * inits - 2 : 0;
    size.Upper += 7 * inits;
    return size;
}

namespace {

void AppendSummary(TextBuilder& text, std::u16string_view path, std::size_t fileSize, const XexFile& file) {
    text.Append(u"Súbor:        ").Append(FileName(path)).NewLine();
    text.Append(u"Veľkosť:      ").Decimal(static_cast<std::int64_t>(fileSize)).Append(u" bajtov").NewLine();
    text.Append(u"Stav:         ");
    if (file.IsValid()) {
        text.Append(u"platný binárny súbor Atari");
    } else if (!file.Segments.empty()) {
        text.Append(u"POŠKODENÝ / neštandardný");
    } else {
        text.Append(u"nie je XEX súbor");
    }
    text.NewLine();
    for (const auto& fault : file.Faults) text.Append(u"              - ").Append(fault).NewLine();
    text.Append(u"Bloky:        ").Decimal(static_cast<std::int64_t>(file.Segments.size()))
        .Append(u" (hlavičky $FFFF: ").Decimal(file.HeaderCount).Append(u")").NewLine();
    text.Append(u"Bajty dát:    ").Decimal(file.DataBytes()).NewLine();
    const auto lowest = file.MinAddress();
    const auto highest = file.MaxAddress();
    if (lowest && highest) {
        text.Append(u"Pamäť:        ");
        Labels::AppendHex(text, *lowest);
        text.Append(u'-');
        Labels::AppendHex(text, *highest);
        text.NewLine();
    }
    text.Append(u"RUNAD:        ");
    if (file.RunAddress) {
        Labels::AppendHex(text, *file.RunAddress);
    } else {
        text.Append(u"(nenastavené)");
    }
    text.NewLine();
    text.Append(u"INITAD:       ");
    if (file.InitAddresses.empty()) text.Append(u"(žiadne)");
    for (std::size_t i = 0; i < file.InitAddresses.size(); ++i) {
        if (i > 0) text.Append(u", ");
        Labels::AppendHex(text, file.InitAddresses[i]);
    }
    text.NewLine();
    text.NewLine();
}

// One line per reader event, from a walk of its own over the bytes.
void AppendListing(TextBuilder& text, std::span<const std::uint8_t> data) {
    text.Append(u"Bloky (výpis bixol, @ = pozícia v súbore):").NewLine();
    std::int32_t blockNumber = 0;
    XexWalk walk = XexReader::Read(data).Walk();
    while (const auto event = walk.Next()) {
        switch (event->Kind) {
        case XexEventKind::Header:
            Labels::AppendHeaderLine(text);
            break;
        case XexEventKind::Block: {
            ++blockNumber;
            if (event->IsTruncated()) {
                TextBuilder note;
                note.Append(CutNote).Decimal(event->BytesRead).Append(BytesWord);
                Labels::AppendBlockLine(text, blockNumber, event->Start, event->End, event->Data, note.Text());
            } else {
                Labels::AppendBlockLine(text, blockNumber, event->Start, event->End, event->Data);
            }
            text.Append(u"  @").Decimal(event->Offset);
            break;
        }
        case XexEventKind::InvalidRange:
            text.Append(u"-: ").Decimal(event->Start).Append(u'-').Decimal(event->End).Append(u" [");
            Labels::AppendHex(text, event->Start);
            text.Append(u'-');
            Labels::AppendHex(text, event->End);
            text.Append(u"] neplatné adresy, zvyšok súboru sa ignoruje");
            break;
        case XexEventKind::IncompleteAddress:
            text.Append(u"Neúplná adresa na konci súboru");
            break;
        case XexEventKind::TrailingAddress:
            text.Append(u"Nadbytočné adresy na konci súboru");
            break;
        default:
            continue;  // an unknown kind writes nothing, not even its line end
        }
        text.NewLine();
    }
    text.NewLine();
}

void AppendHexDumps(TextBuilder& text, const XexFile& file) {
    std::int64_t total = 0;
    for (const auto& segment : file.Segments) {
        const std::int64_t length = DeclaredLength(segment);
        text.NewLine();
        text.Append(u"Blok ").Decimal(segment.Number).Append(u": ");
        Labels::AppendHex(text, segment.Start);
        text.Append(u'-');
        Labels::AppendHex(text, segment.End);
        text.Append(u" (").Decimal(length).Append(BytesWord).Append(u')');
        if (const auto name = Labels::NameOf(segment.Start); !name.empty()) text.Append(u' ').Append(name);
        // Offset + 4: the first data byte, past the start and end words.
        text.Append(DumpPosition).Decimal(segment.Offset + 4).NewLine();
        if (total >= HexDumpLimit) {
            text.Append(DumpLimitLine).NewLine();
            continue;
        }
        const std::int64_t part = std::min(length, HexDumpLimit - total);
        // 256 lines at a time, so that a streamed report passes them on as it goes: its
        // text never has to hold the dump of a whole 64 KB block (about 600 KB).
        const auto dumped = segment.Data.span().first(static_cast<std::size_t>(part));
        for (std::size_t from = 0; from < dumped.size(); from += DumpChunk) {
            Labels::AppendHexDump(text, dumped.subspan(from, std::min(DumpChunk, dumped.size() - from)),
                                  segment.Start + static_cast<std::int32_t>(from), DumpBytesPerLine);
            text.DrainIfDue();
        }
        total += part;
    }
}

}  // namespace

std::u16string XexReader::Describe(std::u16string_view path, std::span<const std::uint8_t> data, bool hexDump) {
    const XexFile file = XexFile::Parse(data);
    return Describe(path, data, file, hexDump);
}

std::u16string XexReader::Describe(std::u16string_view path, std::span<const std::uint8_t> data,
                                   const XexFile& file, bool hexDump) {
    TextBuilder text;
    // The size in bytes is never below the length in units.
    const std::uint64_t bound = ReportSizeRange(path, data, hexDump).Upper;
    text.Reserve(static_cast<std::size_t>(std::min<std::uint64_t>(bound, std::numeric_limits<std::size_t>::max())));
    AppendReport(text, path, data, file, hexDump);
    return text.Take();
}

void XexReader::AppendReport(TextBuilder& text, std::u16string_view path, std::span<const std::uint8_t> data,
                             const XexFile& file, bool hexDump) {
    AppendSummary(text, path, data.size(), file);
    AppendListing(text, data);
    AppendMemoryMap(text, file);
    if (hexDump) AppendHexDumps(text, file);
}

void XexReader::AppendMemoryMap(TextBuilder& text, const XexFile& file) {
    // One bit per address, 64 to a word; overlaps count once. A block sets the bits
    // of its first and last word, and the whole words between are marked through a
    // difference array (+1 at the first, -1 past the last), so that each block costs
    // the same whatever its length. A page's count is the population of its four words.
    constexpr std::size_t WordBits = 64;
    constexpr std::size_t Words = XexFile::MemorySize / WordBits;
    constexpr std::uint64_t AllBits = ~std::uint64_t{0};
    std::array<std::uint64_t, Words> covered{};
    std::array<std::int32_t, Words + 1> wholeWords{};
    for (const auto& segment : file.Segments) {
        const auto first = static_cast<std::size_t>(segment.Start);
        const auto last = static_cast<std::size_t>(segment.End);
        const std::uint64_t head = AllBits << (first % WordBits);
        const std::uint64_t tail = AllBits >> (WordBits - 1 - last % WordBits);
        if (first / WordBits == last / WordBits) {
            covered[first / WordBits] |= head & tail;
            continue;
        }
        covered[first / WordBits] |= head;
        covered[last / WordBits] |= tail;
        ++wholeWords[first / WordBits + 1];
        --wholeWords[last / WordBits];
    }
    std::array<std::int32_t, 256> pageCounts{};
    std::int32_t depth = 0;
    for (std::size_t word = 0; word < Words; ++word) {
        depth += wholeWords[word];
        if (depth > 0) covered[word] = AllBits;
        pageCounts[word / 4] += std::popcount(covered[word]);
    }

    text.Append(u"Mapa pamäte (znak = stránka 256 bajtov; # plná, + čiastočná, . voľná):").NewLine();
    text.Append(u"       0123456789ABCDEF").NewLine();
    for (std::uint32_t row = 0; row < 16; ++row) {
        text.Append(u'$').Hex(row, 1).Append(u"000: ");
        for (std::size_t page = row * 16; page < row * 16 + 16; ++page) {
            const std::int32_t count = pageCounts[page];
            text.Append(count == 256 ? u'#' : count > 0 ? u'+' : u'.');
        }
        text.NewLine();
    }
}

}  // namespace bixol
