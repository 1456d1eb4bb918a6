// Packer's pure helpers, linked in directly rather than through the DLL.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Packer.h"

namespace bixol {
namespace {

// The expected values follow the DOS packing: the date goes in the high half as (year-1980)<<9 |
// month<<5 | day, and the time in the low half as hour<<11 | minute<<5 | second/2. For 2000-02-29
// 12:00:01, 20<<9|2<<5|29 = 0x285D and 12<<11|0|1/2 = 0x6000, giving 0x285D6000. Years before 1980
// give 0, and 2108 puts 128 into a seven-bit field, which wraps to 0.
TEST(PackerHelpersTest, ToDosDateTime) {
    struct Case {
        int year, month, day, hour, minute, second;
        std::uint32_t expected;
    };
    const std::vector<Case> cases = {
        {1979, 12, 31, 23, 59, 59, 0},
        {1601, 1, 1, 0, 0, 0, 0},
        {1980, 1, 1, 0, 0, 0, 0x00210000},
        {2000, 2, 29, 12, 0, 1, 0x285D6000},
        {2024, 6, 15, 13, 45, 31, 0x58CF6DAF},
        {2107, 12, 31, 23, 59, 59, 0xFF9FBF7D},
        {2108, 1, 1, 0, 0, 0, 0x00210000},  // the year field wraps
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Packer::ToDosDateTime(c.year, c.month, c.day, c.hour, c.minute, c.second), c.expected) << c.year;
    }
}

// A rooted name is returned unchanged: a leading slash or backslash, or a letter and a colon,
// drive-relative included. Otherwise one backslash is added, and only when the folder does not
// already end in a separator. An empty side yields the other side, and dots or doubled separators
// are kept as given.
TEST(PackerHelpersTest, JoinPath) {
    struct Case {
        std::u16string folder, name, expected;
    };
    const std::vector<Case> cases = {
        {u"", u"x.bin", u"x.bin"},
        {u"C:\\out", u"", u"C:\\out"},
        {u"", u"", u""},
        {u"C:\\out", u"D:\\x.bin", u"D:\\x.bin"},
        {u"C:\\out", u"\\x.bin", u"\\x.bin"},
        {u"C:\\out", u"/x.bin", u"/x.bin"},
        {u"C:\\out", u"C:x.bin", u"C:x.bin"},
        {u"C:\\out", u"z:x", u"z:x"},
        {u"C:\\out", u"1:x.bin", u"C:\\out\\1:x.bin"},  // not a drive letter
        {u"C:\\out", u"memory.bin", u"C:\\out\\memory.bin"},
        {u"C:\\out\\", u"memory.bin", u"C:\\out\\memory.bin"},
        {u"C:/out/", u"memory.bin", u"C:/out/memory.bin"},
        {u"C:\\out", u"..\\.\\x.bin", u"C:\\out\\..\\.\\x.bin"},
        {u"C:\\out\\\\", u"x", u"C:\\out\\\\x"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Packer::JoinPath(c.folder, c.name), c.expected)
            << std::string(c.folder.begin(), c.folder.end()) << " + " << std::string(c.name.begin(), c.name.end());
    }
}

// The lambda fills the buffer with 'Z' first, so any byte still holding 'Z' was not written.
TEST(PackerHelpersTest, CopyAnsiKeepsWholeTextsOrNone) {
    char buffer[8];
    auto copy = [&](std::u16string_view text, std::int32_t size) {
        std::memset(buffer, 'Z', sizeof buffer);
        Packer::CopyAnsi(text, buffer, size);
    };
    copy(u"abc", 4);  // exactly fits: three bytes and the NUL
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(buffer[4], 'Z');
    // The size counts the NUL, so four bytes hold at most three characters, and a longer text
    // leaves only an empty string.
    copy(u"abcd", 4);  // one byte too long: empty, not cut
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(buffer[4], 'Z');
    copy(u"abc", 1);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(buffer[1], 'Z');
    copy(u"", 8);
    EXPECT_EQ(buffer[0], '\0');
    // A size of zero or below writes nothing at all, not even the NUL.
    copy(u"abc", 0);
    EXPECT_EQ(buffer[0], 'Z');
    copy(u"abc", -3);
    EXPECT_EQ(buffer[0], 'Z');
    Packer::CopyAnsi(u"abc", nullptr, 8);  // nothing to write into
}

// Unlike CopyAnsi, a long text is cut to size minus one units plus a NUL, even in the middle of a
// surrogate pair.
TEST(PackerHelpersTest, CopyWideCutsToTheField) {
    wchar_t buffer[6];
    auto copy = [&](std::u16string_view text, std::int32_t size) {
        std::fill(std::begin(buffer), std::end(buffer), L'Z');
        Packer::CopyWide(text, buffer, size);
    };
    copy(u"abcd", 5);
    EXPECT_EQ(std::wstring(buffer), L"abcd");
    copy(u"abcdef", 5);
    EXPECT_EQ(std::wstring(buffer), L"abcd");
    EXPECT_EQ(buffer[5], L'Z');
    copy(u"ab\U0001F600", 4);  // the cut falls inside the surrogate pair
    EXPECT_EQ(std::wstring(buffer), (std::wstring{L'a', L'b', static_cast<wchar_t>(0xD83D)}));
    copy(u"", 5);
    EXPECT_EQ(buffer[0], L'\0');
    copy(u"abc", 0);
    EXPECT_EQ(buffer[0], L'Z');
}

}  // namespace
}  // namespace bixol
