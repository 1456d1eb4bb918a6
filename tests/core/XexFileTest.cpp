/*
 * Tests XexFile::Parse, which walks XEX bytes into numbered segments with offsets, declared
 * ranges, data and bytes read, plus fault messages, a header count, the run address and the list
 * of init addresses. One parameterized table checks every parsed field and cross-checks DataBytes,
 * MinAddress and MaxAddress against the expected segments. Further tests cover DataBytes overflow,
 * the 64 KB memory image that later blocks overwrite, storage sharing and allocation counts, and
 * the six-byte LooksLikeXex check.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Allocations.h"
#include "Bytes.h"
#include "XexFile.h"

using namespace bixol;
using namespace bixol::test;

namespace {

// Offset is the position of the block's start-address word in the input; Data has the full
// declared length with missing bytes as zeros, while BytesRead counts only the bytes present.
struct SegmentExpect {
    std::int32_t Number;
    std::int64_t Offset;
    std::int32_t Start;
    std::int32_t End;
    Bytes Data;
    std::int32_t BytesRead;
};

// Defaults describe a file that parsed to nothing: no segments, faults, header or addresses, and
// not valid; each case sets only the fields that differ, by designated initializers.
struct ParseCase {
    const char* name;
    Bytes input = {};
    std::vector<SegmentExpect> segments = {};
    std::vector<std::u16string> faults = {};
    std::int32_t headerCount = 0;
    bool hasHeader = false;
    std::optional<std::int32_t> runAddress = {};
    std::vector<std::int32_t> initAddresses = {};
    bool valid = false;
};

// Non-empty inputs in the table that do not start with a header word list this fault first, before
// any fault from the walk.
const std::u16string MissingHeader = u"Chýba hlavička $FFFF";

// Addresses are little-endian words, and blocks writing 736-737 set the run address, last write
// winning: in TwoBlocksSettingRunad the second block writes 00 20 there, giving 0x2000 = 8192.
// Each block touching 738-739 appends one init address, with an uncovered byte kept from earlier:
// 34 12 then 56 at 739 give 0x1234 then 0x5634. Fault positions are byte offsets of the bad word,
// and parsing stops at an invalid range. In this table IsValid holds exactly when there is a
// header, at least one segment and no fault.
const ParseCase parseCases[] = {
    {.name = "Empty", .input = {}},
    {.name = "OddByteAlone",
     .input = {0x00},
     .faults = {MissingHeader, u"Neúplná adresa na pozícii 0"}},
    {.name = "HeaderAlone", .input = {0xFF, 0xFF}, .headerCount = 1, .hasHeader = true},
    {.name = "TwoBlocksSettingRunad",
     .input = {0xFF, 0xFF, 0x00, 0x20, 0x01, 0x20, 0xA9, 0x00, 0xE0, 0x02, 0xE1, 0x02, 0x00, 0x20},
     .segments = {{1, 2, 8192, 8193, {0xA9, 0x00}, 2}, {2, 8, 736, 737, {0x00, 0x20}, 2}},
     .headerCount = 1,
     .hasHeader = true,
     .runAddress = 8192,
     .valid = true},
    {.name = "BlockCutShortWithoutHeader",
     .input = {0x00, 0x20, 0x05, 0x20, 0xEA},
     .segments = {{1, 0, 8192, 8197, {0xEA, 0, 0, 0, 0, 0}, 1}},
     .faults = {MissingHeader, u"Blok 1 je skrátený: 1 z 6 bajtov"}},
    {.name = "BlockWithNoDataPresent",
     .input = {0x00, 0x20, 0x00, 0x20},
     .segments = {{1, 0, 8192, 8192, {0}, 0}},
     .faults = {MissingHeader, u"Blok 1 je skrátený: 0 z 1 bajtov"}},
    {.name = "ThirdBlockCutShort",
     .input = Cat({HeaderWord, Block(0x1000, 0x1000, {1}), Block(0x1100, 0x1100, {2}),
                   Block(0x2000, 0x20FF, Bytes(100, 0x33))}),
     .segments = {{1, 2, 4096, 4096, {1}, 1}, {2, 7, 4352, 4352, {2}, 1},
                  {3, 12, 8192, 8447, Cat({Bytes(100, 0x33), Bytes(156, 0)}), 100}},
     .faults = {u"Blok 3 je skrátený: 100 z 256 bajtov"},
     .headerCount = 1,
     .hasHeader = true},
    {.name = "OddByteAfterStartAddress",
     .input = {0xFF, 0xFF, 0x00, 0x20, 0xFF},
     .faults = {u"Neúplná adresa na pozícii 2", u"Nadbytočné adresy na konci súboru (pozícia 2)"},
     .headerCount = 1,
     .hasHeader = true},
    {.name = "StartAddressWithoutEnd",
     .input = Cat({HeaderWord, Block(0x2000, 0x2000, {0x60}), Word(0x3000)}),
     .segments = {{1, 2, 8192, 8192, {0x60}, 1}},
     .faults = {u"Nadbytočné adresy na konci súboru (pozícia 7)"},
     .headerCount = 1,
     .hasHeader = true},
    {.name = "InvalidRange",
     .input = {0xFF, 0xFF, 0x00, 0x20, 0xFF, 0x1F},
     .faults = {u"Neplatné adresy 8192-8191 na pozícii 2"},
     .headerCount = 1,
     .hasHeader = true},
    {.name = "InvalidRangeAfterBlockKeepsTheBlock",
     .input = Cat({HeaderWord, Block(0x2000, 0x2000, {0x60}), Word(0xFFFE), Word(0x0000), Bytes(8, 0xAA)}),
     .segments = {{1, 2, 8192, 8192, {0x60}, 1}},
     .faults = {u"Neplatné adresy 65534-0 na pozícii 7"},
     .headerCount = 1,
     .hasHeader = true},
    {.name = "OddByteWithoutHeader",
     .input = Cat({Block(0x2000, 0x2000, {0x60}), {0x01}}),
     .segments = {{1, 0, 8192, 8192, {0x60}, 1}},
     .faults = {MissingHeader, u"Neúplná adresa na pozícii 5"}},
    {.name = "HeaderBeforeEachBlock",
     .input = Cat({HeaderWord, Block(0x2000, 0x2000, {0x60}), HeaderWord, Block(0x3000, 0x3000, {0x61})}),
     .segments = {{1, 2, 8192, 8192, {0x60}, 1}, {2, 9, 12288, 12288, {0x61}, 1}},
     .headerCount = 2,
     .hasHeader = true,
     .valid = true},
    {.name = "TwoLeadingHeaders",
     .input = Cat({HeaderWord, HeaderWord, Block(0x2000, 0x2000, {0x60})}),
     .segments = {{1, 4, 8192, 8192, {0x60}, 1}},
     .headerCount = 2,
     .hasHeader = true,
     .valid = true},
    {.name = "HeaderOnlyAfterTheFirstBlock",
     .input = {0x00, 0x20, 0x00, 0x20, 0xAA, 0xFF, 0xFF, 0x00, 0x30, 0x00, 0x30, 0xBB},
     .segments = {{1, 0, 8192, 8192, {0xAA}, 1}, {2, 7, 12288, 12288, {0xBB}, 1}},
     .faults = {MissingHeader},
     .headerCount = 1},
    {.name = "RunadSplitOverTwoBlocks",
     .input = Cat({HeaderWord, Block(736, 736, {0x00}), Block(737, 737, {0x20})}),
     .segments = {{1, 2, 736, 736, {0x00}, 1}, {2, 7, 737, 737, {0x20}, 1}},
     .headerCount = 1,
     .hasHeader = true,
     .runAddress = 8192,
     .valid = true},
    {.name = "LastRunadWins",
     .input = Cat({HeaderWord, Block(736, 737, {0x00, 0x20}), Block(736, 737, {0x00, 0x30})}),
     .segments = {{1, 2, 736, 737, {0x00, 0x20}, 2}, {2, 8, 736, 737, {0x00, 0x30}, 2}},
     .headerCount = 1,
     .hasHeader = true,
     .runAddress = 12288,
     .valid = true},
    {.name = "EveryInitadIsKept",
     .input = Cat({HeaderWord, Block(738, 739, {0x00, 0x10}), Block(738, 739, {0x00, 0x20}),
                   Block(738, 739, {0x00, 0x20})}),
     .segments = {{1, 2, 738, 739, {0x00, 0x10}, 2}, {2, 8, 738, 739, {0x00, 0x20}, 2},
                  {3, 14, 738, 739, {0x00, 0x20}, 2}},
     .headerCount = 1,
     .hasHeader = true,
     .initAddresses = {4096, 8192, 8192},
     .valid = true},
    {.name = "LoneInitadHighByte",
     .input = Cat({HeaderWord, Block(739, 739, {0x12})}),
     .segments = {{1, 2, 739, 739, {0x12}, 1}},
     .headerCount = 1,
     .hasHeader = true,
     .initAddresses = {4608},
     .valid = true},
    {.name = "InitadHighByteKeepsEarlierLowByte",
     .input = Cat({HeaderWord, Block(738, 739, {0x34, 0x12}), Block(739, 739, {0x56})}),
     .segments = {{1, 2, 738, 739, {0x34, 0x12}, 2}, {2, 8, 739, 739, {0x56}, 1}},
     .headerCount = 1,
     .hasHeader = true,
     .initAddresses = {0x1234, 0x5634},
     .valid = true},
    {.name = "BlocksNextToTheVectorsSetNone",
     .input = Cat({HeaderWord, Block(700, 735, Bytes(36, 0x11)), Block(740, 800, Bytes(61, 0x22))}),
     .segments = {{1, 2, 700, 735, Bytes(36, 0x11), 36}, {2, 42, 740, 800, Bytes(61, 0x22), 61}},
     .headerCount = 1,
     .hasHeader = true,
     .valid = true},
    // A cut block writes its missing vector bytes as zero.
    {.name = "CutBlockOverTheVectors",
     .input = Cat({HeaderWord, Block(738, 739, {0x00, 0x10}), Block(736, 739, {0x00, 0x20})}),
     .segments = {{1, 2, 738, 739, {0x00, 0x10}, 2}, {2, 8, 736, 739, {0x00, 0x20, 0, 0}, 2}},
     .faults = {u"Blok 2 je skrátený: 2 z 4 bajtov"},
     .headerCount = 1,
     .hasHeader = true,
     .runAddress = 8192,
     .initAddresses = {4096, 0}},
};

// A block 512-1023 covering both vectors.
ParseCase WideBlockCase() {
    // Each byte holds its offset modulo 256, so a shifted or mixed-up copy would show in the Data
    // check.
    Bytes data(512);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i);
    // Offsets 224-227 are addresses 736-739, so the one block sets the run address to 0x1234 and a
    // single init address 0x5678.
    data[736 - 512] = 0x34;
    data[737 - 512] = 0x12;
    data[738 - 512] = 0x78;
    data[739 - 512] = 0x56;
    return {.name = "OneBlockCoversBothVectors",
            .input = Cat({HeaderWord, Block(512, 1023, data)}),
            .segments = {{1, 2, 512, 1023, data, 512}},
            .headerCount = 1,
            .hasHeader = true,
            .runAddress = 0x1234,
            .initAddresses = {0x5678},
            .valid = true};
}

// The wide case is built at run time, so it is appended to a copy of the static table before
// ValuesIn takes the list.
std::vector<ParseCase> AllParseCases() {
    std::vector<ParseCase> all(std::begin(parseCases), std::end(parseCases));
    all.push_back(WideBlockCase());
    return all;
}

class ParseCases : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseCases, BuildsTheParsedFile) {
    const auto& c = GetParam();
    const XexFile file = XexFile::Parse(c.input);

    // ASSERT on the count stops the test before indexing segments that are not there.
    ASSERT_EQ(file.Segments.size(), c.segments.size());
    for (std::size_t i = 0; i < c.segments.size(); ++i) {
        SCOPED_TRACE("segment " + std::to_string(i + 1));
        const auto& s = file.Segments[i];
        const auto& e = c.segments[i];
        EXPECT_EQ(s.Number, e.Number);
        EXPECT_EQ(s.Offset, e.Offset);
        EXPECT_EQ(s.Start, e.Start);
        EXPECT_EQ(s.End, e.End);
        EXPECT_EQ(ToBytes(s.Data), e.Data);
        EXPECT_EQ(s.BytesRead, e.BytesRead);
    }
    // Faults are compared as a whole list, so their order and count matter too.
    EXPECT_EQ(file.Faults, c.faults);
    EXPECT_EQ(file.HeaderCount, c.headerCount);
    EXPECT_EQ(file.HasHeader, c.hasHeader);
    EXPECT_EQ(file.RunAddress, c.runAddress);
    EXPECT_EQ(file.InitAddresses, c.initAddresses);
    EXPECT_EQ(file.IsValid(), c.valid);
}

// DataBytes sums declared lengths End - Start + 1, not BytesRead, so BlockCutShortWithoutHeader
// counts 6 for a block 8192-8197 with one byte read. The range is the lowest start and highest
// end, empty when there are no segments.
TEST_P(ParseCases, DerivesCountsAndRangeFromTheBlocks) {
    const auto& c = GetParam();
    const XexFile file = XexFile::Parse(c.input);
    std::int32_t declared = 0;
    std::optional<std::int32_t> lowest;
    std::optional<std::int32_t> highest;
    for (const auto& e : c.segments) {
        declared += e.End - e.Start + 1;
        lowest = lowest ? std::min(*lowest, e.Start) : e.Start;
        highest = highest ? std::max(*highest, e.End) : e.End;
    }
    EXPECT_EQ(file.DataBytes(), declared);
    EXPECT_EQ(file.MinAddress(), lowest);
    EXPECT_EQ(file.MaxAddress(), highest);
}

// Each instance is named by the case's name field, so names must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(XexFileTest, ParseCases, testing::ValuesIn(AllParseCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(XexFileTest, CountsAndRangeOfKnownFiles) {
    // Declared lengths count in full, also for a block cut short.
    EXPECT_EQ(XexFile::Parse(Bytes{0x00, 0x20, 0x05, 0x20, 0xEA}).DataBytes(), 6);

    // 256 + 1 + 2 = 259 declared bytes, and the bounds come from different blocks, not from the
    // first or last.
    const XexFile spread = XexFile::Parse(
        Cat({HeaderWord, Block(0x3000, 0x30FF, Bytes(256, 1)), Block(0x1000, 0x1000, {2}), Block(0x2000, 0x2001, {3, 4})}));
    EXPECT_EQ(spread.DataBytes(), 259);
    EXPECT_EQ(spread.MinAddress(), 0x1000);  // from the second block
    EXPECT_EQ(spread.MaxAddress(), 0x30FF);  // from the first

    const XexFile empty = XexFile::Parse(Bytes{});
    EXPECT_EQ(empty.DataBytes(), 0);
    EXPECT_FALSE(empty.MinAddress().has_value());
    EXPECT_FALSE(empty.MaxAddress().has_value());
}

TEST(XexFileTest, SegmentsKeepTheReadersArrays) {
    if (!AllocationsCounted()) GTEST_SKIP() << "allocation counting is off under the sanitizers";
    const Bytes data = Cat({HeaderWord, Block(0x0000, 0xFFFF, Bytes(65536, 0x5A))});
    int large = 0;
    // The test passes only if Parse makes one large allocation, the 64 KB block read once and kept
    // by its segment; the meter exists only while Parse runs inside the lambda.
    const XexFile file = [&] {
        const AllocationMeter meter;
        XexFile parsed = XexFile::Parse(data);
        large = meter.LargeAllocations();
        return parsed;
    }();
    ASSERT_EQ(file.Segments.size(), 1u);
    EXPECT_EQ(large, 1) << "the block's 64 KB were allocated more than once";
}

TEST(XexFileTest, ParsedFilesAreIndependent) {
    const Bytes data = Cat({HeaderWord, Block(0x2000, 0x2003, {1, 2, 3, 4})});
    const XexFile a = XexFile::Parse(data);
    const XexFile b = XexFile::Parse(data);
    ASSERT_EQ(a.Segments.size(), 1u);
    ASSERT_EQ(b.Segments.size(), 1u);
    // Two parses of one input give equal data in separate storage.
    EXPECT_TRUE(a.Segments[0].Data == b.Segments[0].Data);
    EXPECT_FALSE(a.Segments[0].Data.SharesStorageWith(b.Segments[0].Data));
}

TEST(XexFileTest, DataBytesThrowsInsteadOfWrapping) {
    // Declared ranges count, not the arrays behind them, so a few small arrays can
    // describe more than 2 GiB of blocks.
    const ByteArray tiny = ByteArray::CopyOf(Bytes{0});
    // Builds a file directly, without Parse: fullBlocks segments of 0-65535 plus one of 0-lastEnd,
    // all sharing one one-byte array, so only declared ranges add up.
    auto fileOf = [&](std::size_t fullBlocks, std::int32_t lastEnd) {
        XexFile file;
        for (std::size_t i = 0; i < fullBlocks; ++i) {
            file.Segments.push_back(
                {.Number = static_cast<std::int32_t>(i + 1), .Start = 0, .End = 65535, .BytesRead = 1, .Data = tiny});
        }
        file.Segments.push_back({.Number = static_cast<std::int32_t>(fullBlocks + 1), .Start = 0, .End = lastEnd,
                                 .BytesRead = 1, .Data = tiny});
        return file;
    };
    // 32,767 x 65,536 + 65,535 is exactly 2,147,483,647.
    EXPECT_EQ(fileOf(32767, 65534).DataBytes(), std::numeric_limits<std::int32_t>::max());
    // End 65535 adds one byte past the int32 maximum, so DataBytes throws.
    EXPECT_THROW(fileOf(32767, 65535).DataBytes(), std::overflow_error);
    // 70,001 blocks of 65,536 bytes sum to 4,587,585,536, a total that wrapping would hide; it
    // must throw too.
    EXPECT_THROW(fileOf(70000, 65535).DataBytes(), std::overflow_error);
}

// An expected run of bytes starting at address in the 65,536-byte image.
struct ImageWindow {
    std::int32_t address;
    Bytes bytes;
};

struct ImageCase {
    const char* name;
    Bytes input;
    std::vector<ImageWindow> windows;
};

// Later blocks overwrite earlier ones and a cut block writes zeros for its missing bytes, even
// with no data at all: 8192-8193 declared with none turns 11 11 into 00 00. Blocks parsed before
// an invalid range stay in the image.
TEST(XexFileTest, BuildMemoryImage) {
    const ImageCase cases[] = {
        {"no blocks", {0xFF, 0xFF}, {}},
        {"cut block keeps zeros", {0x00, 0x20, 0x05, 0x20, 0xEA}, {{8192, {0xEA, 0, 0, 0, 0, 0}}}},
        {"later block wins",
         Cat({HeaderWord, Block(8192, 8195, {0x11, 0x11, 0x11, 0x11}), Block(8194, 8197, {0x22, 0x22, 0x22, 0x22})}),
         {{8191, {0, 0x11, 0x11, 0x22, 0x22, 0x22, 0x22, 0}}}},
        {"cut block zeros overwrite",
         Cat({HeaderWord, Block(8192, 8195, {0x11, 0x11, 0x11, 0x11}), Block(8193, 8196, {0x22, 0x22})}),
         {{8192, {0x11, 0x22, 0x22, 0, 0, 0}}}},
        {"cut block with no data present still clears",
         Cat({HeaderWord, Block(8192, 8195, {0x11, 0x11, 0x11, 0x11}), Block(8192, 8193, {})}),
         {{8192, {0, 0, 0x11, 0x11}}}},
        {"both ends of memory",
         Cat({HeaderWord, Block(0, 1, {0xA1, 0xA2}), Block(0xFFFE, 0xFFFF, {0xB1, 0xB2})}),
         {{0, {0xA1, 0xA2, 0}}, {0xFFFD, {0, 0xB1, 0xB2}}}},
        {"blocks before damage stay", Cat({HeaderWord, Block(0x3000, 0x3001, {7, 8}), Word(0x4000), Word(0x3FFF)}),
         {{0x3000, {7, 8}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const XexFile file = XexFile::Parse(c.input);
        const ByteArray image = file.BuildMemoryImage();
        ASSERT_EQ(image.size(), 65536u);
        // Marks every address inside a segment's declared range; any nonzero byte outside those
        // ranges counts as stray.
        std::vector<bool> covered(65536, false);
        for (const auto& s : file.Segments) {
            for (std::int32_t a = s.Start; a <= s.End; ++a) covered[static_cast<std::size_t>(a)] = true;
        }
        for (const auto& w : c.windows) {
            // Some windows start one byte before or end one after a block, checking that the
            // neighbours stay zero.
            const Bytes actual(image.begin() + w.address, image.begin() + w.address + w.bytes.size());
            EXPECT_EQ(actual, w.bytes) << "at " << w.address;
        }
        std::size_t strayBytes = 0;
        for (std::size_t a = 0; a < image.size(); ++a) {
            if (!covered[a] && image[a] != 0) ++strayBytes;
        }
        EXPECT_EQ(strayBytes, 0u) << "bytes set where no block lies";
    }
}

// Each call builds new storage, shared neither with an earlier image nor with the segment data it
// copies from.
TEST(XexFileTest, EachMemoryImageIsNew) {
    const XexFile file = XexFile::Parse(Cat({HeaderWord, Block(0x2000, 0x2000, {0x42})}));
    const ByteArray first = file.BuildMemoryImage();
    const ByteArray second = file.BuildMemoryImage();
    EXPECT_TRUE(first == second);
    EXPECT_FALSE(first.SharesStorageWith(second));
    EXPECT_FALSE(first.SharesStorageWith(file.Segments[0].Data));
}

// Only the first six bytes are read: a header word FFFF, then start and end words, little-endian,
// accepted when start <= end. FF FF FF FF 00 20 fails because start 0xFFFF is above end 0x2000,
// and fewer than six bytes fail.
TEST(XexFileTest, LooksLikeXex) {
    const struct {
        Bytes bytes;
        bool expected;
    } cases[] = {
        {{0xFF, 0xFF, 0x00, 0x20, 0xFF, 0x20}, true},
        {{0xFF, 0xFF, 0x00, 0x20, 0x00, 0x20}, true},  // equal start and end
        {{0xFF, 0xFF, 0x00, 0x20, 0xFF, 0x1F}, false},
        {{0xFF, 0xFF, 0x00, 0x20, 0x00}, false},  // five bytes
        {{}, false},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x20}, false},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, true},
        {{0x00, 0x20, 0x00, 0x20, 0x00, 0x30}, false},  // no header word
        {{0xFF, 0xFE, 0x00, 0x20, 0xFF, 0x20}, false},
        {{0xFE, 0xFF, 0x00, 0x20, 0xFF, 0x20}, false},
        {{0xFF, 0xFF, 0x01, 0x00, 0x00, 0x01}, true},   // the words are little-endian: 1 <= 256
        {{0xFF, 0xFF, 0x00, 0x01, 0x01, 0x00}, false},  // 256 > 1
        {{0xFF, 0xFF, 0x00, 0x20, 0xFF, 0x20, 0x00}, true},    // bytes past the sixth are not looked at
        {{0xFF, 0xFF, 0x00, 0x20, 0xFF, 0x20, 0xAA, 0xBB}, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(XexFile::LooksLikeXex(c.bytes), c.expected) << testing::PrintToString(c.bytes);
    }
}

}  // namespace
