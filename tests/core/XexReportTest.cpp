/*
 * Checks the Slovak text report built by XexReader::Describe, whose every line ends in CR LF. The
 * report runs from a file-name line and summary, through a listing with one line per reader event
 * and a 16 by 16 map of 256-byte pages, to an optional hex dump per block. Helpers split the text
 * into lines and find sections by their heading lines, so each test compares only its own part.
 * Besides one fully worked file, the tests cover path handling, summary states and faults, and the
 * map against an address-by-address count over random blocks. They also cover the dump's
 * one-mebibyte limit and ReportSizeRange's bounds on the encoded size.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "Bytes.h"
#include "TextBuilder.h"
#include "Utf8.h"
#include "XexFile.h"
#include "XexReader.h"

using namespace bixol;

namespace {

using test::Bytes;

using test::AddBlock;
using test::AddFilledBlock;

void AddHeader(Bytes& file) { file.insert(file.end(), {0xFF, 0xFF}); }

// Lines without their CR LF; fails the test when a line lacks it.
std::vector<std::u16string> Lines(const std::u16string& text) {
    std::vector<std::u16string> lines;
    std::size_t at = 0;
    // An empty text yields no lines; a final piece without CR LF is reported and dropped.
    while (at < text.size()) {
        const std::size_t end = text.find(u"\r\n", at);
        if (end == std::u16string::npos) {
            ADD_FAILURE() << "text does not end with CR LF";
            break;
        }
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

bool Contains(const std::vector<std::u16string>& lines, std::u16string_view line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Returns lines.size() when the line is absent, so a caller must bound-check before indexing with
// it.
std::size_t IndexOf(const std::vector<std::u16string>& lines, std::u16string_view line) {
    return static_cast<std::size_t>(std::find(lines.begin(), lines.end(), line) - lines.begin());
}

// Widens unit by unit, so it is meant only for ASCII input such as std::to_string output.
std::u16string Wide(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// For gtest messages only: every UTF-16 unit outside ASCII becomes '?'.
std::string Narrow(std::u16string_view text) {
    std::string out;
    for (char16_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

// The 16 characters of marks in row r of the memory map.
std::u16string MapRow(const std::vector<std::u16string>& lines, int row) {
    // The heading is indented seven spaces to sit over the marks, and the sixteen rows $0000 to
    // $F000 follow it in order.
    const std::size_t heading = IndexOf(lines, u"       0123456789ABCDEF");
    const std::u16string& line = lines.at(heading + 1 + static_cast<std::size_t>(row));
    // Drops the seven-character prefix such as "$3000: ".
    return line.substr(7);
}

}  // namespace

TEST(XexReportTest, WorkedExampleComesOutExactly) {
    // A header, an eight-byte code block at $3000-$3007 with its start word at 2, and a block at
    // $02E0-$02E1 holding $00 $30 at 14, so RUNAD is $3000 and the file is 20 bytes.
    const Bytes file = {0xFF, 0xFF, 0x00, 0x30, 0x07, 0x30, 0xA9, 0x0F, 0x8D, 0xC6,
                        0x02, 0x4C, 0x05, 0x30, 0xE0, 0x02, 0xE1, 0x02, 0x00, 0x30};
    // Listing lines give a block's @ as its start word, while dump headings give its data, 4 bytes
    // later: 2 and 6, 14 and 18. Memory spans the lowest start to the highest end; pages $02 and
    // $30 are only partly used, hence two '+' marks. The character column drops bit 7: $A9 shows
    // as ')', $C6 as 'F', $8D as '.'.
    const std::u16string expected =
        u"Súbor:        game.xex\r\n"
        u"Veľkosť:      20 bajtov\r\n"
        u"Stav:         platný binárny súbor Atari\r\n"
        u"Bloky:        2 (hlavičky $FFFF: 1)\r\n"
        u"Bajty dát:    10\r\n"
        u"Pamäť:        $02E0-$3007\r\n"
        u"RUNAD:        $3000\r\n"
        u"INITAD:       (žiadne)\r\n"
        u"\r\n"
        u"Bloky (výpis bixol, @ = pozícia v súbore):\r\n"
        u"  -: 65535       [$FFFF]               BINHEAD\r\n"
        u"  1: 12288-12295 [$3000-$3007]     (8) <- CODE/DATA  @2\r\n"
        u"  2:   736-737   [$02E0-$02E1]     (2) RUNAD -> 12288 [$3000]  @14\r\n"
        u"\r\n"
        u"Mapa pamäte (znak = stránka 256 bajtov; # plná, + čiastočná, . voľná):\r\n"
        u"       0123456789ABCDEF\r\n"
        u"$0000: ..+.............\r\n"
        u"$1000: ................\r\n"
        u"$2000: ................\r\n"
        u"$3000: +...............\r\n"
        u"$4000: ................\r\n"
        u"$5000: ................\r\n"
        u"$6000: ................\r\n"
        u"$7000: ................\r\n"
        u"$8000: ................\r\n"
        u"$9000: ................\r\n"
        u"$A000: ................\r\n"
        u"$B000: ................\r\n"
        u"$C000: ................\r\n"
        u"$D000: ................\r\n"
        u"$E000: ................\r\n"
        u"$F000: ................\r\n"
        u"\r\n"
        u"Blok 1: $3000-$3007 (8 bajtov), pozícia v súbore 6\r\n"
        u"$3000: A9 0F 8D C6 02 4C 05 30                           )..F.L.0\r\n"
        u"\r\n"
        u"Blok 2: $02E0-$02E1 (2 bajtov) RUNAD, pozícia v súbore 18\r\n"
        u"$02E0: 00 30                                             .0\r\n";
    EXPECT_EQ(XexReader::Describe(u"D:\\atari\\game.xex", file, true), expected);

    // The overload that reuses a parse gives the same text.
    const XexFile parsed = XexFile::Parse(file);
    EXPECT_EQ(XexReader::Describe(u"D:\\atari\\game.xex", file, parsed, true), expected);

    // Without the dump the report ends with the map's last row.
    const std::u16string withoutDump = XexReader::Describe(u"D:\\atari\\game.xex", file, false);
    // 25 is the last map row with its CR LF: six units for "$F000:", a space, sixteen marks and
    // two line-end units.
    EXPECT_EQ(withoutDump, expected.substr(0, expected.find(u"$F000: ................\r\n") + 25));
}

TEST(XexReportTest, FileNameIsTheLastPathComponent) {
    const struct {
        const char16_t* path;
        const char16_t* line;
    } cases[] = {
        {u"D:\\atari\\game.xex", u"Súbor:        game.xex"},
        {u"game.xex", u"Súbor:        game.xex"},
        {u"/home/user/demo.xex", u"Súbor:        demo.xex"},
        {u"C:\\dir/mixed\\last.obx", u"Súbor:        last.obx"},
        {u"C:game.xex", u"Súbor:        game.xex"},
        {u"\\\\server\\share\\Hra č.1.xex", u"Súbor:        Hra č.1.xex"},
        {u"D:\\atari\\", u"Súbor:        "},
        {u"", u"Súbor:        "},
    };
    // Both backslash and slash split components, a drive colon ends the prefix as in C:game.xex,
    // and a trailing separator or empty path leaves the name empty. No data is passed since only
    // the first line is checked.
    for (const auto& c : cases) EXPECT_EQ(Lines(XexReader::Describe(c.path, {}, false)).at(0), c.line)
        << Narrow(c.path);
}

TEST(XexReportTest, SummaryStatesAndFaults) {
    Bytes onlyHeaders = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    Bytes noHeader;
    AddFilledBlock(noHeader, 0x2000, 0x2001);
    Bytes cut = {0xFF, 0xFF};
    // $2000-$2013 declares 20 bytes but only three follow.
    AddBlock(cut, 0x2000, 0x2013, {0xA9, 0x01, 0x60});
    Bytes invalid = {0xFF, 0xFF};
    // An end one below the start makes the range invalid.
    AddBlock(invalid, 0x3000, 0x2FFF, {});
    Bytes oddByte = {0xFF, 0xFF, 0x00, 0x20, 0x05};
    Bytes inits = {0xFF, 0xFF};
    // The INITAD report lists a value per write. Two full writes of $2000 come first. The third
    // writes only $40 into $02E3, which combines with the $00 left at $02E2 to give $4000.
    AddBlock(inits, 0x02E2, 0x02E3, {0x00, 0x20});
    AddBlock(inits, 0x02E2, 0x02E3, {0x00, 0x20});
    AddBlock(inits, 0x02E3, 0x02E3, {0x40});

    // Data bytes count declared lengths, so the cut block shows 20 in a file of 2 + 4 + 3 = 9
    // bytes. The memory line appears only when some block exists. Header words alone do not make a
    // valid file; the INITAD file is 2 + 6 + 6 + 5 = 19 bytes.
    const struct {
        const char* name;
        Bytes data;
        std::vector<std::u16string> summary;  // the lines from "Veľkosť:" to "INITAD:"
    } cases[] = {
        {"empty",
         {},
         {u"Veľkosť:      0 bajtov", u"Stav:         nie je XEX súbor", u"Bloky:        0 (hlavičky $FFFF: 0)",
          u"Bajty dát:    0", u"RUNAD:        (nenastavené)", u"INITAD:       (žiadne)"}},
        {"only header words",
         onlyHeaders,
         {u"Veľkosť:      6 bajtov", u"Stav:         nie je XEX súbor", u"Bloky:        0 (hlavičky $FFFF: 3)",
          u"Bajty dát:    0", u"RUNAD:        (nenastavené)", u"INITAD:       (žiadne)"}},
        {"no header word",
         noHeader,
         {u"Veľkosť:      6 bajtov", u"Stav:         POŠKODENÝ / neštandardný",
          u"              - Chýba hlavička $FFFF", u"Bloky:        1 (hlavičky $FFFF: 0)", u"Bajty dát:    2",
          u"Pamäť:        $2000-$2001", u"RUNAD:        (nenastavené)", u"INITAD:       (žiadne)"}},
        {"cut block",
         cut,
         {u"Veľkosť:      9 bajtov", u"Stav:         POŠKODENÝ / neštandardný",
          u"              - Blok 1 je skrátený: 3 z 20 bajtov", u"Bloky:        1 (hlavičky $FFFF: 1)",
          u"Bajty dát:    20", u"Pamäť:        $2000-$2013", u"RUNAD:        (nenastavené)",
          u"INITAD:       (žiadne)"}},
        {"invalid range",
         invalid,
         {u"Veľkosť:      6 bajtov", u"Stav:         nie je XEX súbor",
          u"              - Neplatné adresy 12288-12287 na pozícii 2", u"Bloky:        0 (hlavičky $FFFF: 1)",
          u"Bajty dát:    0", u"RUNAD:        (nenastavené)", u"INITAD:       (žiadne)"}},
        {"odd byte after a start word",
         oddByte,
         {u"Veľkosť:      5 bajtov", u"Stav:         nie je XEX súbor",
          u"              - Neúplná adresa na pozícii 2",
          u"              - Nadbytočné adresy na konci súboru (pozícia 2)", u"Bloky:        0 (hlavičky $FFFF: 1)",
          u"Bajty dát:    0", u"RUNAD:        (nenastavené)", u"INITAD:       (žiadne)"}},
        {"repeated INITAD values",
         inits,
         {u"Veľkosť:      19 bajtov", u"Stav:         platný binárny súbor Atari",
          u"Bloky:        3 (hlavičky $FFFF: 1)", u"Bajty dát:    5", u"Pamäť:        $02E2-$02E3",
          u"RUNAD:        (nenastavené)", u"INITAD:       $2000, $2000, $4000"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto lines = Lines(XexReader::Describe(u"x.xex", c.data, true));
        // lines[0] is the file name, followed by the summary, a blank line and the listing
        // heading, hence the + 3.
        ASSERT_GE(lines.size(), c.summary.size() + 3);
        const std::vector<std::u16string> summary(lines.begin() + 1, lines.begin() + 1 + c.summary.size());
        EXPECT_EQ(summary, c.summary);
        EXPECT_EQ(lines[1 + c.summary.size()], u"");
        EXPECT_EQ(lines[2 + c.summary.size()], u"Bloky (výpis bixol, @ = pozícia v súbore):");
    }
}

TEST(XexReportTest, ListingHasOneLinePerReaderEvent) {
    Bytes cut = {0xFF, 0xFF};
    AddBlock(cut, 0x2000, 0x2013, {0xA9, 0x01, 0x60});
    Bytes invalid = {0xFF, 0xFF};
    AddFilledBlock(invalid, 0x0244, 0x0244, 0x80);
    // The four bytes after the invalid range, $FF $FF among them, are never read, so no header
    // line follows the fault.
    AddBlock(invalid, 0x3000, 0x2FFF, {0x11, 0x22, 0xFF, 0xFF});
    Bytes oddByte = {0xFF, 0xFF, 0x00, 0x20, 0x05};
    // Two header words, then a start word with nothing after it.
    Bytes lone = {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x20};
    Bytes single = {0x07};
    // No leading header. Block numbers count only blocks, so headers show '-' and the blocks stay
    // 1 and 2. The second block's @8 is 4 + 2 for the first block plus 2 for a header.
    Bytes headersBetween;
    AddFilledBlock(headersBetween, 0x02E0, 0x02E1, 0x00);
    AddHeader(headersBetween);
    AddFilledBlock(headersBetween, 0x0600, 0x0600, 0x05);
    AddHeader(headersBetween);

    // Block lines show right-aligned decimal and hex ranges, the declared length and a note. A
    // named address gets its value in decimal, hex and binary, RUNAD its target, and an unnamed
    // one just the value. Fault lines are not indented.
    const struct {
        const char* name;
        Bytes data;
        std::vector<std::u16string> listing;
    } cases[] = {
        {"empty", {}, {}},
        {"cut block",
         cut,
         {u"  -: 65535       [$FFFF]               BINHEAD",
          u"  1:  8192-8211  [$2000-$2013]    (20) <- CODE/DATA skrátený na 3 bajtov  @2"}},
        {"invalid range stops the walk",
         invalid,
         {u"  -: 65535       [$FFFF]               BINHEAD",
          u"  1:   580-580   [$0244-$0244]     (1) COLDST = 128 [$80] '10000000'  @2",
          u"-: 12288-12287 [$3000-$2FFF] neplatné adresy, zvyšok súboru sa ignoruje"}},
        {"odd byte after a start word",
         oddByte,
         {u"  -: 65535       [$FFFF]               BINHEAD", u"Neúplná adresa na konci súboru",
          u"Nadbytočné adresy na konci súboru"}},
        {"start word alone at the end",
         lone,
         {u"  -: 65535       [$FFFF]               BINHEAD", u"  -: 65535       [$FFFF]               BINHEAD",
          u"Nadbytočné adresy na konci súboru"}},
        {"single odd byte", single, {u"Neúplná adresa na konci súboru"}},
        {"header words between and after blocks",
         headersBetween,
         {u"  1:   736-737   [$02E0-$02E1]     (2) RUNAD -> 0 [$0000]  @0",
          u"  -: 65535       [$FFFF]               BINHEAD",
          u"  2:  1536-1536  [$0600-$0600]     (1) = 5 [$05] '00000101'  @8",
          u"  -: 65535       [$FFFF]               BINHEAD"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto lines = Lines(XexReader::Describe(u"x.xex", c.data, false));
        const std::size_t first = IndexOf(lines, u"Bloky (výpis bixol, @ = pozícia v súbore):") + 1;
        // The listing must be followed by a blank line and the map heading.
        ASSERT_LE(first + c.listing.size() + 1, lines.size());
        const std::vector<std::u16string> listing(lines.begin() + static_cast<std::ptrdiff_t>(first),
                                                  lines.begin() + static_cast<std::ptrdiff_t>(first + c.listing.size()));
        EXPECT_EQ(listing, c.listing);
        EXPECT_EQ(lines[first + c.listing.size()], u"");
        EXPECT_EQ(lines[first + c.listing.size() + 1],
                  u"Mapa pamäte (znak = stránka 256 bajtov; # plná, + čiastočná, . voľná):");
    }
}

TEST(XexReportTest, MemoryMapMarksPages) {
    const auto build = [](std::initializer_list<std::pair<std::int32_t, std::int32_t>> ranges) {
        Bytes file = {0xFF, 0xFF};
        for (const auto& [start, end] : ranges) AddFilledBlock(file, start, end);
        return file;
    };
    // $2000-$20C1 covers 194 addresses, leaving 62 of page $20 free, a gap smaller than the
    // 64-address steps the random test aims at. The page must still show '+', whether one block or
    // two abutting ones cover it. $40FF-$4300 touches one address each of $40 and $43 and all of
    // $41 and $42, giving +##+.
    const struct {
        const char* name;
        Bytes data;
        int row;
        const char16_t* marks;
    } cases[] = {
        {"two halves fill a page", build({{0x2000, 0x207F}, {0x2080, 0x20FF}}), 2, u"#..............."},
        {"overlapping blocks fill a page", build({{0x2000, 0x20C0}, {0x2040, 0x20FF}}), 2, u"#..............."},
        {"the same half twice", build({{0x2100, 0x217F}, {0x2100, 0x217F}}), 2, u".+.............."},
        {"one byte", build({{0x2FFF, 0x2FFF}}), 2, u"...............+"},
        {"a page but its last 62 bytes", build({{0x2000, 0x20C1}}), 2, u"+..............."},
        {"a page but 62 bytes, ended by a short block", build({{0x2000, 0x20BF}, {0x20C0, 0x20C1}}), 2,
         u"+..............."},
        {"a page but its first 62 bytes", build({{0x203E, 0x20FF}}), 2, u"+..............."},
        {"a page but 62 bytes, begun by a short block", build({{0x203E, 0x203F}, {0x2040, 0x20FF}}), 2,
         u"+..............."},
        {"top page", build({{0xFF00, 0xFFFF}}), 15, u"...............#"},
        {"across pages", build({{0x40FF, 0x4300}}), 4, u"+##+............"},
        {"whole memory", build({{0x0000, 0xFFFF}}), 9, u"################"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto lines = Lines(XexReader::Describe(u"x.xex", c.data, false));
        EXPECT_EQ(MapRow(lines, c.row), c.marks);
    }

    // A block cut short counts its whole declared range.
    Bytes cut = {0xFF, 0xFF};
    AddBlock(cut, 0x5000, 0x50FF, {0x01});
    EXPECT_EQ(MapRow(Lines(XexReader::Describe(u"x.xex", cut, false)), 5), u"#...............");

    // Without blocks every mark is free and the map is the last thing written.
    const auto empty = Lines(XexReader::Describe(u"x.xex", {}, true));
    for (int row = 0; row < 16; ++row) EXPECT_EQ(MapRow(empty, row), u"................");
    EXPECT_EQ(empty.back(), u"$F000: ................");
}

TEST(XexReportTest, MemoryMapAgreesWithAnAddressByAddressCount) {
    // Blocks anywhere, their ends often at or beside a 64-address or page boundary,
    // overlapping or not; the map must match a count made address by address.
    std::mt19937 random(2024);
    const auto pick = [&random](std::int32_t low, std::int32_t high) {
        return std::uniform_int_distribution<std::int32_t>(low, high)(random);
    };
    // Two in three addresses land one below, on, or one above a multiple of 64 or 256, clamped to
    // 0..$FFFF, where errors in filling pages would show.
    const auto address = [&pick] {
        const std::int32_t anywhere = pick(0, 0xFFFF);
        const std::int32_t boundary = anywhere & (pick(0, 1) == 0 ? ~0x3F : ~0xFF);
        return pick(0, 2) == 0 ? anywhere : std::clamp(boundary + pick(-1, 1), 0, 0xFFFF);
    };
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        XexFile file;
        // One flag per address, set straight from each segment's inclusive range to serve as the
        // reference.
        std::vector<bool> covered(XexFile::MemorySize);
        for (std::int32_t b = pick(1, 6); b > 0; --b) {
            std::int32_t start = address();
            // One in three blocks ends at most 300 addresses after its start; the rest end at
            // another picked address, swapped when lower.
            std::int32_t end = pick(0, 2) == 0 ? std::min(start + pick(0, 300), 0xFFFF) : address();
            if (end < start) std::swap(start, end);
            // Segments are added to the XexFile directly, without parsing, so overlaps and any
            // order reach the map.
            auto& segment = file.Segments.emplace_back();
            segment.Start = start;
            segment.End = end;
            for (std::int32_t a = start; a <= end; ++a) covered[static_cast<std::size_t>(a)] = true;
        }
        TextBuilder text;
        // AppendMemoryMap writes just the map with its heading, which MapRow locates.
        XexReader::AppendMemoryMap(text, file);
        const auto lines = Lines(text.Take());
        for (int row = 0; row < 16; ++row) {
            std::u16string marks;
            for (int page = row * 16; page < row * 16 + 16; ++page) {
                const auto first = covered.begin() + page * 256;
                const auto count = std::count(first, first + 256, true);
                marks += count == 256 ? u'#' : count > 0 ? u'+' : u'.';
            }
            ASSERT_EQ(MapRow(lines, row), marks) << "row " << row;
        }
    }
}

TEST(XexReportTest, HexDumpOfEachBlock) {
    Bytes file = {0xFF, 0xFF};
    AddBlock(file, 0x2000, 0x2013, {0x41, 0x42, 0x43});  // cut: 17 zero bytes follow in the dump
    const auto lines = Lines(XexReader::Describe(u"x.xex", file, true));
    const std::size_t heading = IndexOf(lines, u"Blok 1: $2000-$2013 (20 bajtov), pozícia v súbore 6");
    ASSERT_LT(heading, lines.size());
    EXPECT_EQ(lines[heading - 1], u"");
    // The dump is the report's last section: the heading, then two lines for the 20 declared
    // bytes.
    ASSERT_EQ(lines.size(), heading + 3);
    // Sixteen bytes a line in two groups of eight, addressed from the block's start, then the
    // characters.
    EXPECT_EQ(lines[heading + 1], u"$2000: 41 42 43 00 00 00 00 00  00 00 00 00 00 00 00 00  ABC.............");
    EXPECT_EQ(lines[heading + 2], u"$2010: 00 00 00 00                                       ....");

    // Two header words before the block put its data at 2 + 2 + 4 = 8.
    Bytes named = {0xFF, 0xFF, 0xFF, 0xFF};
    AddFilledBlock(named, 0xD301, 0xD301, 0xFE);
    const auto namedLines = Lines(XexReader::Describe(u"x.xex", named, true));
    EXPECT_TRUE(Contains(namedLines, u"Blok 1: $D301-$D301 (1 bajtov) PORTB, pozícia v súbore 8"));
    // One byte leaves seven missing in the first group and eight in the second, three units each.
    // There is one more for the group gap and two before the characters. $FE loses bit 7 and shows
    // as '~'.
    EXPECT_EQ(namedLines.back(), u"$D301: FE" + std::u16string(1 + 7 * 3 + 1 + 8 * 3 + 1, u' ') + u"~");
}

TEST(XexReportTest, HexDumpStopsAtOneMebibyte) {
    // 16 full blocks are exactly 1,048,576 bytes; a small block in front moves the
    // limit into the last of them.
    const struct {
        const char* name;
        std::int32_t leadingBytes;  // 0: no leading block
        std::size_t dumpedLinesOfLastFull;
        std::u16string lastDumpLine;
    } cases[] = {
        {"limit at a block's end", 0, 4096, u"$FFF0: 07 07 07 07 07 07 07 07  07 07 07 07 07 07 07 07  ................"},
        {"limit inside a block", 8, 4096,
         u"$FFF0: 07 07 07 07 07 07 07 07" + std::u16string(1 + 1 + 24 + 1, u' ') + u"........"},
        {"limit one byte into a block", 65535, 1,
         u"$0000: 07" + std::u16string(1 + 21 + 1 + 24 + 1, u' ') + u"."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = {0xFF, 0xFF};
        if (c.leadingBytes > 0) AddFilledBlock(file, 0x0000, c.leadingBytes - 1, 0x01);
        for (int i = 0; i < 16; ++i) AddFilledBlock(file, 0x0000, 0xFFFF, 0x07);
        AddFilledBlock(file, 0x02E0, 0x02E1, 0x00);
        AddFilledBlock(file, 0x3000, 0x3000, 0x00);
        const auto lines = Lines(XexReader::Describe(u"x.xex", file, true));
        const std::int32_t lastFull = c.leadingBytes > 0 ? 17 : 16;
        const std::u16string lastFullHeading = u"Blok " + Wide(std::to_string(lastFull)) + u": $0000-$FFFF";
        std::size_t heading = 0;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].starts_with(lastFullHeading)) heading = i;
        }
        ASSERT_GT(heading, 0u);
        // The line this many places after the heading is the last one dumped for that block.
        EXPECT_EQ(lines[heading + c.dumpedLinesOfLastFull], c.lastDumpLine);
        const std::vector<std::u16string> rest(
            lines.begin() + static_cast<std::ptrdiff_t>(heading + c.dumpedLinesOfLastFull + 1), lines.end());
        // Position of the RUNAD block's start word: 2 for the header, 4 + leadingBytes for an
        // optional leading block, and 4 + 65536 per full block. Its data is 4 later, and the $3000
        // block's data 6 past that.
        const std::int64_t runadOffset = 2 + (c.leadingBytes > 0 ? 4 + c.leadingBytes : 0) + 16 * (4 + 65536);
        // Blocks past the limit keep their heading but get a limit note instead of dump lines. The
        // block where the limit falls ends without a note.
        const std::vector<std::u16string> expected = {
            u"",
            u"Blok " + Wide(std::to_string(lastFull + 1)) + u": $02E0-$02E1 (2 bajtov) RUNAD, pozícia v súbore " +
                Wide(std::to_string(runadOffset + 4)),
            u"(dosiahnutý limit hex výpisu)",
            u"",
            u"Blok " + Wide(std::to_string(lastFull + 2)) + u": $3000-$3000 (1 bajtov), pozícia v súbore " +
                Wide(std::to_string(runadOffset + 10)),
            u"(dosiahnutý limit hex výpisu)",
        };
        EXPECT_EQ(rest, expected);
    }
}

TEST(XexReportTest, SizeRangeHoldsTheReportAndIsNarrow) {
    // Each file makes some line as wide or as narrow as it gets: named one-byte blocks
    // with the widest and narrowest value notes, four-digit block numbers, INITAD
    // values, a cut last block at a name, every damaged ending, the dump's limit at a
    // block's end and inside one, file names of 3-byte units. What grows with the file
    // is counted exactly, so thousands of blocks would push a miscount of one byte a
    // block out of the range.
    Bytes named = {0xFF, 0xFF};
    // 1200 values at $02C4 run through every byte value, giving the widest and narrowest value
    // notes.
    for (int i = 0; i < 1200; ++i) AddFilledBlock(named, 0x02C4, 0x02C4, static_cast<std::uint8_t>(i));
    for (int i = 0; i < 30; ++i) AddFilledBlock(named, 0x02E2, 0x02E3, 0xFF);
    for (int i = 0; i < 1200; ++i) {
        AddBlock(named, 0x02E0, 0x02E1, {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i * 7)});
    }
    // A last block from $02E0 to $FFFF with a single byte present, cut short at a named address.
    AddBlock(named, 0x02E0, 0xFFFF, {0x00});
    Bytes invalid = {0xFF, 0xFF};
    AddFilledBlock(invalid, 0x02E0, 0x02E1, 0x00);
    // Raw words $3000 then $2FFF after the RUNAD block form an invalid range.
    invalid.insert(invalid.end(), {0x00, 0x30, 0xFF, 0x2F});
    Bytes oddByte = {0x00, 0x30, 0x00, 0x30, 0xEA, 0x00, 0x30, 0x00};  // no header; incomplete and trailing
    Bytes pastLimit = {0xFF, 0xFF};
    // 17 full blocks pass the 1 MiB limit, so each of the 3000 one-byte blocks after them gets
    // only a heading and a limit note.
    for (int i = 0; i < 17; ++i) AddFilledBlock(pastLimit, 0x0000, 0xFFFF, 0x41);
    for (int i = 0; i < 3000; ++i) AddFilledBlock(pastLimit, 0x02E0, 0x02E0, 0xFF);
    // A half block in front moves the limit into the middle of a full one.
    Bytes limitInside = {0xFF, 0xFF};
    AddFilledBlock(limitInside, 0x8000, 0xFFFF, 0x42);
    // Reuses pastLimit's blocks without its header word.
    limitInside.insert(limitInside.end(), pastLimit.begin() + 2, pastLimit.end());
    Bytes smallBlocks = {0xFF, 0xFF};
    // 5000 eight-byte blocks over 100 places give four-digit block numbers and many short dump
    // lines.
    for (int i = 0; i < 5000; ++i) AddFilledBlock(smallBlocks, 0x3000 + 8 * (i % 100), 0x3007 + 8 * (i % 100), 0x11);
    // 1000 header words and nothing else.
    Bytes headers(2000, 0xFF);

    // Each of the 200 euro signs takes 3 UTF-8 bytes. A line separator, a CR and a lone high
    // surrogate also reach the file-name line.
    const std::u16string widePath = u"C:\\" + std::u16string(200, u'\u20AC') + u"\u2028\r" + char16_t(0xD800) + u".xex";
    const struct {
        const char* name;
        Bytes data;
    } cases[] = {
        {"empty", {}},           {"header words only", headers}, {"named one-byte blocks", named},
        {"invalid range", invalid}, {"odd byte", oddByte},       {"past the dump limit", pastLimit},
        {"dump limit inside a block", limitInside}, {"small blocks", smallBlocks},
    };
    for (const auto& c : cases) {
        // Each file is described with a short path and the wide one, with and without the dump: 32
        // reports in all.
        for (const std::u16string& path : {std::u16string(u"x.xex"), widePath}) {
            for (bool hexDump : {true, false}) {
                SCOPED_TRACE(testing::Message() << c.name << (hexDump ? ", dump" : ", no dump") << ", path "
                                                << path.size());
                const std::u16string text = XexReader::Describe(path, c.data, hexDump);
                const std::uint64_t bytes = Utf8::EncodeDocument(text).size() - 3;
                const XexReportSize size = XexReader::ReportSizeRange(path, c.data, hexDump);
                EXPECT_LE(size.Lower, bytes);
                EXPECT_GE(size.Upper, bytes);
                // Upper must also cover the report's length in UTF-16 units.
                EXPECT_GE(size.Upper, text.size());
                // Narrow enough that only a report within about a kilobyte of the archive's
                // ceiling is ever counted after the parse.
                EXPECT_LE(size.Upper - size.Lower, 1024 + 2 * path.size());
            }
        }
    }
}
