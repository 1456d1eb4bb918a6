/*
 * Checks the Labels text helpers against fixed UTF-16 strings. It covers four-digit hex of the low
 * sixteen bits, the known-name table and its lookup map, the header and block listing lines, value
 * notes and hex dumps. Several tests pair a text function with its width function and require the
 * predicted width to equal the length actually made. Narrow turns expected strings into something
 * a failure message can print.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Labels.h"

using namespace bixol;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Keeps ASCII code units and turns every other unit into '?', so a note with accented letters
// still tags a failure readably.
std::string Narrow(std::u16string_view text) {
    std::string out;
    for (char16_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

}  // namespace

// Only the low sixteen bits count: 65536 + 736 gives $02E0 like 736, -1 gives $FFFF, and
// INT32_MIN, whose low sixteen bits are zero, gives $0000.
TEST(LabelsTest, HexWritesLowSixteenBitsAsFourUpperCaseDigits) {
    const struct {
        std::int32_t value;
        const char16_t* text;
    } cases[] = {
        {0, u"$0000"},        {9, u"$0009"},          {736, u"$02E0"}, {54017, u"$D301"},
        {65535, u"$FFFF"},    {65536, u"$0000"},      {65536 + 736, u"$02E0"},
        {-1, u"$FFFF"},       {INT32_MIN, u"$0000"},  {0x7FFFABCD, u"$ABCD"},
    };
    for (const auto& c : cases) EXPECT_EQ(Labels::Hex(c.value), c.text) << c.value;
}

TEST(LabelsTest, ByAddressHoldsExactlyTheKnownPairs) {
    const auto& map = Labels::ByAddress();
    // Between them, the size, the pair-by-pair lookups and the set of 25 distinct names require
    // the map and Known to agree exactly.
    ASSERT_EQ(map.size(), 25u);
    std::set<std::u16string_view> names;
    for (const auto& pair : Labels::Known) {
        ASSERT_TRUE(map.contains(pair.Address)) << pair.Address;
        EXPECT_EQ(map.at(pair.Address), pair.Name);
        names.insert(pair.Name);
    }
    EXPECT_EQ(names.size(), 25u);
    EXPECT_EQ(Labels::Known.front().Name, u"RUNAD");
    EXPECT_EQ(Labels::Known.back().Name, u"ATRACT");
    EXPECT_EQ(Labels::Known.back().Address, 77);
}

TEST(LabelsTest, NameLookupComparesTheWholeValue) {
    const struct {
        std::int32_t address;
        const char16_t* name;
    } cases[] = {
        {736, u"RUNAD"},  {737, u""},     {738, u"INITAD"}, {739, u""},        {710, u"COLOR2"},
        {9, u"BOOT"},     {754, u"CH1"},  {764, u"CH"},     {40960, u"CARTA"}, {54017, u"PORTB"},
        {0, u""},         {65535, u""},   {65536 + 736, u""}, {-65536 + 736, u""},
    };
    // Lookup is by the whole value, not its low sixteen bits. 65536 + 736 and -65536 + 736 find
    // nothing even though their low bits equal RUNAD's 736, and a miss gives an empty string.
    for (const auto& c : cases) EXPECT_EQ(Labels::NameOf(c.address), c.name) << c.address;
}

// The map is built on the first lookup, whichever thread makes it.
TEST(LabelsTest, ConcurrentFirstLookupsSeeOneCompleteMap) {
    // Earlier tests in the same run may already have built the map, so the race on the first
    // lookup only happens when this test runs first. Any thread that sees a wrong size or a failed
    // lookup adds one.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            if (Labels::ByAddress().size() != 25 || Labels::NameOf(0xA000) != u"CARTA") ++wrong;
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(LabelsTest, HeaderLineIsFixed) {
    const std::u16string line = Labels::HeaderLine();
    // The line shows 65535 and $FFFF, the value of a header word, and places BINHEAD at unit 39 of
    // 46.
    EXPECT_EQ(line, u"  -: 65535       [$FFFF]               BINHEAD");
    EXPECT_EQ(line.size(), 46u);
    EXPECT_EQ(line.find(u"BINHEAD"), 39u);
    EXPECT_EQ(Labels::HeaderLine(), line);
}

TEST(LabelsTest, BlockLinesLineUpAndNeverCut) {
    const struct {
        std::int32_t number, start, end;
        Bytes data;
        const char16_t* note;
        const char16_t* line;
    } cases[] = {
        {1, 0x02E0, 0x02E1, {0x00, 0x20}, u"", u"  1:   736-737   [$02E0-$02E1]     (2) RUNAD -> 8192 [$2000]"},
        {2, 0x2000, 0x20FF, Bytes(256), u"", u"  2:  8192-8447  [$2000-$20FF]   (256) <- CODE/DATA"},
        {3, 0x0244, 0x0244, {0xFF}, u"", u"  3:   580-580   [$0244-$0244]     (1) COLDST = 255 [$FF] '11111111'"},
        {4, 0x4000, 0x5FFF, Bytes(8192), u"skrátený na 100 bajtov",
         u"  4: 16384-24575 [$4000-$5FFF]  (8192) BANK <- CODE/DATA skrátený na 100 bajtov"},
        {7, 0x0000, 0xFFFF, Bytes(65536), u"", u"  7:     0-65535 [$0000-$FFFF] (65536) <- CODE/DATA"},
        {1000, 0, 0, {0x00}, u"", u"1000:     0-0     [$0000-$0000]     (1) = 0 [$00] '00000000'"},
        {123456, 0x3000, 0x3002, Bytes(3), u"",
         u"123456: 12288-12290 [$3000-$3002]     (3) <- CODE/DATA"},
    };
    // Fields widen instead of cutting: numbers 1000 and 123456 push the rest of the line right,
    // and a full 0-65535 block fills the range and count fields. In the first case the two bytes
    // 0x00, 0x20 read little-endian give RUNAD -> 8192 [$2000].
    for (const auto& c : cases) {
        EXPECT_EQ(Labels::BlockLine(c.number, c.start, c.end, c.data, c.note), c.line) << Narrow(c.line);
    }
    // No note at all is the same as an empty one.
    EXPECT_EQ(Labels::BlockLine(2, 0x2000, 0x2002, Bytes(3)), u"  2:  8192-8194  [$2000-$2002]     (3) <- CODE/DATA");
}

TEST(LabelsTest, WidthsAreThoseOfTheTextsMade) {
    const struct {
        std::int32_t number;
        std::int32_t start;
        std::int32_t end;
        Bytes data;
    } lines[] = {
        {1, 0x2000, 0x2000, {0x00}},          {7, 0x2000, 0x2000, {0xFF}},         {42, 0x02C4, 0x02C4, {0x63}},
        {999, 0x2000, 0x2000, {}},            {1000, 0x02E0, 0x02E1, {0x00, 0x30}}, {12, 0x02E0, 0x02E1, {0x05}},
        {65536, 0x02E2, 0x02E3, {0xFF, 0xFF}}, {3, 0x0000, 0xFFFF, {0x01}},         {2147483647, 0xD301, 0xD310, {}},
        {5, 0x2000, 0x2009, {1, 2, 3}},
    };
    // Each predicted width must equal the length of the line made, including empty data, number
    // 2147483647 and a full 16-bit range.
    for (const auto& c : lines) {
        EXPECT_EQ(Labels::BlockLineWidth(c.number, c.start, c.end, c.data),
                  Labels::BlockLine(c.number, c.start, c.end, c.data).size())
            << c.number;
    }
    // Byte counts just below, at and above a 16-byte line, against line widths below, at and above
    // eight columns.
    for (const std::size_t bytes : {0u, 1u, 15u, 16u, 17u, 300u}) {
        for (const std::int32_t perLine : {1, 7, 8, 16, 33}) {
            EXPECT_EQ(Labels::HexDumpWidth(bytes, perLine),
                      Labels::HexDump(Bytes(bytes, 0x41), 0x2000, perLine).size())
                << bytes << " bytes, " << perLine << " a line";
        }
    }
}

TEST(LabelsTest, ValueNoteFollowsTheDeclaredLength) {
    const struct {
        std::int32_t start, end;
        Bytes data;
        const char16_t* note;
    } cases[] = {
        {0x0600, 0x0600, {0x05}, u"= 5 [$05] '00000101'"},
        {0x0600, 0x0600, {0x00}, u"= 0 [$00] '00000000'"},
        {0x0600, 0x0600, {0xA5}, u"= 165 [$A5] '10100101'"},
        {0x0600, 0x0600, {}, u"= 0 [$00] '00000000'"},       // byte missing from the file
        {0x0600, 0x0601, {0x00, 0x20}, u"-> 8192 [$2000]"},
        {0x0600, 0x0601, {0xFF, 0xFF}, u"-> 65535 [$FFFF]"},
        {0x0600, 0x0601, {0x34, 0x00}, u"-> 52 [$0034]"},   // second byte cut off, read as zero
        {0x0600, 0x0601, {0x34}, u"-> 52 [$0034]"},         // shorter data than declared
        {0x0600, 0x0602, {0x01, 0x02, 0x03}, u"<- CODE/DATA"},
        {0x0600, 0x0602, {0x01}, u"<- CODE/DATA"},
        {0x0000, 0xFFFF, {}, u"<- CODE/DATA"},
    };
    // The declared range picks the note, not the data length. One address gives decimal, hex and
    // binary of the byte, two give a little-endian address, and more give CODE/DATA. Missing bytes
    // read as zero, so {0x34} on a two-byte range gives $0034 = 52.
    for (const auto& c : cases) EXPECT_EQ(Labels::ValueNote(c.start, c.end, c.data), c.note) << Narrow(c.note);
}

TEST(LabelsTest, PrintableUsesTheLowSevenBits) {
    const struct {
        std::uint8_t value;
        char16_t expected;
    } cases[] = {
        {0x41, u'A'}, {0xC1, u'A'}, {0x20, u' '}, {0xA0, u' '}, {0x7E, u'~'}, {0xFE, u'~'},
        {0x00, u'.'}, {0x1F, u'.'}, {0x7F, u'.'}, {0x80, u'.'}, {0x9B, u'.'}, {0x9F, u'.'}, {0xFF, u'.'},
    };
    // The high bit is dropped first, so 0xC1 prints as 'A' and 0xA0 as a space. What remains must
    // lie in 0x20 to 0x7E: 0x80 becomes 0x00, 0x9B becomes 0x1B and 0xFF becomes 0x7F, so all
    // three print as '.'.
    for (const auto& c : cases) EXPECT_EQ(Labels::Printable(c.value), c.expected) << int{c.value};
}

TEST(LabelsTest, HexDumpOfSixteenPerLine) {
    Bytes nineteen;
    for (std::uint8_t b = 0x41; b <= 0x50; ++b) nineteen.push_back(b);
    nineteen.insert(nineteen.end(), {0x48, 0x49, 0xC1});
    // A full line is 7 address units, 16 columns of three units, one further space after the
    // eighth column, one separating space, 16 text units and CRLF: 7 + 48 + 1 + 1 + 16 + 2 = 75.
    EXPECT_EQ(Labels::HexDump(nineteen, 0x2000, 16),
              u"$2000: 41 42 43 44 45 46 47 48  49 4A 4B 4C 4D 4E 4F 50  ABCDEFGHIJKLMNOP\r\n"
              u"$2010: 48 49 C1                                          HIA\r\n");

    // No data makes no line at all.
    EXPECT_EQ(Labels::HexDump({}, 0x2000, 16), u"");

    const std::u16string full = Labels::HexDump(Bytes(16, 0x9B), 0x0600, 16);
    EXPECT_EQ(full.size(), 75u);
    EXPECT_EQ(full.substr(73), u"\r\n");

    const std::u16string seventeen = Labels::HexDump(Bytes(17, 0x30), 0x0600, 16);
    const std::u16string second = seventeen.substr(75);
    // A short line pads its empty columns, so its text still starts at unit 57: the one data
    // character sits at index 57, then CRLF.
    EXPECT_EQ(second.size(), 58u + 2u);
    EXPECT_EQ(second[57], u'0');  // column 58
    EXPECT_EQ(second.substr(0, 10), u"$0610: 30 ");

    // Eight bytes: the further space, eight empty columns and the separating space follow them.
    EXPECT_EQ(Labels::HexDump(Bytes{0x00, 0x7F, 0xFF, 0xA0, 0x61, 0x62, 0x63, 0x64}, 0x1234, 16),
              u"$1234: 00 7F FF A0 61 62 63 64" + std::u16string(1 + 1 + 24 + 1, u' ') + u"... abcd\r\n");
}

TEST(LabelsTest, HexDumpLineAddressesWrapAtSixteenBits) {
    const std::u16string dump = Labels::HexDump(Bytes(32, 0x11), 0xFFF8, 16);
    // Line addresses keep only sixteen bits, so the second line of a dump starting at $FFF8 is
    // $FFF8 + 16 = $0008.
    ASSERT_EQ(dump.size(), 150u);
    EXPECT_EQ(dump.substr(0, 7), u"$FFF8: ");
    EXPECT_EQ(dump.substr(75, 7), u"$0008: ");
}

TEST(LabelsTest, HexDumpWithOtherLineWidths) {
    // Below eight columns there is no column 7 and so no further space.
    EXPECT_EQ(Labels::HexDump(Bytes{0x41, 0x42, 0x43}, 0x10, 2), u"$0010: 41 42  AB\r\n$0012: 43     C\r\n");
    EXPECT_EQ(Labels::HexDump(Bytes{0x41}, 0, 1), u"$0000: 41  A\r\n");
    EXPECT_EQ(Labels::HexDump(Bytes(9, 0x2E), 0, 8),
              u"$0000: 2E 2E 2E 2E 2E 2E 2E 2E   ........\r\n$0008: 2E" + std::u16string(1 + 21 + 1 + 1, u' ') +
                  u".\r\n");
    // A width of zero columns is refused rather than making lines with no bytes.
    EXPECT_THROW(Labels::HexDump(Bytes{1}, 0, 0), std::invalid_argument);
}

TEST(LabelsTest, HexDumpRefusesALineNoTextCanHold) {
    // Three units a column: this width's line is longer than a 32-bit build can count.
    if constexpr (sizeof(std::size_t) > 4) GTEST_SKIP() << "a 64-bit build holds such a line";
    // At three units a column, 0x55555556 columns need 0x100000002 units, which is more than a
    // 32-bit size_t holds.
    EXPECT_THROW(Labels::HexDump(Bytes{0x41}, 0, 0x55555556), std::length_error);
    EXPECT_THROW(Labels::HexDump(Bytes{0x41}, 0, INT32_MAX), std::length_error);
    // A one-byte line at width 16: "41", then 47 spaces (the rest of its column, 15 empty columns
    // and the further space), then the separator.
    EXPECT_EQ(Labels::HexDump(Bytes{0x41}, 0, 16), u"$0000: 41" + std::u16string(47, u' ') + u" A\r\n");
}
