/*
 * Checks how the loaded plug-in opens and closes archives: handle numbering, the code left in the
 * record's result field for each kind of failure, refusals for sharing and size, and how handles
 * and closing affect listing. The PluginTest fixture loads the plug-in fresh for every case, so
 * handle numbers start at 1. Fixture writes each file into the case's own scratch folder. Handles
 * are counters kept in the plug-in's process-wide state, so each expected number depends on how
 * many opens already succeeded in the same case.
 */
#include <vector>

#include "PluginTest.h"

namespace bixol::test {
namespace {

using OpenCloseTest = PluginTest;

// Closing handle 1 does not free its number: the next open gets 3, not 1.
TEST_F(OpenCloseTest, HandlesCountFromOneAndAreNeverReused) {
    const std::wstring game = Fixture(L"game.xex", TwoBlocks);
    EXPECT_EQ(plugin.Open(game), 1);
    EXPECT_EQ(plugin.Open(game), 2);
    EXPECT_EQ(plugin.CloseArchive(1), 0);
    EXPECT_EQ(plugin.Open(game), 3);

    plugin.Reload();  // a new process-wide state starts again at 1
    EXPECT_EQ(plugin.Open(game), 1);
}

// A missing file and a file whose seven bytes are not an accepted layout both return 0 and leave
// the counter alone, so the next good open gets 2.
TEST_F(OpenCloseTest, FailedOpenUsesUpNoNumber) {
    const std::wstring game = Fixture(L"game.xex", TwoBlocks);
    const std::wstring text = Fixture(L"text.xex", {'h', 'e', 'l', 'l', 'o', '!', '!'});
    EXPECT_EQ(plugin.Open(game), 1);
    EXPECT_EQ(plugin.Open(dir / L"missing.xex"), 0);
    EXPECT_EQ(plugin.Open(text), 0);
    EXPECT_EQ(plugin.Open(game), 2);
}

// Each case writes to its own index-based file name, so one case never sees another's file. Code
// 15 comes only where the file cannot be opened, and the short or malformed contents give 14. A
// zero result goes with a non-zero handle, and no other result does.
TEST_F(OpenCloseTest, FailuresFillTheResultField) {
    struct Case {
        const char* what;
        Bytes content;  // written to the file unless the case names no file
        bool makeFile;
        std::int32_t expected;
    };
    const std::vector<Case> cases = {
        {"missing file", {}, false, 15},
        {"empty file", {}, true, 14},
        {"five bytes", {0xFF, 0xFF, 0x00, 0x20, 0xFF}, true, 14},
        {"block without header", {0x00, 0x20, 0x00, 0x20, 0xA9, 0x00}, true, 14},
        {"start above end", {0xFF, 0xFF, 0x00, 0x20, 0xFF, 0x1F, 0x00}, true, 14},
        {"one block of one byte", OneByteBlock, true, 0},
        {"header words only", HeaderOnly, true, 0},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        const std::wstring path = dir / (L"case" + std::to_wstring(i) + L".xex");
        if (c.makeFile) WriteBytes(path, c.content);
        // Starting at -1 shows that the plug-in wrote the field, even on success.
        std::int32_t result = -1;
        const Handle handle = plugin.Open(path, &result);
        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(handle != 0, c.expected == 0);
    }
}

TEST_F(OpenCloseTest, UnreadableNamesGiveCannotOpen) {
    const std::wstring folder = dir / L"folder.xex";
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));

    // A null name, an empty name and a folder all give 15 and leave the 32 bytes after the result
    // field at their zero start.
    for (const wchar_t* name : {static_cast<const wchar_t*>(nullptr), L"", folder.c_str()}) {
        HostOpenRecord<wchar_t> record;
        record.ArcName = name;
        EXPECT_EQ(plugin.OpenArchiveW(&record), 0);
        EXPECT_EQ(record.OpenResult, 15);
        EXPECT_EQ(record.Tail, decltype(record.Tail){}) << "bytes behind the result field are the host's";
    }
    // Zero and small integers passed as the narrow name must be refused with 15 rather than read
    // as text.
    for (std::uintptr_t value : {std::uintptr_t{0}, std::uintptr_t{1}, std::uintptr_t{0x1234}, std::uintptr_t{65535}}) {
        HostOpenRecord<char> record;
        record.ArcName = reinterpret_cast<const char*>(value);
        EXPECT_EQ(plugin.OpenArchive(&record), 0);
        EXPECT_EQ(record.OpenResult, 15) << value;
    }
    EXPECT_EQ(plugin.OpenNarrow(""), 0);
    EXPECT_EQ(plugin.OpenArchive(nullptr), 0);  // no record at all: no answer, no crash
}

