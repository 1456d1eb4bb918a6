#include "Labels.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "TextBuilder.h"

namespace bixol {

namespace {

// Per byte: its two hex digits and the space behind them, ready to copy into a dump line.
struct HexCell {
    char16_t Units[3];
};

constexpr std::array<HexCell, 256> MakeHexCells() {
    std::array<HexCell, 256> cells{};
    for (int b = 0; b < 256; ++b) cells[static_cast<std::size_t>(b)] = {{HexDigits[b >> 4], HexDigits[b & 0xF], u' '}};
    return cells;
}

constexpr std::array<char16_t, 256> MakePrintables() {
    std::array<char16_t, 256> chars{};
    for (int b = 0; b < 256; ++b) chars[static_cast<std::size_t>(b)] = Labels::Printable(static_cast<std::uint8_t>(b));
    return chars;
}

constexpr auto HexCells = MakeHexCells();
constexpr auto Printables = MakePrintables();

inline char16_t* PutAddress(char16_t* out, std::uint32_t value) {
    *out++ = u'$';
    return PutHex4(out, value);
}

// One bit per Atari address that bears a name: most lookups (a block's start address)
// find none, and this answers them without hashing.
constexpr std::array<std::uint64_t, 1024> MakeNamedBits() {
    std::array<std::uint64_t, 1024> bits{};
    for (const auto& pair : Labels::Known) {
        bits[static_cast<std::size_t>(pair.Address) >> 6] |= std::uint64_t{1} << (pair.Address & 63);
    }
    return bits;
}

constexpr auto NamedBits = MakeNamedBits();

}  // namespace

const std::unordered_map<std::int32_t, std::u16string_view>& Labels::ByAddress() {
    // A function-local static: built once, and a second thread arriving meanwhile waits.
    static const std::unordered_map<std::int32_t, std::u16string_view> byAddress = [] {
        std::unordered_map<std::int32_t, std::u16string_view> map;
        map.reserve(Known.size());
        for (const auto& pair : Known) map.emplace(pair.Address, pair.Name);
        return map;
    }();
    return byAddress;
}

std::u16string_view Labels::NameOf(std::int32_t address) {
    if (address < 0 || address > 0xFFFF) return {};
    const auto index = static_cast<std::size_t>(address);
    if (!(NamedBits[index >> 6] >> (index & 63) & 1)) return {};
    const auto& map = ByAddress();
    const auto found = map.find(address);
    return found == map.end() ? std::u16string_view{} : found->second;
}

void Labels::AppendHex(TextBuilder& text, std::int32_t value) {
    PutAddress(text.Extend(5), static_cast<std::uint32_t>(value));
}

std::u16string Labels::Hex(std::int32_t value) {
    TextBuilder text;
    AppendHex(text, value);
    return text.Take();
}

void Labels::AppendHeaderLine(TextBuilder& text) {
    // Laid out to line up with the columns of a block line.
    text.Append(u"  -: ").DecimalLeft(0xFFFF, 11).Append(u" [");
    AppendHex(text, 0xFFFF);
    text.Append(u"]               BINHEAD");
}

std::u16string Labels::HeaderLine() {
    TextBuilder text;
    AppendHeaderLine(text);
    return text.Take();
}

namespace {

// The bytes AppendValueNote reads: missing ones count as 0.
struct NoteBytes {
    std::uint8_t B0;
    std::uint8_t B1;
    explicit NoteBytes(std::span<const std::uint8_t> data)
        : B0(data.size() > 0 ? data[0] : 0), B1(data.size() > 1 ? data[1] : 0) {}
    std::int32_t Word() const { return B0 | (B1 << 8); }
};

std::size_t ValueNoteWidth(std::int64_t length, std::span<const std::uint8_t> data) {
    const NoteBytes bytes(data);
    if (length == 1) return 19 + TextBuilder::DecimalWidth(bytes.B0);   // "= N [$XX] '01010101'"
    if (length == 2) return 11 + TextBuilder::DecimalWidth(bytes.Word());  // "-> N [$XXXX]"
    return 12;                                                             // "<- CODE/DATA"
}

// A decimal right- or left-aligned in `width`: a longer value is written whole.
std::size_t PaddedWidth(std::int64_t value, std::size_t width) {
    return std::max(width, TextBuilder::DecimalWidth(value));
}

}  // namespace

void Labels::AppendValueNote(TextBuilder& text, std::int32_t start, std::int32_t end,
                             std::span<const std::uint8_t> data) {
    const std::int64_t length = std::int64_t{end} - start + 1;
    const NoteBytes bytes(data);
    const std::uint8_t b0 = bytes.B0;
    if (length == 1) {
        text.Append(u"= ").Decimal(b0).Append(u" [$").Hex(b0, 2).Append(u"] '");
        for (int bit = 7; bit >= 0; --bit) text.Append((b0 >> bit) & 1 ? u'1' : u'0');
        text.Append(u'\'');
    } else if (length == 2) {
        const std::int32_t word = bytes.Word();
        text.Append(u"-> ").Decimal(word).Append(u" [");
        AppendHex(text, word);
        text.Append(u']');
    } else {
        text.Append(u"<- CODE/DATA");
    }
}

std::u16string Labels::ValueNote(std::int32_t start, std::int32_t end, std::span<const std::uint8_t> data) {
    TextBuilder text;
    AppendValueNote(text, start, end, data);
    return text.Take();
}

void Labels::AppendBlockLine(TextBuilder& text, std::int32_t number, std::int32_t start, std::int32_t end,
                             std::span<const std::uint8_t> data, std::u16string_view extraNote) {
    const std::int64_t length = std::int64_t{end} - start + 1;
    text.DecimalRight(number, 3).Append(u": ").DecimalRight(start, 5).Append(u'-').DecimalLeft(end, 5)
        .Append(u" [");
    AppendHex(text, start);
    text.Append(u'-');
    AppendHex(text, end);
    text.Append(u"] ");
    // "(length)" is right-aligned as a whole: count its digits to pad in front of the bracket.
    const std::size_t lengthWidth = TextBuilder::DecimalWidth(length) + 2;
    if (lengthWidth < 7) text.Spaces(7 - lengthWidth);
    text.Append(u'(').Decimal(length).Append(u')');
    if (const auto name = NameOf(start); !name.empty()) text.Append(u' ').Append(name);
    text.Append(u' ');
    AppendValueNote(text, start, end, data);
    if (!extraNote.empty()) text.Append(u' ').Append(extraNote);
}

std::size_t Labels::BlockLineWidth(std::int32_t number, std::int32_t start, std::int32_t end,
                                   std::span<const std::uint8_t> data) {
    const std::int64_t length = std::int64_t{end} - start + 1;
    // "N: S-E [$SSSS-$EEEE] (L)" with its paddings, then " [name]" and " note".
    std::size_t width = PaddedWidth(number, 3) + 2 + PaddedWidth(start, 5) + 1 + PaddedWidth(end, 5) + 2 + 11 + 2 +
                        std::max<std::size_t>(7, TextBuilder::DecimalWidth(length) + 2);
    if (const auto name = NameOf(start); !name.empty()) width += 1 + name.size();
    return width + 1 + ValueNoteWidth(length, data);
}

std::u16string Labels::BlockLine(std::int32_t number, std::int32_t start, std::int32_t end,
                                 std::span<const std::uint8_t> data, std::u16string_view extraNote) {
    TextBuilder text;
    AppendBlockLine(text, number, start, end, data, extraNote);
    return text.Take();
}

void Labels::AppendHexDump(TextBuilder& text, std::span<const std::uint8_t> data, std::int32_t address,
                           std::int32_t bytesPerLine) {
    // The offset advances by the count from line to line; less than 1 would never end.
    if (bytesPerLine < 1) throw std::invalid_argument("Labels::HexDump needs at least one byte a line");
    if (data.empty()) return;
    const auto perLine = static_cast<std::size_t>(bytesPerLine);
    // The whole dump is sized up front and written in place.
    const std::uint64_t units = HexDumpWidth(data.size(), bytesPerLine);
    if (units > SIZE_MAX) throw std::length_error("Labels::HexDump: the dump is too long for a text");
    char16_t* out = text.Extend(static_cast<std::size_t>(units));

    const std::uint8_t* bytes = data.data();
    std::size_t remaining = data.size();
    std::uint32_t lineAddress = static_cast<std::uint32_t>(address);
    while (remaining > 0) {
        const std::size_t n = remaining < perLine ? remaining : perLine;
        out = PutAddress(out, lineAddress);
        *out++ = u':';
        *out++ = u' ';
        for (std::size_t i = 0; i < perLine; ++i) {
            if (i < n) {
                std::memcpy(out, HexCells[bytes[i]].Units, sizeof(HexCell));
            } else {
                out[0] = out[1] = out[2] = u' ';
            }
            out += 3;
            if (i == 7) *out++ = u' ';
        }
        *out++ = u' ';
        for (std::size_t i = 0; i < n; ++i) *out++ = Printables[bytes[i]];
        *out++ = u'\r';
        *out++ = u'\n';
        bytes += n;
        remaining -= n;
        lineAddress += static_cast<std::uint32_t>(perLine);
    }
}

std::uint64_t Labels::HexDumpWidth(std::uint64_t bytes, std::int32_t bytesPerLine) {
    if (bytesPerLine < 1) throw std::invalid_argument("Labels::HexDump needs at least one byte a line");
    // "$XXXX: ", the hex columns, the space after column 7, the separating space, CR LF;
    // then one character per byte. In 64 bits: in a 32-bit build three units a column
    // wrap for a huge width.
    const auto perLine = static_cast<std::uint64_t>(bytesPerLine);
    const std::uint64_t lineCount = (bytes + perLine - 1) / perLine;
    const std::uint64_t gap = perLine > 7 ? 1 : 0;
    return lineCount * (7 + 3 * perLine + gap + 1 + 2) + bytes;
}

std::u16string Labels::HexDump(std::span<const std::uint8_t> data, std::int32_t address,
                               std::int32_t bytesPerLine) {
    TextBuilder text;
    AppendHexDump(text, data, address, bytesPerLine);
    return text.Take();
}

}  // namespace bixol
