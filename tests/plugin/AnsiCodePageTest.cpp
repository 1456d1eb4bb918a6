// Narrow texts in two ANSI code pages. Each suite runs only as its own CTest entry,
// under the Unix locale that makes Wine give programs that code page:
// sk_SK.UTF-8 gives 1250 (Central European), hi_IN.UTF-8 gives 65001 (UTF-8, where a
// character may take three bytes).

#include <string>
#include <vector>

#include "PluginTest.h"

namespace bixol::test {
namespace {

class AnsiCodePageTest : public PluginTest {
protected:
    // Makes the fixture `name` and opens it through the narrow entry points; both
    // header records must name it, the wide one decoded from the code page.
    Handle OpenNarrow(const std::wstring& name, const std::string& expectedBytes) {
        const std::wstring path = Fixture(name, TwoBlocks);
        std::string narrow = ToAnsi(path);
        EXPECT_NE(narrow.find(expectedBytes), std::string::npos) << "the code page's bytes";

        EXPECT_EQ(plugin.CanYouHandleThisFile(narrow.data()), 1);
        std::int32_t result = -1;
        const Handle handle = plugin.OpenNarrow(narrow, &result);
        EXPECT_EQ(result, 0);
        if (handle <= 0) return handle;

        NarrowHeader header;
        EXPECT_EQ(plugin.ReadHeader(handle, header.Record()), 0);
        EXPECT_EQ(header.Ansi(NarrowField::ArcName), narrow);
        EXPECT_EQ(header.Ansi(NarrowField::FileName), "info.txt");
        WideHeader wide;
        EXPECT_EQ(plugin.ReadHeaderExW(handle, wide.Record()), 0);
        EXPECT_EQ(wide.Wide(WideField::ArcName), path) << "the narrow name was decoded, not taken byte by byte";
        EXPECT_EQ(wide.Wide(WideField::FileName), L"memory.bin");
        return handle;
    }
};

class SlovakTextTest : public AnsiCodePageTest {
protected:
    void SetUp() override {
        if (GetACP() != 1250) GTEST_SKIP() << "needs the ANSI code page 1250 (LC_ALL=sk_SK.UTF-8)";
    }
};

class Utf8CodePageTest : public AnsiCodePageTest {
protected:
    void SetUp() override {
        if (GetACP() != CP_UTF8) GTEST_SKIP() << "needs the ANSI code page 65001 (LC_ALL=hi_IN.UTF-8)";
    }
};

TEST_F(SlovakTextTest, NarrowTextsTravelInTheAnsiCodePage) {
    // "žltý kôň.xex"
    const Handle handle = OpenNarrow(L"\u017Elt\u00FD k\u00F4\u0148.xex", "\x9Elt\xFD k\xF4\xF2");
    ASSERT_GT(handle, 0);

    plugin.SetProcessDataProc(handle, &Reports::Narrow);
    std::string folder = ToAnsi(dir.Path());
    std::string target = ToAnsi(L"\u010Du\u010Doriedka.bin");  // "čučoriedka.bin"
    EXPECT_EQ(plugin.ProcessFile(handle, 2, folder.data(), target.data()), 0);
    const std::wstring written = dir / L"\u010Du\u010Doriedka.bin";
    const auto bytes = ReadBytes(written);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(bytes->size(), 65536u);

    const std::vector<Report> taken = Reports::Taken();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].RawNarrow, ToAnsi(written));
}

TEST_F(Utf8CodePageTest, NarrowNamesWithThreeByteCharacters) {
    // "खेल €.xex"
    const Handle handle =
        OpenNarrow(L"\u0916\u0947\u0932 \u20AC.xex", "\xE0\xA4\x96\xE0\xA5\x87\xE0\xA4\xB2 \xE2\x82\xAC");
    ASSERT_GT(handle, 0);

    // 80 euro signs: 240 bytes in UTF-8, more than twice the name's length in units.
    plugin.SetProcessDataProc(handle, &Reports::Narrow);
    std::string folder = ToAnsi(dir.Path());
    std::string target = ToAnsi(std::wstring(80, L'\u20AC'));
    EXPECT_EQ(plugin.ProcessFile(handle, 1, nullptr, target.data()), 0);
    EXPECT_EQ(plugin.ProcessFile(handle, 2, folder.data(), target.data()), 0);
    const std::wstring written = dir / std::wstring(80, L'\u20AC');
    const auto bytes = ReadBytes(written);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(bytes->size(), 65536u);

    const std::vector<Report> taken = Reports::Taken();
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0].RawNarrow, target);
    EXPECT_EQ(taken[1].RawNarrow, ToAnsi(written));
    EXPECT_EQ(taken[1].Size, 65536);
    EXPECT_EQ(plugin.CloseArchive(handle), 0);
}

}  // namespace
}  // namespace bixol::test
