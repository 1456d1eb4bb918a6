#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

namespace bixol {

class TextBuilder;

// A well-known Atari operating-system or hardware address and its name.
struct LabelPair {
    std::u16string_view Name;
    std::int32_t Address = 0;
};

// What the plug-in knows about Atari addresses, and the text views built on it:
// the address text, the block-listing lines and the hex dump.
//
// Each text operation has an Append* form that writes into a TextBuilder (the
// report uses those, so a large report is written into one buffer) and a form
// that returns the text; the latter only wraps the former.
class Labels {
public:
    Labels() = delete;

    static constexpr std::array<LabelPair, 25> Known = {{
        {u"RUNAD", 0x02E0},  {u"INITAD", 0x02E2}, {u"PORTB", 0xD301},  {u"BOOT", 0x0009},   {u"DOSVEC", 0x000A},
        {u"SOUNDR", 0x0041}, {u"RAMTOP", 0x006A}, {u"SDMCTL", 0x022F}, {u"SDLSTL", 0x0230}, {u"COLDST", 0x0244},
        {u"COLOR0", 0x02C4}, {u"COLOR1", 0x02C5}, {u"COLOR2", 0x02C6}, {u"COLOR3", 0x02C7}, {u"COLOR4", 0x02C8},
        {u"MEMTOP", 0x02E5}, {u"MEMLO", 0x02E7},  {u"CH1", 0x02F2},    {u"CHBAS", 0x02F4},  {u"CH", 0x02FC},
        {u"BASICF", 0x03F8}, {u"BANK", 0x4000},   {u"CARTB", 0x8000},  {u"CARTA", 0xA000},  {u"ATRACT", 0x004D},
    }};

    // Address to name, one entry per pair of Known. Built on the first call, from
    // whichever thread makes it; read-only afterwards.
    static const std::unordered_map<std::int32_t, std::u16string_view>& ByAddress();

    // The name of exactly this address, or an empty view when it has none.
    static std::u16string_view NameOf(std::int32_t address);

    // "$" and four upper-case hex digits of the low 16 bits.
    static std::u16string Hex(std::int32_t value);
    static void AppendHex(TextBuilder& text, std::int32_t value);

    // The listing line of a $FFFF header word (46 characters, no line end).
    static std::u16string HeaderLine();
    static void AppendHeaderLine(TextBuilder& text);

    // The listing line of one block, no line end. An empty extra note adds nothing.
    static std::u16string BlockLine(std::int32_t number, std::int32_t start, std::int32_t end,
                                    std::span<const std::uint8_t> data, std::u16string_view extraNote = {});
    static void AppendBlockLine(TextBuilder& text, std::int32_t number, std::int32_t start, std::int32_t end,
                                std::span<const std::uint8_t> data, std::u16string_view extraNote = {});

    // BlockLine's length without an extra note, from the same fields, made nowhere.
    // Every unit of it is ASCII, so this is its UTF-8 size as well.
    static std::size_t BlockLineWidth(std::int32_t number, std::int32_t start, std::int32_t end,
                                      std::span<const std::uint8_t> data);

    // The byte of a one-byte block, the word of a two-byte block, else a fixed mark.
    // The case follows the declared length; bytes the data lacks count as 0.
    static std::u16string ValueNote(std::int32_t start, std::int32_t end, std::span<const std::uint8_t> data);
    static void AppendValueNote(TextBuilder& text, std::int32_t start, std::int32_t end,
                                std::span<const std::uint8_t> data);

    // `bytesPerLine` bytes a line (at least 1), hex columns and a character column;
    // every line ends with CR LF.
    static std::u16string HexDump(std::span<const std::uint8_t> data, std::int32_t address,
                                  std::int32_t bytesPerLine);
    // The length of the hex dump of `bytes` bytes, line ends included; ASCII throughout,
    // so also its UTF-8 size. In 64 bits, as no text may hold it for a huge width.
    static std::uint64_t HexDumpWidth(std::uint64_t bytes, std::int32_t bytesPerLine);
    static void AppendHexDump(TextBuilder& text, std::span<const std::uint8_t> data, std::int32_t address,
                              std::int32_t bytesPerLine);

    // The character that stands for a byte in the dump: its low seven bits when
    // printable ASCII, else ".".
    static constexpr char16_t Printable(std::uint8_t value) noexcept {
        const auto c = static_cast<char16_t>(value & 0x7F);
        return c >= 0x20 && c <= 0x7E ? c : u'.';
    }
};

}  // namespace bixol
