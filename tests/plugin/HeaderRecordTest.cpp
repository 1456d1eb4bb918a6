/*
 * Checks the header-record queries, which list an opened archive one entry per call. Each call
 * returns 0 and fills a fixed-size narrow or wide record, and once the entries run out it returns
 * 10. A TwoBlocks archive lists a report file, a 64 KiB memory image, a blocks folder and one file
 * per block. The tests also check the bytes that must stay zero, the cursor shared by both
 * queries, how unknown handles are answered, and where over-long archive names stop.
 */
#include <string>
#include <vector>

#include "PluginTest.h"
#include "XexArchive.h"

namespace bixol::test {
namespace {

using HeaderRecordTest = PluginTest;

// One listed entry: its name as the host sees it, the size given in both the packed and unpacked
// fields, and its attributes. 0x10 is the Windows directory attribute and 0x20 the archive
// attribute.
struct Expected {
    std::wstring name;
    std::uint32_t size;
    std::uint32_t attributes;
};

// The report's size depends on the archive path, so it is not written down here. It is found by
// building the same archive through XexArchive::Build and taking entry 0's size. The path is
// copied unit by unit into UTF-16, which is exact because wchar_t is 16-bit on Windows.
std::uint32_t ReportSize(const std::wstring& path, const Bytes& data) {
    const std::u16string text(path.begin(), path.end());
    return static_cast<std::uint32_t>(XexArchive::Build(text, data).at(0).Size);
}

// Block files hold inclusive ranges: $2000-$2001 is 2 bytes and $3000-$3002 is 3 bytes.
std::vector<Expected> TwoBlocksListing(const std::wstring& path) {
    return {
        {L"info.txt", ReportSize(path, TwoBlocks), 0x20},
        {L"memory.bin", 65536, 0x20},
        {L"blocks", 0, 0x10},
        {L"blocks\\001_2000-2001.bin", 2, 0x20},
        {L"blocks\\002_3000-3002.bin", 3, 0x20},
    };
}

TEST_F(HeaderRecordTest, WideRecordsListTheArchive) {
    const std::wstring game = Fixture(L"game.xex", TwoBlocks);
    const Handle handle = plugin.Open(game);
    ASSERT_GT(handle, 0);

    // The first record's time is kept, and every later record must carry the same value, which
    // must not be zero.
    std::uint32_t time = 0;
    for (const Expected& entry : TwoBlocksListing(game)) {
        SCOPED_TRACE(std::string(entry.name.begin(), entry.name.end()));
        WideHeader header;
        ASSERT_EQ(plugin.ReadHeaderExW(handle, header.Record()), 0);
        EXPECT_EQ(header.Wide(WideField::ArcName), game);
        EXPECT_EQ(header.Wide(WideField::FileName), entry.name);
        EXPECT_EQ(header.U32(WideField::PackSize), entry.size);
        EXPECT_EQ(header.U32(WideField::UnpSize), entry.size);
        EXPECT_EQ(header.U32(WideField::PackSizeHigh), 0u);
        EXPECT_EQ(header.U32(WideField::UnpSizeHigh), 0u);
        EXPECT_EQ(header.U32(WideField::FileAttr), entry.attributes);
        if (time == 0) time = header.U32(WideField::FileTime);
        EXPECT_EQ(header.U32(WideField::FileTime), time) << "one time stamp for the whole archive";
        EXPECT_NE(time, 0u);
        // These are byte offsets into the wide record. The gaps between the checked fields, and
        // everything from 4140 on, must be zero.
        for (auto [from, to] : {std::pair<std::size_t, std::size_t>{4096, 4100}, {4116, 4124}, {4128, 4136}}) {
            for (std::size_t i = from; i < to; ++i) EXPECT_EQ(*header.At(i), 0) << i;
        }
        EXPECT_TRUE(header.AllZeroFrom(4140));
        EXPECT_TRUE(header.GuardsIntact());
    }
    // Past the last entry, every further call keeps giving 10 and clears the whole record.
    for (int i = 0; i < 3; ++i) {
        WideHeader header;
        EXPECT_EQ(plugin.ReadHeaderExW(handle, header.Record()), 10);
        EXPECT_TRUE(header.AllZeroFrom(0));
    }
}

TEST_F(HeaderRecordTest, NarrowRecordsListTheArchive) {
    const std::wstring game = Fixture(L"game.xex", TwoBlocks);
    const Handle handle = plugin.OpenNarrow(ToAnsi(game));
    ASSERT_GT(handle, 0);

    for (const Expected& entry : TwoBlocksListing(game)) {
        SCOPED_TRACE(std::string(entry.name.begin(), entry.name.end()));
        NarrowHeader header;
        ASSERT_EQ(plugin.ReadHeader(handle, header.Record()), 0);
        EXPECT_EQ(header.Ansi(NarrowField::ArcName), ToAnsi(game));
        EXPECT_EQ(header.Ansi(NarrowField::FileName), ToAnsi(entry.name));
        EXPECT_EQ(header.U32(NarrowField::PackSize), entry.size);
        EXPECT_EQ(header.U32(NarrowField::UnpSize), entry.size);
        EXPECT_EQ(header.U32(NarrowField::FileAttr), entry.attributes);
        EXPECT_NE(header.U32(NarrowField::FileTime), 0u);
        for (auto [from, to] : {std::pair<std::size_t, std::size_t>{520, 524}, {532, 540}, {544, 552}}) {
            for (std::size_t i = from; i < to; ++i) EXPECT_EQ(*header.At(i), 0) << i;
        }
        EXPECT_TRUE(header.AllZeroFrom(556));
        // The name fields are cleared beyond their NUL as well.
        const std::size_t nameEnd = NarrowField::FileName + ToAnsi(entry.name).size();
        for (std::size_t i = nameEnd; i < 520; ++i) EXPECT_EQ(*header.At(i), 0) << i;
        EXPECT_TRUE(header.GuardsIntact());
    }
    NarrowHeader header;
    EXPECT_EQ(plugin.ReadHeader(handle, header.Record()), 10);
    EXPECT_TRUE(header.AllZeroFrom(0));
    EXPECT_TRUE(header.GuardsIntact());
}

TEST_F(HeaderRecordTest, FileWithoutBlocksHoldsTheReportAlone) {
    const Handle handle = plugin.Open(Fixture(L"empty.xex", HeaderOnly));
    ASSERT_GT(handle, 0);
    WideHeader header;
    ASSERT_EQ(plugin.ReadHeaderExW(handle, header.Record()), 0);
    EXPECT_EQ(header.Wide(WideField::FileName), L"info.txt");
    EXPECT_EQ(plugin.ReadHeaderExW(handle, header.Record()), 10);
}

// In a fresh test the first open gets handle 1. So 1 is unknown before the open, and after the
// close the same handle joins 0, 2 and -5. Every one of them must give 10 and leave both records
// zeroed.
TEST_F(HeaderRecordTest, UnknownHandlesGiveEndOfArchiveAndZeroRecords) {
    auto expectCleared = [&](Handle handle) {
        SCOPED_TRACE(handle);
        NarrowHeader narrow;
        WideHeader wide;
        EXPECT_EQ(plugin.ReadHeader(handle, narrow.Record()), 10);
        EXPECT_EQ(plugin.ReadHeaderExW(handle, wide.Record()), 10);
        EXPECT_TRUE(narrow.AllZeroFrom(0));
        EXPECT_TRUE(wide.AllZeroFrom(0));
        EXPECT_TRUE(narrow.GuardsIntact());
        EXPECT_TRUE(wide.GuardsIntact());
    };
    expectCleared(1);  // before any open
    const Handle handle = plugin.Open(Fixture(L"game.xex", TwoBlocks));
    ASSERT_EQ(handle, 1);
    plugin.CloseArchive(handle);
    for (Handle value : {Handle{0}, handle, Handle{2}, Handle{-5}}) expectCleared(value);
    // An unknown handle with a null record still gives 10.
    EXPECT_EQ(plugin.ReadHeader(handle, nullptr), 10);
}

// Calls alternate between narrow and wide: info.txt, memory.bin, then blocks. Both kinds therefore
// move one position per handle.
TEST_F(HeaderRecordTest, NarrowAndWideCallsShareOneCursor) {
    const Handle handle = plugin.Open(Fixture(L"game.xex", TwoBlocks));
    NarrowHeader narrow;
    WideHeader wide;
    ASSERT_EQ(plugin.ReadHeader(handle, narrow.Record()), 0);
    ASSERT_EQ(plugin.ReadHeaderExW(handle, wide.Record()), 0);
    EXPECT_EQ(narrow.Ansi(NarrowField::FileName), "info.txt");
    EXPECT_EQ(wide.Wide(WideField::FileName), L"memory.bin");
    ASSERT_EQ(plugin.ReadHeader(handle, narrow.Record()), 0);
    EXPECT_EQ(narrow.Ansi(NarrowField::FileName), "blocks");
}

// A file whose full path, in the extended-length form, is exactly `length` units
// long; the folders are made on the way.
std::wstring PathOfLength(const std::wstring& base, std::size_t length) {
    std::wstring path = L"\\\\?\\" + base;
    const std::wstring file = L".xex";
    // While more than 250 units remain, a 200-unit folder is added, so each component stays under
    // 255 units. The last step adds exactly the rest. Example: from a 100-unit path to 300, room
    // is 195, and "\" plus 195 f's plus ".xex" gives 300. If the base is already too long, the
    // result misses the length and the caller's ASSERT_EQ stops the test.
    while (path.size() + 1 + file.size() < length) {
        const std::size_t room = length - path.size() - 1 - file.size();
        if (room > 250) {
            path += L"\\" + std::wstring(200, L'd');
            CreateDirectoryW(path.c_str(), nullptr);
        } else {
            path += L"\\" + std::wstring(room, L'f') + file;
            return path;
        }
    }
    return path + L"\\x" + file;
}

TEST_F(HeaderRecordTest, NarrowArchiveNameFitsUpTo259Bytes) {
    // 259 bytes plus the NUL fill the narrow name field. At 260 and 300 the archive name comes
    // back empty rather than cut, while the rest of the record is still filled.
    for (std::size_t length : {259u, 260u, 300u}) {
        SCOPED_TRACE(length);
        const std::wstring path = PathOfLength(dir.Path(), length);
        ASSERT_EQ(path.size(), length);
        WriteBytes(path, TwoBlocks);
        const Handle handle = plugin.OpenNarrow(ToAnsi(path));
        ASSERT_GT(handle, 0);
        NarrowHeader header;
        ASSERT_EQ(plugin.ReadHeader(handle, header.Record()), 0);
        EXPECT_EQ(header.Ansi(NarrowField::ArcName), length <= 259 ? ToAnsi(path) : "");
        EXPECT_EQ(header.Ansi(NarrowField::FileName), "info.txt");
        EXPECT_NE(header.U32(NarrowField::UnpSize), 0u);
        EXPECT_NE(header.U32(NarrowField::FileTime), 0u);
        EXPECT_EQ(header.U32(NarrowField::FileAttr), 0x20u);
        EXPECT_TRUE(header.GuardsIntact());
    }
}

TEST_F(HeaderRecordTest, WideArchiveNameIsCutTo1023Units) {
    // Unlike the narrow field, the wide name is cut to its first 1023 units rather than emptied.
    for (std::size_t length : {1023u, 1024u, 1500u}) {
        SCOPED_TRACE(length);
        const std::wstring path = PathOfLength(dir.Path(), length);
        ASSERT_EQ(path.size(), length);
        WriteBytes(path, TwoBlocks);
        const Handle handle = plugin.Open(path);
        ASSERT_GT(handle, 0);
        WideHeader header;
        ASSERT_EQ(plugin.ReadHeaderExW(handle, header.Record()), 0);
        EXPECT_EQ(header.Wide(WideField::ArcName), path.substr(0, 1023));
        EXPECT_EQ(header.Wide(WideField::FileName), L"info.txt");
        EXPECT_TRUE(header.GuardsIntact());
    }
}

}  // namespace
}  // namespace bixol::test
