// Runs only as its own CTest entry, with LC_ALL=sk_SK.UTF-8: Wine then gives
// programs the Central European ANSI code page 1250.

#include "PluginTest.h"

namespace bixol::test {
namespace {

// Each test is skipped unless the process runs under the Central European ANSI code page.
class SlovakTextTest : public PluginTest {
protected:
    void SetUp() override {
        if (GetACP() != 1250) GTEST_SKIP() << "needs the ANSI code page 1250 (LC_ALL=sk_SK.UTF-8)";
    }
};

TEST_F(SlovakTextTest, NarrowTextsTravelInTheAnsiCodePage) {
    const std::wstring name = L"\u017Elt\u00FD k\u00F4\u0148.xex";  // "žltý kôň.xex"
    const std::wstring path = Fixture(name, TwoBlocks);
    std::string narrow = ToAnsi(path);
    // Confirms that ToAnsi produced single-byte code page text before the plug-in is judged on it.
    ASSERT_NE(narrow.find("\x9Elt\xFD k\xF4\xF2"), std::string::npos) << "code page 1250 bytes";

    EXPECT_EQ(plugin.CanYouHandleThisFile(narrow.data()), 1);
    std::int32_t result = -1;
    const Handle handle = plugin.OpenNarrow(narrow, &result);
    ASSERT_GT(handle, 0);
    EXPECT_EQ(result, 0);

    NarrowHeader header;
    ASSERT_EQ(plugin.ReadHeader(handle, header.Record()), 0);
    // The narrow header gives back the caller's bytes unchanged.
    EXPECT_EQ(header.Ansi(NarrowField::ArcName), narrow);
    WideHeader wide;
    ASSERT_EQ(plugin.ReadHeaderExW(handle, wide.Record()), 0);
    // The wide header must hold the original UTF-16 name, so the plug-in decoded the narrow name
    // through the ANSI code page.
    EXPECT_EQ(wide.Wide(WideField::ArcName), path) << "the narrow name was decoded, not taken byte by byte";

    plugin.SetProcessDataProc(handle, &Reports::Narrow);
    std::string folder = ToAnsi(dir.Path());
    std::string target = ToAnsi(L"\u010Du\u010Doriedka.bin");  // "čučoriedka.bin"
    EXPECT_EQ(plugin.ProcessFile(handle, 2, folder.data(), target.data()), 0);
    const std::wstring written = dir / L"\u010Du\u010Doriedka.bin";
    const auto bytes = ReadBytes(written);
    ASSERT_TRUE(bytes.has_value());
    // A full file of the expected size shows that the narrow folder and target names were decoded
    // correctly.
    EXPECT_EQ(bytes->size(), 65536u);

    const std::vector<Report> taken = Reports::Taken();
    ASSERT_EQ(taken.size(), 1u);
    // The progress callback gets the written file's path in the ANSI code page as well.
    EXPECT_EQ(taken[0].RawNarrow, ToAnsi(written));
}

}  // namespace
}  // namespace bixol::test