TEST_F(OpenCloseTest, FileHeldOpenForWritingCannotBeOpened) {
    const std::wstring game = Fixture(L"game.xex", TwoBlocks);
    // The writer shares both reading and writing, yet the plug-in's open fails, so the plug-in's
    // own open will not share with a writer.
    HANDLE writer = CreateFileW(game.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    std::int32_t result = -1;
    EXPECT_EQ(plugin.Open(game, &result), 0);
    EXPECT_EQ(result, 15);
    CloseHandle(writer);

    // Another reader is no obstacle.
    HANDLE reader = CreateFileW(game.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    // This reader shares reading only, and the plug-in still opens the file, so the plug-in asks
    // for read access alone. The handle is 1 because the refused open used no number.
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    EXPECT_EQ(plugin.Open(game, &result), 1);
    EXPECT_EQ(result, 0);
    CloseHandle(reader);
}

TEST_F(OpenCloseTest, FileAboveTheSizeLimitCannotBeOpened) {
    // A sparse file one byte over the limit, with a valid header; refused before any read.
    const std::wstring big = Fixture(L"big.xex", OneByteBlock);
    HANDLE file = CreateFileW(big.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    LARGE_INTEGER size{};
    // Moving the end of the file forward lengthens it without the code here writing those bytes,
    // and the header that Fixture wrote stays at the start.
    size.QuadPart = 2'147'483'592;
    const bool grown = SetFilePointerEx(file, size, nullptr, FILE_BEGIN) && SetEndOfFile(file);
    CloseHandle(file);
    ASSERT_TRUE(grown);

    std::int32_t result = -1;
    EXPECT_EQ(plugin.Open(big, &result), 0);
    EXPECT_EQ(result, 15);
    std::wstring name = big;
    // CanYouHandleThisFileW takes a mutable pointer, hence the copy into name.
    EXPECT_EQ(plugin.CanYouHandleThisFileW(name.data()), 1) << "the content test reads six bytes only";
    DeleteFileW(big.c_str());
}

TEST_F(OpenCloseTest, OpenModeMakesNoDifference) {
    const std::wstring game = Fixture(L"game.xex", TwoBlocks);
    for (std::int32_t mode : {0, 1, -7, 12345}) {
        HostOpenRecord<wchar_t> record;
        record.ArcName = game.c_str();
        record.OpenMode = mode;
        EXPECT_GT(plugin.OpenArchiveW(&record), 0) << mode;
        EXPECT_EQ(record.OpenResult, 0) << mode;
    }
}

TEST_F(OpenCloseTest, SameFileTwiceGivesIndependentHandles) {
    const std::wstring game = Fixture(L"game.xex", TwoBlocks);
    const Handle first = plugin.Open(game);
    const Handle second = plugin.Open(game);
    ASSERT_GT(first, 0);
    ASSERT_NE(first, second);

    WideHeader header;
    // Reading one header through the first handle must not move the second handle's cursor.
    ASSERT_EQ(plugin.ReadHeaderExW(first, header.Record()), 0);  // first moves on, second does not
    EXPECT_EQ(plugin.CloseArchive(first), 0);

    int listed = 0;
    while (plugin.ReadHeaderExW(second, header.Record()) == 0) ++listed;
    // All five TwoBlocks entries come through on the second handle, even after the first handle is
    // closed.
    EXPECT_EQ(listed, 5);
}

TEST_F(OpenCloseTest, CloseAcceptsAnyValue) {
    const Handle handle = plugin.Open(Fixture(L"game.xex", TwoBlocks));
    ASSERT_EQ(handle, 1);
    // Zero, a never-issued number, -1 and a double close of the same handle all answer 0.
    for (Handle value : {Handle{0}, Handle{77}, Handle{-1}, handle, handle}) EXPECT_EQ(plugin.CloseArchive(value), 0);
    WideHeader header;
    // After the close the handle no longer reaches an archive, and the listing call answers 10,
    // the same code ProcessFile gives when there is no current entry.
    EXPECT_EQ(plugin.ReadHeaderExW(handle, header.Record()), 10);
}

}  // namespace
}  // namespace bixol::test
