/*
 * Checks that the XEX reader turns a byte buffer into the expected events: header words, blocks
 * with their declared range and the bytes actually present, invalid ranges, and incomplete or
 * trailing addresses at the end. A table of cases drives parameterized tests that compare several
 * things on the same inputs: the events from CollectEvents, the zero-copy records from
 * XexWalk::NextRecord, and repeated walks of one XexReader::Read sequence. Separate tests cover a
 * block spanning all 65536 addresses, events outliving their buffer, one record per Next call,
 * restarting after an abandoned iteration, concurrent walks and the little-endian TryReadWord.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <thread>
#include <vector>

#include "Bytes.h"
#include "XexReader.h"

using namespace bixol;
using namespace bixol::test;

namespace {

// A header event records the $FFFF word as both start and end, 65535, and carries no data.
XexEvent Header(std::int64_t offset) { return {XexEventKind::Header, offset, 65535, 65535, ByteArray::Empty(), 0}; }

// Data must hold the whole declared range, End - Start + 1 bytes, zero-padded past the bytes
// present; bytesRead counts only those taken from the input.
XexEvent BlockEvent(std::int64_t offset, std::int32_t start, std::int32_t end, const Bytes& data,
                    std::int32_t bytesRead) {
    return {XexEventKind::Block, offset, start, end, ByteArray::CopyOf(data), bytesRead};
}

XexEvent InvalidRange(std::int64_t offset, std::int32_t start, std::int32_t end) {
    return {XexEventKind::InvalidRange, offset, start, end, ByteArray::Empty(), 0};
}

// Per the table, the offset is where the unfinished record begins. When the odd byte stands where
// an end word belongs, that is the start word's position and start carries its address. Otherwise
// it is the odd byte's own position and start is 0.
XexEvent Incomplete(std::int64_t offset, std::int32_t start) {
    return {XexEventKind::IncompleteAddress, offset, start, 0, ByteArray::Empty(), 0};
}

// A start word with nothing after it; as OddByteAfterStartAddress shows, it follows any Incomplete
// event for the same record.
XexEvent Trailing(std::int64_t offset, std::int32_t start) {
    return {XexEventKind::TrailingAddress, offset, start, 0, ByteArray::Empty(), 0};
}

// One table row: name becomes the instance suffix, and events is the exact sequence expected for
// input.
struct ReaderCase {
    const char* name;
    Bytes input;
    std::vector<XexEvent> events;
};

// Words are little-endian, so 0x00 0x20 is 8192, and offsets mark each record's first word. In
// TwoBlocks the second block sits at 2 + 4 + 2 = 8, past the first block's two address words and
// two data bytes. BlockCutShortWithoutHeader declares $2000-$2005, six bytes, but supplies one, so
// Data is $EA and five zeros with bytesRead 1. A block with no data still gets a one-byte Data of
// zero.
const ReaderCase readerCases[] = {
    {"Empty", {}, {}},
    {"OddByteAlone", {0x00}, {Incomplete(0, 0)}},
    {"HeaderAlone", {0xFF, 0xFF}, {Header(0)}},
    {"ThreeHeaders", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {Header(0), Header(2), Header(4)}},
    {"OddByteAfterHeader", {0xFF, 0xFF, 0xFF}, {Header(0), Incomplete(2, 0)}},
    {"StartAddressWithoutEnd", {0xFF, 0xFF, 0x00, 0x20}, {Header(0), Trailing(2, 8192)}},
    {"OddByteAfterStartAddress", {0xFF, 0xFF, 0x00, 0x20, 0xFF}, {Header(0), Incomplete(2, 8192), Trailing(2, 8192)}},
    // Nothing after an invalid range is read, not even a sound block.
    {"InvalidRangeStopsTheWalk", Cat({HeaderWord, Word(0x2000), Word(0x1FFF), Block(0x3000, 0x3000, {0x11})}),
     {Header(0), InvalidRange(2, 8192, 8191)}},
    {"TwoBlocks", {0xFF, 0xFF, 0x00, 0x20, 0x01, 0x20, 0xA9, 0x00, 0xE0, 0x02, 0xE1, 0x02, 0x00, 0x20},
     {Header(0), BlockEvent(2, 8192, 8193, {0xA9, 0x00}, 2), BlockEvent(8, 736, 737, {0x00, 0x20}, 2)}},
    {"BlockCutShortWithoutHeader", {0x00, 0x20, 0x05, 0x20, 0xEA},
     {BlockEvent(0, 8192, 8197, {0xEA, 0, 0, 0, 0, 0}, 1)}},
    {"BlockWithNoDataPresent", {0x00, 0x20, 0x00, 0x20}, {BlockEvent(0, 8192, 8192, {0x00}, 0)}},
    {"HeaderAfterLastBlock", Cat({HeaderWord, Block(0x2000, 0x2000, {0x60}), HeaderWord}),
     {Header(0), BlockEvent(2, 8192, 8192, {0x60}, 1), Header(7)}},
    {"HeaderBetweenBlocks", Cat({HeaderWord, Block(0x2000, 0x2000, {0x60}), HeaderWord, Block(0x3000, 0x3001, {1, 2})}),
     {Header(0), BlockEvent(2, 8192, 8192, {0x60}, 1), Header(7), BlockEvent(9, 12288, 12289, {1, 2}, 2)}},
    {"OddByteAfterBlock", Cat({HeaderWord, Block(0x2000, 0x2000, {0x60}), {0x42}}),
     {Header(0), BlockEvent(2, 8192, 8192, {0x60}, 1), Incomplete(7, 0)}},
    {"TrailingStartAfterBlock", Cat({Block(0x2000, 0x2000, {0x60}), Word(0x3000)}),
     {BlockEvent(0, 8192, 8192, {0x60}, 1), Trailing(5, 12288)}},
    {"OddByteAfterStartAfterBlock", Cat({Block(0x2000, 0x2000, {0x60}), Word(0x3000), {0x30}}),
     {BlockEvent(0, 8192, 8192, {0x60}, 1), Incomplete(5, 12288), Trailing(5, 12288)}},
    // An end address of $FFFF is an ordinary one; only a start word of $FFFF is a header.
    {"BlockEndingAtFFFF", Cat({HeaderWord, Block(0xFFFE, 0xFFFF, {0xAB, 0xCD})}),
     {Header(0), BlockEvent(2, 65534, 65535, {0xAB, 0xCD}, 2)}},
    {"BlockAtAddressZero", Block(0x0000, 0x0000, {0x77}), {BlockEvent(0, 0, 0, {0x77}, 1)}},
};

class ReaderCases : public testing::TestWithParam<ReaderCase> {};

TEST_P(ReaderCases, YieldsTheExpectedEvents) {
    const auto& c = GetParam();
    EXPECT_EQ(CollectEvents(c.input), c.events);
}

TEST_P(ReaderCases, IsTruncatedOnlyForABlockCutShort) {
    const auto& c = GetParam();
    for (const auto& e : CollectEvents(c.input)) {
        // The declared length is End - Start + 1, so a one-address block with BytesRead 0, as in
        // BlockWithNoDataPresent, counts as cut short.
        const bool cut = e.Kind == XexEventKind::Block && e.BytesRead < e.End - e.Start + 1;
        EXPECT_EQ(e.IsTruncated(), cut) << testing::PrintToString(e);
        if (e.Kind != XexEventKind::Block) {
            EXPECT_TRUE(e.Data.empty());
            EXPECT_EQ(e.BytesRead, 0);
        } else {
            EXPECT_EQ(e.Data.size(), static_cast<std::size_t>(e.End - e.Start + 1));
        }
    }
}

// The empty loop body drains the walk; three further calls must each still give nothing rather
// than restart.
TEST_P(ReaderCases, AnEndedWalkStaysEnded) {
    XexWalk walk(GetParam().input);
    while (walk.Next()) {
    }
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(walk.Next().has_value());
}

TEST_P(ReaderCases, RecordsAreTheEventsWithTheirBytesLeftInTheBuffer) {
    const auto& c = GetParam();
    const auto events = CollectEvents(c.input);
    XexWalk walk(c.input);
    for (const auto& e : events) {
        const auto record = walk.NextRecord();
        ASSERT_TRUE(record.has_value());
        EXPECT_EQ(record->Kind, e.Kind);
        EXPECT_EQ(record->Offset, e.Offset);
        EXPECT_EQ(record->Start, e.Start);
        EXPECT_EQ(record->End, e.End);
        // Present starts at Offset + 4, just past the start and end words. It holds only the
        // BytesRead bytes, without the zero padding an event adds.
        EXPECT_EQ(record->Present.size(), static_cast<std::size_t>(e.BytesRead));
        EXPECT_EQ(Bytes(record->Present.begin(), record->Present.end()),
                  Bytes(e.Data.begin(), e.Data.begin() + e.BytesRead));
        // A view into the buffer, not a copy.
        if (!record->Present.empty()) EXPECT_EQ(record->Present.data(), c.input.data() + e.Offset + 4);
    }
    // Two empty results show NextRecord also stays ended.
    EXPECT_FALSE(walk.NextRecord().has_value());
    EXPECT_FALSE(walk.NextRecord().has_value());
}

// Read returns a reusable sequence: two passes over it and a fresh Read must give equal events,
// yet each pass must allocate its own Data arrays.
TEST_P(ReaderCases, WalkingAgainYieldsEqualEventsWithNewArrays) {
    const auto& c = GetParam();
    const auto sequence = XexReader::Read(c.input);
    std::vector<XexEvent> first;
    for (const auto& e : sequence) first.push_back(e);
    std::vector<XexEvent> second;
    for (const auto& e : sequence) second.push_back(e);
    const auto third = CollectEvents(c.input);  // a second call of Read

    ASSERT_EQ(first, second);
    ASSERT_EQ(first, third);
    for (std::size_t i = 0; i < first.size(); ++i) {
        // Events without data have no storage to compare, so they are skipped.
        if (first[i].Data.empty()) continue;
        EXPECT_FALSE(first[i].Data.SharesStorageWith(second[i].Data));
        EXPECT_FALSE(first[i].Data.SharesStorageWith(third[i].Data));
    }
}

// Naming each instance after its case lets a failure report the case name instead of an index.
INSTANTIATE_TEST_SUITE_P(XexReaderTest, ReaderCases, testing::ValuesIn(readerCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(XexReaderTest, FullAddressSpaceBlock) {
    Bytes data(65536);
    // i * 7 + 3 cut to a byte makes neighbouring positions differ by 7, so a shifted copy fails
    // the comparison.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 3);
    const auto events = CollectEvents(Block(0x0000, 0xFFFF, data));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].Kind, XexEventKind::Block);
    EXPECT_EQ(events[0].Start, 0);
    EXPECT_EQ(events[0].End, 65535);
    EXPECT_EQ(events[0].BytesRead, 65536);
    EXPECT_FALSE(events[0].IsTruncated());
    EXPECT_EQ(ToBytes(events[0].Data), data);
}

// The buffer lives in an inner scope, so the kept events are read only after it is gone.
TEST(XexReaderTest, EventsOutliveTheWalkAndTheBuffer) {
    std::vector<XexEvent> kept;
    {
        Bytes buffer = Cat({HeaderWord, Block(0x2000, 0x2003, {1, 2, 3, 4}), Block(0x3000, 0x3001, {5})});
        XexWalk walk(buffer);
        while (auto e = walk.Next()) kept.push_back(*e);
        // The events must hold copies: clobbering the buffer may not reach them.
        std::fill(buffer.begin(), buffer.end(), std::uint8_t{0x55});
    }
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(ToBytes(kept[1].Data), (Bytes{1, 2, 3, 4}));
    // The second block declares two bytes but the buffer ends after one, so its copy is 5 followed
    // by a zero pad.
    EXPECT_EQ(ToBytes(kept[2].Data), (Bytes{5, 0}));
}

// Header, block, header and a final lone start word give four records, one per Next, and then the
// end.
TEST(XexReaderTest, EachRequestAdvancesOneRecord) {
    const Bytes data = Cat({HeaderWord, Block(0x2000, 0x2000, {9}), HeaderWord, Word(0x3000)});
    XexWalk walk(data);
    const XexEventKind expected[] = {XexEventKind::Header, XexEventKind::Block, XexEventKind::Header,
                                     XexEventKind::TrailingAddress};
    for (auto kind : expected) {
        auto e = walk.Next();
        ASSERT_TRUE(e.has_value());
        EXPECT_EQ(e->Kind, kind);
    }
    EXPECT_FALSE(walk.Next().has_value());
}

// Each begin() on the sequence starts a fresh walk at offset 0, unaffected by an earlier iterator
// left part-way.
TEST(XexReaderTest, AbandonedWalkLeavesTheNextOneUntouched) {
    const Bytes data = Cat({HeaderWord, Block(0x2000, 0x2000, {9})});
    const auto sequence = XexReader::Read(data);
    {
        auto it = sequence.begin();
        ASSERT_EQ(it->Kind, XexEventKind::Header);
        ++it;  // abandoned after the block
    }
    auto again = sequence.begin();
    EXPECT_EQ(again->Kind, XexEventKind::Header);
    EXPECT_EQ(again->Offset, 0);
}

// Four threads walk the same 2 + 200 * 260 = 52002-byte buffer at once, and each result must equal
// a single-threaded walk.
TEST(XexReaderTest, ConcurrentWalksOverOneBufferAgree) {
    Bytes data = HeaderWord;
    for (std::int32_t i = 0; i < 200; ++i) {
        const Bytes block = Block(i * 256, i * 256 + 255, Bytes(256, static_cast<std::uint8_t>(i)));
        data.insert(data.end(), block.begin(), block.end());
    }
    const auto expected = CollectEvents(data);
    std::vector<std::vector<XexEvent>> results(4);
    std::vector<std::thread> threads;
    for (auto& result : results) threads.emplace_back([&data, &result] { result = CollectEvents(data); });
    for (auto& t : threads) t.join();
    for (const auto& result : results) EXPECT_TRUE(result == expected);
}

// position is where the read begins and positionAfter where the call must leave it; oneByteLeft
// reports a lone final byte.
struct WordCase {
    const char* name;
    Bytes buffer;
    std::int64_t position;
    bool result;
    std::int32_t word;
    std::int64_t positionAfter;
    bool oneByteLeft;
};

// Per these cases an odd last byte is consumed, moving position to the end, while at the very end
// nothing moves; every failure writes 0 over the -1 preset of word.
TEST(XexReaderTest, TryReadWord) {
    const WordCase cases[] = {
        {"empty", {}, 0, false, 0, 0, false},
        {"one byte", {0x12}, 0, false, 0, 1, true},
        {"two bytes, low first", {0x34, 0x12}, 0, true, 0x1234, 2, false},
        {"FFFF", {0xFF, 0xFF}, 0, true, 0xFFFF, 2, false},
        {"odd last byte is consumed", {0, 0, 0x99}, 2, false, 0, 3, true},
        {"at the end", {0, 0, 0}, 3, false, 0, 3, false},
        {"inside a longer buffer", {0, 0xCD, 0xAB, 0}, 1, true, 0xABCD, 3, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::int64_t position = c.position;
        std::int32_t word = -1;
        bool oneByteLeft = !c.oneByteLeft;  // must be set on every call, either way
        EXPECT_EQ(XexReader::TryReadWord(c.buffer, position, word, oneByteLeft), c.result);
        EXPECT_EQ(word, c.word);
        EXPECT_EQ(position, c.positionAfter);
        EXPECT_EQ(oneByteLeft, c.oneByteLeft);
    }
}

}  // namespace
