/*
 * Checks XexArchive::Build, which turns a file path and XEX bytes into a flat list of entries: an
 * info.txt report, then, once the file has a block, memory.bin, a blocks directory and one file
 * per block. Each entry carries a Name, an IsDirectory flag, a Size and a Content() producer that
 * hands back either kept or freshly built bytes. An optional third argument is a ceiling on the
 * report's size; a report over it throws ReportTooLarge, and the last tests check that the exact
 * count decides near the ceiling and that files far over it are refused without storing their
 * blocks.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Allocations.h"
#include "Bytes.h"
#include "Utf8.h"
#include "XexArchive.h"
#include "XexFile.h"
#include "XexReader.h"

using namespace bixol;

namespace {

using test::Bytes;

using test::AddBlock;
using test::AddFilledBlock;

// Lists entry names in order, so a whole listing is compared in one assertion.
std::vector<std::u16string> Names(const std::vector<XexArchiveEntry>& entries) {
    std::vector<std::u16string> names;
    for (const auto& entry : entries) names.push_back(entry.Name);
    return names;
}

Bytes Content(const XexArchiveEntry& entry) {
    const ByteArray bytes = entry.Content();
    return Bytes(bytes.begin(), bytes.end());
}

// Builds a printable failure label for a path: ASCII units are kept and every other unit becomes
// '?'.
std::string Narrow(std::u16string_view text) {
    std::string out;
    for (char16_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

}  // namespace

// None of these inputs yields a block: empty data, six 0xFF bytes that parse as header words only,
// a single byte, and a header with start 0x3000 above end 0x2FFF. The report still starts with the
// mark and its Size matches its bytes.
TEST(XexArchiveTest, FilesWithoutBlocksHoldOnlyTheReport) {
    const Bytes cases[] = {
        {},
        {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
        {0x00},
        {0xFF, 0xFF, 0x00, 0x30, 0xFF, 0x2F},
    };
    for (const auto& data : cases) {
        const auto entries = XexArchive::Build(u"C:\\x.xex", data);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].Name, u"info.txt");
        EXPECT_FALSE(entries[0].IsDirectory);
        const Bytes report = Content(entries[0]);
        EXPECT_EQ(entries[0].Size, static_cast<std::int64_t>(report.size()));
        ASSERT_GE(report.size(), 3u);
        EXPECT_EQ(Bytes(report.begin(), report.begin() + 3), (Bytes{0xEF, 0xBB, 0xBF}));
    }
}

TEST(XexArchiveTest, DeclaredBlockWithoutDataGetsAllEntries) {
    const Bytes data = {0xFF, 0xFF, 0x00, 0x20, 0xFF, 0x20};
    const auto entries = XexArchive::Build(u"a.xex", data);
    ASSERT_EQ(Names(entries),
              (std::vector<std::u16string>{u"info.txt", u"memory.bin", u"blocks", u"blocks\\001_2000-20FF.bin"}));
    EXPECT_EQ(entries[1].Size, 65536);
    EXPECT_FALSE(entries[1].IsDirectory);
    EXPECT_TRUE(entries[2].IsDirectory);
    EXPECT_EQ(entries[2].Size, 0);
    EXPECT_TRUE(entries[2].Content().empty());
    EXPECT_FALSE(entries[3].IsDirectory);
    EXPECT_EQ(entries[3].Size, 256);
    EXPECT_EQ(Content(entries[3]), Bytes(256, 0x00));
    EXPECT_EQ(Content(entries[1]), Bytes(65536, 0x00));
}

// The suffix follows the start address alone: 0x02E0 gives _RUNAD whatever the end, D301 gives
// _PORTB and 4000 gives _BANK, while 0x02DF-0x02E1, which only covers 0x02E0, gets none. A
// repeated range still gets its own number.
TEST(XexArchiveTest, BlockFileNames) {
    Bytes data = {0xFF, 0xFF};
    AddFilledBlock(data, 0x02E0, 0x02E1, 0x00);  // starts at a name
    AddFilledBlock(data, 0x2000, 0x20FF, 0x11);
    AddFilledBlock(data, 0x02E0, 0x02FF, 0x22);  // named whatever its length
    AddFilledBlock(data, 0x02DF, 0x02E1, 0x33);  // covers a name without starting at it
    AddFilledBlock(data, 0x02D0, 0x02E0, 0x44);  // ends at a name
    AddFilledBlock(data, 0xD301, 0xD301, 0x55);
    AddFilledBlock(data, 0x0000, 0xFFFF, 0x66);
    AddFilledBlock(data, 0x4000, 0x4000, 0x77);
    AddFilledBlock(data, 0xFFFE, 0xFFFF, 0x88);
    AddFilledBlock(data, 0x02E0, 0x02E1, 0x99);  // same range again, still a name of its own
    const auto entries = XexArchive::Build(u"a.xex", data);
    const std::vector<std::u16string> expected = {
        u"info.txt",
        u"memory.bin",
        u"blocks",
        u"blocks\\001_02E0-02E1_RUNAD.bin",
        u"blocks\\002_2000-20FF.bin",
        u"blocks\\003_02E0-02FF_RUNAD.bin",
        u"blocks\\004_02DF-02E1.bin",
        u"blocks\\005_02D0-02E0.bin",
        u"blocks\\006_D301-D301_PORTB.bin",
        u"blocks\\007_0000-FFFF.bin",
        u"blocks\\008_4000-4000_BANK.bin",
        u"blocks\\009_FFFE-FFFF.bin",
        u"blocks\\010_02E0-02E1_RUNAD.bin",
    };
    EXPECT_EQ(Names(entries), expected);
    // Sizes are declared lengths, End - Start + 1: for example 0x02D0-0x02E0 gives 17 and
    // 0x02E0-0x02FF gives 32.
    const std::int64_t sizes[] = {2, 256, 32, 3, 17, 1, 65536, 1, 2, 2};
    for (std::size_t i = 0; i < 10; ++i) {
        EXPECT_EQ(entries[3 + i].Size, sizes[i]) << i;
        EXPECT_EQ(static_cast<std::int64_t>(entries[3 + i].Content().size()), sizes[i]) << i;
    }
}

TEST(XexArchiveTest, BlockNumbersWidenPastThreeDigits) {
    Bytes data = {0xFF, 0xFF};
    // 1000 blocks plus info.txt, memory.bin and blocks give 1003 entries, so block n sits at index
    // 2 + n; the 1000th block is filled with 999 cast to a byte.
    for (int i = 0; i < 1000; ++i) AddFilledBlock(data, 0x2000, 0x20FF, static_cast<std::uint8_t>(i));
    const auto entries = XexArchive::Build(u"a.xex", data);
    ASSERT_EQ(entries.size(), 1003u);
    const struct {
        std::size_t number;
        const char16_t* name;
    } cases[] = {
        {1, u"blocks\\001_2000-20FF.bin"},  {9, u"blocks\\009_2000-20FF.bin"},   {10, u"blocks\\010_2000-20FF.bin"},
        {99, u"blocks\\099_2000-20FF.bin"}, {100, u"blocks\\100_2000-20FF.bin"}, {999, u"blocks\\999_2000-20FF.bin"},
        {1000, u"blocks\\1000_2000-20FF.bin"},
    };
    for (const auto& c : cases) EXPECT_EQ(entries[2 + c.number].Name, c.name) << c.number;
    // The last block wins in memory.
    EXPECT_EQ(Content(entries[1])[0x2000], static_cast<std::uint8_t>(999));
}

// The second block declares 0x2002-0x2005 but holds two bytes, so memory reads 11 11 at
// 0x2000-0x2001, 22 22 at 0x2002-0x2003 and zeros at 0x2004-0x2005. The report and block producers
// return the same storage on each call, while memory.bin builds a new image per call.
TEST(XexArchiveTest, ProducersShareOrRenewTheirBytes) {
    Bytes data = {0xFF, 0xFF};
    AddFilledBlock(data, 0x2000, 0x2003, 0x11);
    AddBlock(data, 0x2002, 0x2005, {0x22, 0x22});  // cut short: zeros overwrite
    auto entries = XexArchive::Build(u"a.xex", data);
    data.assign(data.size(), 0xEE);  // the producers hold their own bytes, not the input

    const ByteArray report1 = entries[0].Content();
    const ByteArray report2 = entries[0].Content();
    EXPECT_TRUE(report1.SharesStorageWith(report2));

    const ByteArray memory1 = entries[1].Content();
    const ByteArray memory2 = entries[1].Content();
    EXPECT_FALSE(memory1.SharesStorageWith(memory2));
    EXPECT_EQ(memory1, memory2);
    EXPECT_EQ(memory1.size(), 65536u);
    EXPECT_EQ(Bytes(memory1.begin() + 0x1FFF, memory1.begin() + 0x2007),
              (Bytes{0x00, 0x11, 0x11, 0x22, 0x22, 0x00, 0x00, 0x00}));

    const ByteArray block1 = entries[3].Content();
    EXPECT_TRUE(block1.SharesStorageWith(entries[3].Content()));
    EXPECT_EQ(Content(entries[4]), (Bytes{0x22, 0x22, 0x00, 0x00}));

    // The directory, like an entry not yet given a producer, hands out the one empty array.
    EXPECT_TRUE(entries[2].Content().SharesStorageWith(ByteArray::Empty()));
    EXPECT_TRUE(XexArchiveEntry{}.Content().SharesStorageWith(ByteArray::Empty()));

    // Entries outlive the list they were built in.
    const XexArchiveEntry kept = entries[3];
    entries.clear();
    // The copy still returns the very storage block1 came from, and block1 still reads four 0x11
    // bytes although the input was overwritten.
    EXPECT_TRUE(kept.Content().SharesStorageWith(block1));
    EXPECT_EQ(Bytes(block1.begin(), block1.end()), Bytes(4, 0x11));
}

TEST(XexArchiveTest, ReportIsTheEncodedDescription) {
    const Bytes data = {0xFF, 0xFF, 0x00, 0x30, 0x07, 0x30, 0xA9, 0x0F, 0x8D, 0xC6,
                        0x02, 0x4C, 0x05, 0x30, 0xE0, 0x02, 0xE1, 0x02, 0x00, 0x30};
    const auto entries = XexArchive::Build(u"D:\\atari\\game.xex", data);
    const ByteArray report = entries[0].Content();
    // The report is exactly the document encoding of XexReader::Describe for the same path and
    // bytes, so it starts with the mark and its lines end in CR LF.
    EXPECT_EQ(report, Utf8::EncodeDocument(XexReader::Describe(u"D:\\atari\\game.xex", data, true)));
    // Only the file name, not its directories, appears on the first line.
    const std::string start = "\xEF\xBB\xBFS\xC3\xBA" "bor:        game.xex\r\nVe\xC4\xBE" "kos\xC5\xA5:      20 bajtov\r\n";
    EXPECT_EQ(std::string(report.begin(), report.begin() + static_cast<std::ptrdiff_t>(start.size())), start);
    const std::string end = "$02E0: 00 30                                             .0\r\n";
    EXPECT_EQ(std::string(report.end() - static_cast<std::ptrdiff_t>(end.size()), report.end()), end);
}

// Line breaks inside the name follow the document rules: LS, NEL and PS become CR LF, a CR and an
// LF each break the line, the vertical tab stays, and lone surrogates become EF BF BD. Size tracks
// the encoded length in each case.
TEST(XexArchiveTest, LineBreaksAndLoneSurrogatesInTheFileName) {
    const struct {
        std::u16string path;
        std::string firstLines;  // the report's start, behind the mark
    } cases[] = {
        {u"C:\\a\u2028b.xex", "S\xC3\xBA" "bor:        a\r\nb.xex\r\n"},
        {u"C:\\a\u0085b.xex", "S\xC3\xBA" "bor:        a\r\nb.xex\r\n"},
        {u"C:\\a\u2029b.xex", "S\xC3\xBA" "bor:        a\r\nb.xex\r\n"},
        {u"C:\\a\rb\n.xex", "S\xC3\xBA" "bor:        a\r\nb\r\n.xex\r\n"},
        {u"C:\\a\vb.xex", "S\xC3\xBA" "bor:        a\vb.xex\r\n"},
        {u"C:\\a" + std::u16string(1, char16_t(0xD800)) + u"b.xex", "S\xC3\xBA" "bor:        a\xEF\xBF\xBD" "b.xex\r\n"},
        {u"C:\\" + std::u16string(1, char16_t(0xDC00)), "S\xC3\xBA" "bor:        \xEF\xBF\xBD\r\n"},
    };
    for (const auto& c : cases) {
        const auto entries = XexArchive::Build(c.path, Bytes{0xFF, 0xFF});
        const ByteArray report = entries[0].Content();
        // The report is compared after its three-byte mark, so it must be longer than the mark
        // plus the expected lines.
        ASSERT_GT(report.size(), 3 + c.firstLines.size());
        EXPECT_EQ(std::string(report.begin() + 3, report.begin() + 3 + static_cast<std::ptrdiff_t>(c.firstLines.size())),
                  c.firstLines)
            << Narrow(c.path);
        EXPECT_EQ(entries[0].Size, static_cast<std::int64_t>(report.size()));
    }
}

TEST(XexArchiveTest, ReportCeilingCountsExactlyNearIt) {
    // The ceilings tried at the report's size lie within the measure's range, so each
    // is decided by the exact count; a file name with line breaks and a lone surrogate
    // makes the encoding differ from the text's length.
    const std::u16string path = u"C:\\a\u2028b\r" + std::u16string(1, char16_t(0xD800)) + u"\u20AC.xex";
    Bytes data = {0xFF, 0xFF};
    // 300 blocks at 0x02E0 of one to three bytes (end 0x02E0 + i % 3), plus a cut block, make a
    // long report.
    for (int i = 0; i < 300; ++i) AddFilledBlock(data, 0x02E0, 0x02E0 + i % 3, static_cast<std::uint8_t>(i));
    AddBlock(data, 0x2000, 0x20FF, {0x01, 0x02});
    const auto entries = XexArchive::Build(path, data);
    const ByteArray report = entries[0].Content();
    const auto size = static_cast<std::uint64_t>(report.size());
    ASSERT_EQ(entries[0].Size, static_cast<std::int64_t>(size));
    // ReportSizeRange bounds the report text without building it, and the 3 added to each bound is
    // the mark; the two asserts keep both size - 1 and size strictly inside those bounds.
    const XexReportSize measure = XexReader::ReportSizeRange(path, data, true);
    ASSERT_LT(3 + measure.Lower, size - 1);
    ASSERT_GT(3 + measure.Upper, size);

    // A ceiling equal to the report's size is allowed and gives the same entries and contents as
    // no ceiling.
    const auto atCeiling = XexArchive::Build(path, data, size);
    ASSERT_EQ(Names(atCeiling), Names(entries));
    EXPECT_EQ(atCeiling[0].Size, entries[0].Size);
    EXPECT_EQ(atCeiling[0].Content(), report);
    EXPECT_EQ(atCeiling.back().Content(), entries.back().Content());

    EXPECT_THROW(XexArchive::Build(path, data, size - 1), XexArchive::ReportTooLarge);
    EXPECT_THROW(XexArchive::Build(path, data, 100), XexArchive::ReportTooLarge);  // refused by the measure
    // With empty data the report is still more than the mark alone, so a ceiling of 3 throws.
    EXPECT_THROW(XexArchive::Build(path, {}, 3), XexArchive::ReportTooLarge);
}

TEST(XexArchiveTest, FileFarOverTheCeilingIsRefusedBeforeItsBlocksAreStored) {
    if (!test::AllocationsCounted()) GTEST_SKIP() << "allocation counting is off under the sanitizers";
    // 20,000 one-byte blocks: about 4 MB of report, and about 1.6 MB of parsed blocks
    // and entries were it built. Refused by the measure, it holds no more than a walk.
    Bytes data = {0xFF, 0xFF};
    for (int i = 0; i < 20000; ++i) AddFilledBlock(data, 0x2000, 0x2000, 0xA9);
    const std::uint64_t size = XexArchive::Build(u"C:\\big.xex", data)[0].Content().size();

    // Each ceiling lies below the real size; SCOPED_TRACE names the failing ceiling, and a new
    // meter per pass measures only that one Build.
    for (const std::uint64_t ceiling : {std::uint64_t{3}, size / 2, size - 2048}) {
        SCOPED_TRACE(ceiling);
        const test::AllocationMeter meter;
        EXPECT_THROW(XexArchive::Build(u"C:\\big.xex", data, ceiling), XexArchive::ReportTooLarge);
        EXPECT_LT(meter.PeakBytes(), 4096u);
    }
}
