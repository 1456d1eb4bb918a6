/*
 * Builds the parsed form of a binary-load file from one walk over its events, turning every
 * malformed record into a Slovak fault text instead of an error. Parse appends each block to
 * Segments in file order and hands it to TrackVectors, which keeps a four-byte copy of the
 * RUNAD/INITAD area across blocks, so a vector written piece by piece in separate blocks is still
 * put together. The other members only read Segments once Parse has returned: a byte total,
 * address bounds and a 64 KB memory image.
 */
#include "XexFile.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "LittleEndian.h"
#include "TextBuilder.h"
#include "XexReader.h"

namespace bixol {

namespace {

constexpr std::int32_t RunVector = 0x02E0;   // RUNAD, $02E0-$02E1
constexpr std::int32_t InitVector = 0x02E2;  // INITAD, $02E2-$02E3
// Last byte of the four-byte vector area; TrackVectors indexes its buffer by a - RunVector, so
// only indexes 0 to 3 are reached.
constexpr std::int32_t VectorsEnd = 0x02E3;

std::u16string TruncatedFault(const XexSegment& s) {
    TextBuilder t;
    t.Append(u"Blok ").Decimal(s.Number).Append(u" je skrátený: ").Decimal(s.BytesRead).Append(u" z ")
        .Decimal(s.End - s.Start + 1).Append(u" bajtov");
    return t.Take();
}

std::u16string InvalidRangeFault(const XexEvent& e) {
    TextBuilder t;
    t.Append(u"Neplatné adresy ").Decimal(e.Start).Append(u"-").Decimal(e.End).Append(u" na pozícii ")
        .Decimal(e.Offset);
    return t.Take();
}

std::u16string IncompleteAddressFault(const XexEvent& e) {
    TextBuilder t;
    t.Append(u"Neúplná adresa na pozícii ").Decimal(e.Offset);
    return t.Take();
}

std::u16string TrailingAddressFault(const XexEvent& e) {
    TextBuilder t;
    t.Append(u"Nadbytočné adresy na konci súboru (pozícia ").Decimal(e.Offset).Append(u")");
    return t.Take();
}

}  // namespace

XexFile XexFile::Parse(std::span<const std::uint8_t> data) {
    XexFile file;
    std::uint8_t vectors[4] = {};
    // Stays true only for the first event, so HasHeader is set only when the file opens with
    // $FFFF; later header words just raise HeaderCount.
    bool first = true;
    XexWalk walk(data);
    while (auto event = walk.Next()) {
        switch (event->Kind) {
        case XexEventKind::Header:
            ++file.HeaderCount;
            if (first) file.HasHeader = true;
            break;
        case XexEventKind::Block: {
            // Number is the count before the append plus one, which makes it 1-based; the event's
            // data is moved, not copied.
            auto& segment = file.Segments.emplace_back(XexSegment{static_cast<std::int32_t>(file.Segments.size() + 1),
                                                                  event->Start, event->End, event->BytesRead,
                                                                  event->Offset, std::move(event->Data)});
            // A block $2000-$20FF with 16 bytes read gives the fault "16 z 256 bajtov".
            if (segment.BytesRead < segment.End - segment.Start + 1) file.Faults.push_back(TruncatedFault(segment));
            // The vectors buffer lives across calls, so a block writing only $02E1 completes an
            // address whose low byte an earlier block wrote at $02E0.
            file.TrackVectors(segment, vectors);
            break;
        }
        case XexEventKind::InvalidRange:
            file.Faults.push_back(InvalidRangeFault(*event));
            break;
        case XexEventKind::IncompleteAddress:
            file.Faults.push_back(IncompleteAddressFault(*event));
            break;
        case XexEventKind::TrailingAddress:
            file.Faults.push_back(TrailingAddressFault(*event));
            break;
        }
        first = false;
    }
    // Inserted at the front so it heads the faults; empty data gets no fault, but with no segments
    // IsValid is false anyway.
    if (!file.HasHeader && !data.empty()) file.Faults.insert(file.Faults.begin(), u"Chýba hlavička $FFFF");
    return file;
}

void XexFile::TrackVectors(const XexSegment& segment, std::uint8_t (&vectors)[4]) {
    // Clamping to the vector area leaves lo above hi for a block that misses it, and then the loop
    // writes nothing.
    const std::int32_t lo = std::max(segment.Start, RunVector);
    const std::int32_t hi = std::min(segment.End, VectorsEnd);
    bool run = false;
    bool init = false;
    for (std::int32_t a = lo; a <= hi; ++a) {
        // Data always holds the declared length with missing bytes zero, so a - Start stays inside
        // it even for a cut block.
        vectors[a - RunVector] = segment.Data[static_cast<std::size_t>(a - segment.Start)];
        (a < InitVector ? run : init) = true;
    }
    // A later block touching $02E0-$02E1 overwrites RunAddress; every block touching $02E2-$02E3
    // appends one INITAD value, repeats included.
    if (run) RunAddress = GetU16(vectors);
    if (init) InitAddresses.push_back(GetU16(vectors + 2));
}

bool XexFile::LooksLikeXex(std::span<const std::uint8_t> data) noexcept {
    // Accepts $FFFF followed by a first block whose start address is not above its end.
    return data.size() >= 6 && data[0] == 0xFF && data[1] == 0xFF && GetU16(&data[2]) <= GetU16(&data[4]);
}

std::int32_t XexFile::DataBytes() const {
    std::int64_t total = 0;
    // Summed in 64 bits from declared lengths, not bytes read, so the check can see totals past
    // INT32_MAX.
    for (const auto& s : Segments) total += std::int64_t{s.End} - s.Start + 1;
    if (total > std::numeric_limits<std::int32_t>::max()) throw std::overflow_error("XexFile::DataBytes overflows");
    return static_cast<std::int32_t>(total);
}

std::optional<std::int32_t> XexFile::MinAddress() const noexcept {
    if (Segments.empty()) return std::nullopt;
    std::int32_t lowest = Segments.front().Start;
    for (const auto& s : Segments) lowest = std::min(lowest, s.Start);
    return lowest;
}

std::optional<std::int32_t> XexFile::MaxAddress() const noexcept {
    if (Segments.empty()) return std::nullopt;
    std::int32_t highest = Segments.front().End;
    for (const auto& s : Segments) highest = std::max(highest, s.End);
    return highest;
}

ByteArray XexFile::BuildMemoryImage() const {
    ByteArray image = ByteArray::Zeroed(MemorySize);
    // Addresses come from 16-bit words and Data is End - Start + 1 bytes, so every copy stays
    // inside the 65,536 bytes; later blocks overwrite earlier ones.
    for (const auto& s : Segments) std::memcpy(image.MutableData() + s.Start, s.Data.data(), s.Data.size());
    return image;
}

}  // namespace bixol
