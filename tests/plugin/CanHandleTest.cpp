/*
 * Checks how the plugin recognises files and reports its capabilities. Each test writes fixtures
 * into the scratch folder and calls the narrow and the wide recognition entry points, expecting 1
 * or 0. The cases show that the answer rests on the first six bytes: one 0xFF 0xFF header word,
 * then a start and an end address read low byte first, with the end not below the start. Names
 * that reach no file, folders, and files held open for writing all give 0.
 */
#include <string>
#include <vector>

#include "PluginTest.h"

namespace bixol::test {
namespace {

using CanHandleTest = PluginTest;

// In the first case the start is 0x2000 and the end is 0x20FF. "start equal to end" uses 0x2000
// for both and still gives 1. "end below start" drops the end to 0x1FFF and gives 0. So equal
// addresses pass and a reversed range does not.
TEST_F(CanHandleTest, DecidesByTheFirstSixBytes) {
    struct Case {
        const char* what;
        Bytes content;
        int expected;
    };
    const std::vector<Case> cases = {
        {"exactly six bytes", {0xFF, 0xFF, 0x00, 0x20, 0xFF, 0x20}, 1},
        {"longer file", {0xFF, 0xFF, 0x00, 0x20, 0xFF, 0x20, 0x12, 0x34, 0x56}, 1},
        {"start equal to end", {0xFF, 0xFF, 0x00, 0x20, 0x00, 0x20}, 1},
        {"end below start", {0xFF, 0xFF, 0x00, 0x20, 0xFF, 0x1F}, 0},
        {"five bytes", {0xFF, 0xFF, 0x00, 0x20, 0xFF}, 0},
        {"empty", {}, 0},
        {"two header words", {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x20, 0xFF, 0x20}, 0},
        {"no header word", {0x00, 0x20, 0xFF, 0x20, 0x00, 0x00}, 0},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        // The index goes into the file name, so no case overwrites another's fixture. The same
        // path reaches both entry points, and the narrow one gets it through the ANSI code page.
        const std::wstring path = Fixture(L"case" + std::to_wstring(i) + L".bin", cases[i].content);
        std::wstring wide = path;
        std::string narrow = ToAnsi(path);
        EXPECT_EQ(plugin.CanYouHandleThisFileW(wide.data()), cases[i].expected);
        EXPECT_EQ(plugin.CanYouHandleThisFile(narrow.data()), cases[i].expected);
    }
}

TEST_F(CanHandleTest, NamesThatReachNoFileGiveZero) {
    EXPECT_EQ(plugin.CanYouHandleThisFileW(nullptr), 0);
    // Null and small integers cast to pointers must each give 0. Streaming the value names the
    // failing case.
    for (std::uintptr_t value : {std::uintptr_t{0}, std::uintptr_t{1}, std::uintptr_t{0xFFFF}}) {
        EXPECT_EQ(plugin.CanYouHandleThisFile(reinterpret_cast<char*>(value)), 0) << value;
    }
    std::wstring empty;
    std::string emptyNarrow;
    // An empty string still holds its terminating NUL, so data() gives an empty name rather than a
    // null pointer.
    EXPECT_EQ(plugin.CanYouHandleThisFileW(empty.data()), 0);
    EXPECT_EQ(plugin.CanYouHandleThisFile(emptyNarrow.data()), 0);
    std::wstring missing = dir / L"missing.xex";
    EXPECT_EQ(plugin.CanYouHandleThisFileW(missing.data()), 0);
    // The query must not leave a file behind where none existed.
    EXPECT_FALSE(Exists(missing)) << "nothing is created";
    std::wstring folder = dir / L"folder.xex";
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    EXPECT_EQ(plugin.CanYouHandleThisFileW(folder.data()), 0);
}

// A writer that shares both reading and writing must still make the query give 0. A reader that
// shares only reading leaves it at 1.
TEST_F(CanHandleTest, FileHeldOpenForWritingGivesZero) {
    std::wstring path = Fixture(L"game.xex", TwoBlocks);
    HANDLE writer = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    EXPECT_EQ(plugin.CanYouHandleThisFileW(path.data()), 0);
    CloseHandle(writer);

    HANDLE reader = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    EXPECT_EQ(plugin.CanYouHandleThisFileW(path.data()), 1);
    CloseHandle(reader);

    // The test let the file go: it can be written again.
    HANDLE again = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(again, INVALID_HANDLE_VALUE);
    CloseHandle(again);
}

// Asking twice shows that the first call leaves nothing behind that changes the second.
TEST_F(CanHandleTest, CapabilitiesAreConstant) {
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(plugin.GetPackerCaps(), 448);
        EXPECT_EQ(plugin.GetBackgroundFlags(), 1);
    }
}

}  // namespace
}  // namespace bixol::test
