// Runs only as its own CTest entry, with TZ=Europe/Bratislava.

#include <cstdlib>
#include <vector>

#include "PluginTest.h"

namespace bixol::test {
namespace {

using LocalTimeTest = PluginTest;

// Packs a DOS date and time. The year less 1980 goes in from bit 25, then month at 21, day at 16,
// hour at 11 and minute at 5, with seconds halved in the low bits. Odd seconds round down: 59
// becomes 29, read back as 58. So the October 00:59:59 UTC case expects 02:59:58.
std::uint32_t Dos(int year, int month, int day, int hour, int minute, int second) {
    return static_cast<std::uint32_t>((year - 1980) << 25 | month << 21 | day << 16 | hour << 11 | minute << 5 |
                                      second / 2);
}

TEST_F(LocalTimeTest, LastWriteTimeUsesTheOffsetInForceAtThatInstant) {
    wchar_t zone[64] = {};
    GetEnvironmentVariableW(L"TZ", zone, 64);
    // The test reads TZ from the environment, so other runs skip it instead of failing.
    if (std::wstring(zone) != L"Europe/Bratislava") GTEST_SKIP() << "needs TZ=Europe/Bratislava";

    struct Case {
        SYSTEMTIME utc;  // year, month, weekday, day, hour, minute, second, ms
        std::uint32_t local;
    };
    // Each pair straddles a change: one second before it the old offset applies, and at or after
    // it the new one. July gives +2 hours and January +1.
    const std::vector<Case> cases = {
        // Summer time began on 31 March 2024 at 01:00 UTC.
        {{2024, 3, 0, 31, 0, 59, 58, 0}, Dos(2024, 3, 31, 1, 59, 58)},
        {{2024, 3, 0, 31, 1, 0, 0, 0}, Dos(2024, 3, 31, 3, 0, 0)},
        // It ended on 27 October 2024 at 01:00 UTC.
        {{2024, 10, 0, 27, 0, 59, 59, 0}, Dos(2024, 10, 27, 2, 59, 58)},
        {{2024, 10, 0, 27, 1, 0, 1, 0}, Dos(2024, 10, 27, 2, 0, 0)},
        {{2023, 7, 0, 15, 10, 0, 0, 0}, Dos(2023, 7, 15, 12, 0, 0)},
        {{2024, 1, 0, 15, 10, 0, 0, 0}, Dos(2024, 1, 15, 11, 0, 0)},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const std::wstring path = Fixture(L"t" + std::to_wstring(i) + L".xex", TwoBlocks);
        SetLastWriteUtc(path, cases[i].utc);
        const Handle handle = plugin.Open(path);
        ASSERT_GT(handle, 0);
        NarrowHeader narrow;
        WideHeader wide;
        ASSERT_EQ(plugin.ReadHeader(handle, narrow.Record()), 0);
        ASSERT_EQ(plugin.ReadHeaderExW(handle, wide.Record()), 0);
        EXPECT_EQ(narrow.U32(NarrowField::FileTime), cases[i].local);
        EXPECT_EQ(wide.U32(WideField::FileTime), cases[i].local);
    }
}

// 1979 lies before the DOS epoch and cannot be packed, so the time field must be 0.
TEST_F(LocalTimeTest, TimesBefore1980GiveZero) {
    const std::wstring path = Fixture(L"old.xex", TwoBlocks);
    SetLastWriteUtc(path, SYSTEMTIME{1979, 12, 0, 31, 12, 0, 0, 0});
    const Handle handle = plugin.Open(path);
    WideHeader header;
    ASSERT_EQ(plugin.ReadHeaderExW(handle, header.Record()), 0);
    EXPECT_EQ(header.U32(WideField::FileTime), 0u);
}

}  // namespace
}  // namespace bixol::test
