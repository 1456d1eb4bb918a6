/*
 * Exercises ProcessFile and ProcessFileW on an open TwoBlocks archive. It covers skipping, testing
 * and extracting the current entry, how folder and name join into a destination, the codes for
 * write failures and aborts, and how the progress callbacks are registered and called. SetUp opens
 * the archive and registers Reports::Narrow and Reports::Wide. Each case moves the cursor with
 * SeekTo before processing, because ProcessFile acts on the entry that the last header call
 * returned. Reports collects what the callbacks received, so each case checks both the return code
 * and Reports::Taken(), and several cases swap in callbacks that fault or throw.
 */
#include <stdexcept>
#include <string>
#include <vector>

#include "PluginTest.h"

namespace bixol::test {
namespace {

// An open archive of TwoBlocks with both callbacks registered.
class ProcessFileTest : public PluginTest {
protected:
    // The out folder is created after the open and starts empty, which OutIsEmpty relies on.
    void SetUp() override {
        game = Fixture(L"game.xex", TwoBlocks);
        handle = plugin.Open(game);
        ASSERT_GT(handle, 0);
        plugin.SetProcessDataProc(handle, &Reports::Narrow);
        plugin.SetProcessDataProcW(handle, &Reports::Wide);
        out = dir / L"out";
        ASSERT_TRUE(CreateDirectoryW(out.c_str(), nullptr));
    }

    void SeekTo(const std::wstring& name) { ASSERT_TRUE(plugin.SeekTo(handle, name)); }

    // A null folder or name is passed as a null pointer, not as an empty string, so cases can
    // compare the two forms.
    int ExtractW(const wchar_t* folder, const wchar_t* name) {
        std::wstring f = folder ? folder : L"";
        std::wstring n = name ? name : L"";
        return plugin.ProcessFileW(handle, ExtractOp, folder ? f.data() : nullptr, name ? n.data() : nullptr);
    }

    // Tests or extracts the current entry as out\info.txt, through either entry point.
    int ProcessAsInfo(int operation, bool wide) {
        // Both the narrow and the wide strings are built up front, so their pointers stay valid
        // through either call.
        std::wstring name = L"info.txt";
        std::string narrowFolder = ToAnsi(out);
        std::string narrowName = "info.txt";
        if (wide) return plugin.ProcessFileW(handle, operation, out.data(), name.data());
        return plugin.ProcessFile(handle, operation, narrowFolder.data(), narrowName.data());
    }

    // A folder that cannot be searched, such as a missing one, counts as empty, and only the . and
    // .. entries are ignored.
    bool OutIsEmpty() const {
        WIN32_FIND_DATAW found{};
        HANDLE search = FindFirstFileW((out + L"\\*").c_str(), &found);
        bool empty = true;
        if (search != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring name = found.cFileName;
                if (name != L"." && name != L"..") empty = false;
            } while (FindNextFileW(search, &found));
            FindClose(search);
        }
        return empty;
    }

    std::wstring game;
    std::wstring out;
    Handle handle = 0;
};

// Every operation code, 3 included, answers 10 when there is no current entry. That covers the
// time before the first header call, 0 and never-issued handles, the end of the listing, and a
// closed handle that had an entry.
TEST_F(ProcessFileTest, NoCurrentEntryGivesEndOfArchive) {
    std::wstring name = L"x.bin";
    auto expectEnd = [&](Handle h) {
        for (int operation : {SkipOp, TestOp, ExtractOp, 3}) {
            EXPECT_EQ(plugin.ProcessFileW(h, operation, out.data(), name.data()), 10) << h << " op " << operation;
            EXPECT_EQ(plugin.ProcessFile(h, operation, nullptr, nullptr), 10) << h << " op " << operation;
        }
    };
    expectEnd(handle);  // opened, no header call yet
    expectEnd(0);
    expectEnd(999);

    // A failed SeekTo reads every header, which leaves the cursor past the last one.
    EXPECT_FALSE(plugin.SeekTo(handle, L"no such entry"));
    expectEnd(handle);  // past the last entry

    const Handle other = plugin.Open(game);
    ASSERT_TRUE(plugin.SeekTo(other, L"info.txt"));
    // other had a current entry before the close, and closing must drop it.
    plugin.CloseArchive(other);
    expectEnd(other);

    EXPECT_TRUE(OutIsEmpty());
    EXPECT_TRUE(Reports::Taken().empty());
}

TEST_F(ProcessFileTest, SkipDoesNothing) {
    SeekTo(L"info.txt");
    std::wstring name = L"info.txt";
    EXPECT_EQ(plugin.ProcessFileW(handle, SkipOp, out.data(), name.data()), 0);
    EXPECT_TRUE(OutIsEmpty());
    EXPECT_TRUE(Reports::Taken().empty());
}

// The reported size is the low 32 bits of the first entry's unpacked size, taken from its header.
TEST_F(ProcessFileTest, TestReportsTheEntryNameAndLength) {
    WideHeader header;
    ASSERT_EQ(plugin.ReadHeaderExW(handle, header.Record()), 0);
    const int reportSize = static_cast<int>(header.U32(WideField::UnpSize));

    EXPECT_EQ(plugin.ProcessFileW(handle, TestOp, nullptr, nullptr), 0);
    EXPECT_EQ(plugin.ProcessFile(handle, TestOp, nullptr, nullptr), 0);
    // A destination name, empty or not, is reported alone; the folder plays no part.
    std::wstring name = L"copy.txt";
    std::wstring empty;
    EXPECT_EQ(plugin.ProcessFileW(handle, TestOp, out.data(), name.data()), 0);
    EXPECT_EQ(plugin.ProcessFileW(handle, TestOp, out.data(), empty.data()), 0);
    std::string narrowName = "copy.txt";
    EXPECT_EQ(plugin.ProcessFile(handle, TestOp, nullptr, narrowName.data()), 0);

    const std::vector<Report> taken = Reports::Taken();
    ASSERT_EQ(taken.size(), 5u);
    // The five calls in order: with no name the entry name is reported, with a name the name alone
    // is reported, an empty name included. The flag shows which callback received it.
    const std::vector<std::pair<std::wstring, bool>> expected = {
        {L"info.txt", true}, {L"info.txt", false}, {L"copy.txt", true}, {L"", true}, {L"copy.txt", false}};
    for (std::size_t i = 0; i < taken.size(); ++i) {
        EXPECT_EQ(taken[i].Name, expected[i].first) << i;
        EXPECT_EQ(taken[i].Wide, expected[i].second) << i;
        EXPECT_EQ(taken[i].Size, reportSize) << i;
    }
    EXPECT_TRUE(OutIsEmpty());
}

TEST_F(ProcessFileTest, TestOfABlockReportsItsBackslashName) {
    // Names inside the blocks folder use a backslash, and the narrow callback receives them byte
    // for byte.
    SeekTo(L"blocks\\002_3000-3002.bin");
    EXPECT_EQ(plugin.ProcessFile(handle, TestOp, nullptr, nullptr), 0);
    const std::vector<Report> taken = Reports::Taken();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].RawNarrow, "blocks\\002_3000-3002.bin");
    EXPECT_EQ(taken[0].Size, 3);
}

TEST_F(ProcessFileTest, ExtractWritesTheMemoryImageAndReportsThePath) {
    SeekTo(L"memory.bin");
    EXPECT_EQ(ExtractW(out.c_str(), L"memory.bin"), 0);
    const auto written = ReadBytes(out + L"\\memory.bin");
    ASSERT_TRUE(written.has_value());
    ASSERT_EQ(written->size(), 65536u);
    // The image places each block at its address: 0x2000 holds the first byte of block 001 (A9
    // 00), and 0x3002 holds the last byte of block 002 (01 02 03).
    EXPECT_EQ((*written)[0x2000], 0xA9);
    EXPECT_EQ((*written)[0x3002], 0x03);

    const std::vector<Report> taken = Reports::Taken();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].Name, out + L"\\memory.bin");
    EXPECT_EQ(taken[0].Size, 65536);
}

// An absent folder and an empty folder both take the name alone, and neither elsewhere nor sub is
// ever created.
TEST_F(ProcessFileTest, DestinationIsJoinedFromFolderAndName) {
    SeekTo(L"blocks\\001_2000-2001.bin");
    struct Case {
        std::wstring folder;
        bool folderAbsent;
        std::wstring name;
        std::wstring written;  // where the file lands and what the callback receives
    };
    const std::vector<Case> cases = {
        {out, false, L"a.bin", out + L"\\a.bin"},
        {out + L"\\", false, L"b.bin", out + L"\\b.bin"},
        {out + L"/", false, L"c.bin", out + L"/c.bin"},
        {L"", true, out + L"\\d.bin", out + L"\\d.bin"},
        {L"", false, out + L"\\e.bin", out + L"\\e.bin"},
        {dir.Path() + L"\\elsewhere", false, out + L"\\f.bin", out + L"\\f.bin"},  // rooted name wins
        {out, false, L"sub\\..\\g.bin", out + L"\\sub\\..\\g.bin"},                 // resolved on writing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.written.begin(), c.written.end()));
        Reports::Reset();
        EXPECT_EQ(ExtractW(c.folderAbsent ? nullptr : c.folder.c_str(), c.name.c_str()), 0);
        const std::vector<Report> taken = Reports::Taken();
        ASSERT_EQ(taken.size(), 1u);
        EXPECT_EQ(taken[0].Name, c.written);
        EXPECT_EQ(taken[0].Size, 2);
    }
    for (const wchar_t* name : {L"a.bin", L"b.bin", L"c.bin", L"d.bin", L"e.bin", L"f.bin", L"g.bin"}) {
        EXPECT_EQ(ReadBytes(out + L"\\" + name), (Bytes{0xA9, 0x00})) << name;
    }
    EXPECT_FALSE(Exists(dir / L"elsewhere"));
    EXPECT_FALSE(Exists(out + L"\\sub"));
}

// The existing 5000-byte file must be cut to the three block bytes, not overwritten in place.
TEST_F(ProcessFileTest, ExtractOverALongerFileLeavesExactlyTheContent) {
    const std::wstring target = out + L"\\block.bin";
    WriteBytes(target, Bytes(5000, 0x55));
    SeekTo(L"blocks\\002_3000-3002.bin");
    EXPECT_EQ(ExtractW(out.c_str(), L"block.bin"), 0);
    EXPECT_EQ(ReadBytes(target), (Bytes{0x01, 0x02, 0x03}));
}

TEST_F(ProcessFileTest, ExtractToALongPath) {
    // Folders whose full path passes the plain form's limit of 260 characters.
    std::wstring folder = out;
    while (folder.size() < 300) {
        folder += L"\\" + std::wstring(60, L'x');
        ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + folder).c_str(), nullptr));
    }
    SeekTo(L"memory.bin");
    EXPECT_EQ(ExtractW(folder.c_str(), L"memory.bin"), 0);
    const auto written = ReadBytes(L"\\\\?\\" + folder + L"\\memory.bin");
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(written->size(), 65536u);
    const std::vector<Report> taken = Reports::Taken();
    ASSERT_EQ(taken.size(), 1u);
    // The report carries the plain path the caller gave, without the prefix.
    EXPECT_EQ(taken[0].Name, folder + L"\\memory.bin");
}

TEST_F(ProcessFileTest, NothingHappensForTheDirectoryOtherCodesAndAbsentNames) {
    // The directory entry answers 0 for every operation and creates nothing.
    SeekTo(L"blocks");
    std::wstring blocks = L"blocks";
    for (int operation : {TestOp, ExtractOp, 3}) {
        EXPECT_EQ(plugin.ProcessFileW(handle, operation, out.data(), blocks.data()), 0) << operation;
    }
    EXPECT_EQ(plugin.ProcessFileW(handle, TestOp, nullptr, nullptr), 0);
    EXPECT_FALSE(Exists(out + L"\\blocks"));

    SeekTo(L"blocks\\001_2000-2001.bin");
    std::wstring name = L"x.bin";
    // Unknown codes on a file entry answer 0 without writing or reporting anything.
    for (int operation : {3, -1, 1000}) {
        EXPECT_EQ(plugin.ProcessFileW(handle, operation, out.data(), name.data()), 0) << operation;
    }
    EXPECT_EQ(ExtractW(out.c_str(), nullptr), 0);
    std::string folder = ToAnsi(out);
    // Small integers passed as the narrow name are treated like an absent name: the call returns
    // 0, writes no file and makes no report.
    for (std::uintptr_t value : {std::uintptr_t{1}, std::uintptr_t{0x1234}, std::uintptr_t{65535}}) {
        EXPECT_EQ(plugin.ProcessFile(handle, ExtractOp, folder.data(), reinterpret_cast<char*>(value)), 0) << value;
    }
    EXPECT_TRUE(OutIsEmpty());
    EXPECT_TRUE(Reports::Taken().empty());
}

// Failures make no report and leave the cursor in place. A missing folder or a target that is a
// folder gives 16, and a file held unshared by another handle gives 19.
TEST_F(ProcessFileTest, WriteFailuresGiveTheirCodesAndNoReport) {
    SeekTo(L"info.txt");

    // A folder that does not exist: 16, and it is not made.
    EXPECT_EQ(ExtractW((out + L"\\missing").c_str(), L"info.txt"), 16);
    EXPECT_FALSE(Exists(out + L"\\missing"));

    // The destination is a folder: access denied, 16.
    ASSERT_TRUE(CreateDirectoryW((out + L"\\taken").c_str(), nullptr));
    EXPECT_EQ(ExtractW(out.c_str(), L"taken"), 16);

    // Another handle writes the file and shares nothing: 19.
    const std::wstring busy = out + L"\\busy.txt";
    // Sharing mode 0 makes the plug-in's own create of busy.txt fail with a sharing violation.
    HANDLE writer = CreateFileW(busy.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    EXPECT_EQ(ExtractW(out.c_str(), L"busy.txt"), 19);
    CloseHandle(writer);

    // An empty path after joining: a code, not a crash.
    const int empty = ExtractW(nullptr, L"");
    // An empty joined path may be refused at either stage, so both codes are accepted.
    EXPECT_TRUE(empty == 16 || empty == 19) << empty;

    EXPECT_TRUE(Reports::Taken().empty());

    // The cursor did not move: the same entry can still be extracted.
    EXPECT_EQ(ExtractW(out.c_str(), L"info.txt"), 0);
    EXPECT_EQ(Reports::Taken().size(), 1u);
}

TEST_F(ProcessFileTest, CallbackAnsweringZeroAborts) {
    SeekTo(L"memory.bin");
    // Reset(0) makes both callbacks answer 0, and the plug-in turns that into 21 for each later
    // call here, test operations included.
    Reports::Reset(0);
    const std::wstring target = out + L"\\memory.bin";
    // FileCompleteWhenReported shows that the whole 65536-byte file was already on disk when the
    // callback ran.
    Reports::WatchFile(target, 65536);
    EXPECT_EQ(ExtractW(out.c_str(), L"memory.bin"), 21);
    ASSERT_EQ(Reports::Taken().size(), 1u);
    EXPECT_TRUE(Reports::Taken()[0].FileCompleteWhenReported);
    const auto written = ReadBytes(target);
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(written->size(), 65536u) << "an aborted extract keeps its complete file";

    EXPECT_EQ(plugin.ProcessFileW(handle, TestOp, nullptr, nullptr), 21);
    EXPECT_EQ(plugin.ProcessFile(handle, TestOp, nullptr, nullptr), 21);
}

TEST_F(ProcessFileTest, EachCallbackSlotServesOnlyItsOwnKind) {
    SeekTo(L"blocks\\001_2000-2001.bin");

    // The setters' handle argument plays no part: 0 clears the slot and 12345 sets it, and the
    // slot serves the open handle either way.
    plugin.SetProcessDataProcW(0, nullptr);  // narrow callback alone
    EXPECT_EQ(ExtractW(out.c_str(), L"w.bin"), 0);
    EXPECT_TRUE(Exists(out + L"\\w.bin"));
    EXPECT_TRUE(Reports::Taken().empty());

    plugin.SetProcessDataProc(0, nullptr);  // no callback at all
    EXPECT_EQ(ExtractW(out.c_str(), L"none.bin"), 0);
    EXPECT_EQ(plugin.ProcessFileW(handle, TestOp, nullptr, nullptr), 0);
    EXPECT_EQ(plugin.ProcessFile(handle, TestOp, nullptr, nullptr), 0);
    EXPECT_TRUE(Exists(out + L"\\none.bin"));

    plugin.SetProcessDataProcW(12345, &Reports::Wide);  // wide alone, under a handle never issued
    std::string folder = ToAnsi(out);
    std::string name = "n.bin";
    // A narrow extract reports nothing when only the wide callback is set, while the wide test
    // that follows does report.
    EXPECT_EQ(plugin.ProcessFile(handle, ExtractOp, folder.data(), name.data()), 0);
    EXPECT_TRUE(Exists(out + L"\\n.bin"));
    EXPECT_TRUE(Reports::Taken().empty());
    EXPECT_EQ(plugin.ProcessFileW(handle, TestOp, nullptr, nullptr), 0);
    EXPECT_EQ(Reports::Taken().size(), 1u);
}

TEST_F(ProcessFileTest, CallbacksServeEveryArchiveAndOutliveTheirHandle) {
    // Callbacks registered under the closed handle still serve the next archive.
    plugin.CloseArchive(handle);
    const Handle later = plugin.Open(game);
    ASSERT_TRUE(plugin.SeekTo(later, L"info.txt"));
    EXPECT_EQ(plugin.ProcessFileW(later, TestOp, nullptr, nullptr), 0);
    EXPECT_EQ(Reports::Taken().size(), 1u);
}

// Extract does not move the cursor, so the second call writes block 002 again over the one-byte
// file.
TEST_F(ProcessFileTest, RepeatedExtractActsOnTheSameEntry) {
    SeekTo(L"blocks\\002_3000-3002.bin");
    EXPECT_EQ(ExtractW(out.c_str(), L"one.bin"), 0);
    WriteBytes(out + L"\\one.bin", Bytes{0xEE});
    EXPECT_EQ(ExtractW(out.c_str(), L"one.bin"), 0);
    EXPECT_EQ(ReadBytes(out + L"\\one.bin"), (Bytes{0x01, 0x02, 0x03}));
    EXPECT_EQ(Reports::Taken().size(), 2u);
}

// Host callbacks that run into an exception of their own after or before their report.
int* volatile nowhere = nullptr;  // volatile: a real store through null, not a trap the compiler puts in

// Reports first, then stores through a null pointer, which raises an access violation inside the
// callback.
int WINAPI ReportThenFault(char* name, int size) {
    Reports::Narrow(name, size);
    *nowhere = 1;
    return 1;
}

int WINAPI ReportThenFaultW(wchar_t* name, int size) {
    Reports::Wide(name, size);
    *nowhere = 1;
    return 1;
}

// noinline keeps the throw in a separate call, so unwinding passes through a real frame.
[[gnu::noinline]] void ThrowHostError() { throw std::runtime_error("the host's own"); }

// The exception is thrown and caught inside the host callback, and the plug-in must not intercept
// it.
int WINAPI CatchOwnThrow(char* name, int size) {
    try {
        ThrowHostError();
    } catch (const std::runtime_error&) {
        return Reports::Narrow(name, size);
    }
    return 0;
}

int WINAPI CatchOwnThrowW(wchar_t* name, int size) {
    try {
        ThrowHostError();
    } catch (const std::runtime_error&) {
        return Reports::Wide(name, size);
    }
    return 0;
}

// For each ProcessCases entry, the faulting callback must give 19 with its report already counted,
// and the file exists only for ExtractOp. The same entry then succeeds on the same handle once
// well-behaved callbacks are back.
TEST_F(ProcessFileTest, CallbackFaultGivesWriteErrorAndLeavesThePluginUsable) {
    SeekTo(L"info.txt");
    const std::wstring target = out + L"\\info.txt";
    for (const ProcessCase& c : ProcessCases) {
        SCOPED_TRACE(c.what);
        RemoveTree(target);
        Reports::Reset();
        plugin.SetProcessDataProc(handle, &ReportThenFault);
        plugin.SetProcessDataProcW(handle, &ReportThenFaultW);
        EXPECT_EQ(ProcessAsInfo(c.operation, c.wide), 19);
        ASSERT_EQ(Reports::Taken().size(), 1u);
        EXPECT_EQ(Reports::Taken()[0].Wide, c.wide);
        EXPECT_EQ(Exists(target), c.operation == ExtractOp);

        // The same entry again on the same handle, with a callback that behaves.
        plugin.SetProcessDataProc(handle, &Reports::Narrow);
        plugin.SetProcessDataProcW(handle, &Reports::Wide);
        EXPECT_EQ(ProcessAsInfo(c.operation, c.wide), 0);
        EXPECT_EQ(Reports::Taken().size(), 2u);
    }
    // The cursor stayed on info.txt throughout, so the next header is memory.bin.
    WideHeader header;
    ASSERT_EQ(plugin.ReadHeaderExW(handle, header.Record()), 0);
    EXPECT_EQ(header.Wide(WideField::FileName), L"memory.bin");
    EXPECT_EQ(plugin.CloseArchive(handle), 0);

    // A fresh handle on the same file still opens and lists after the faults.
    const Handle again = plugin.Open(game);
    ASSERT_GT(again, 0);
    EXPECT_TRUE(plugin.SeekTo(again, L"memory.bin"));
    EXPECT_EQ(plugin.CloseArchive(again), 0);
}

// The access violation comes after the file is fully written, and the file is kept.
TEST_F(ProcessFileTest, CallbackFaultAfterExtractKeepsTheCompleteFile) {
    SeekTo(L"memory.bin");
    const std::wstring target = out + L"\\memory.bin";
    Reports::WatchFile(target, 65536);
    plugin.SetProcessDataProcW(handle, &ReportThenFaultW);
    EXPECT_EQ(ExtractW(out.c_str(), L"memory.bin"), 19);
    ASSERT_EQ(Reports::Taken().size(), 1u);
    EXPECT_TRUE(Reports::Taken()[0].FileCompleteWhenReported);
    const auto written = ReadBytes(target);
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(written->size(), 65536u);
}

// Each case answers 0 with exactly one report, from the callback that matches the entry point.
TEST_F(ProcessFileTest, CallbackThatCatchesItsOwnExceptionAnswersNormally) {
    SeekTo(L"info.txt");
    plugin.SetProcessDataProc(handle, &CatchOwnThrow);
    plugin.SetProcessDataProcW(handle, &CatchOwnThrowW);
    for (const ProcessCase& c : ProcessCases) {
        SCOPED_TRACE(c.what);
        Reports::Reset();
        EXPECT_EQ(ProcessAsInfo(c.operation, c.wide), 0);
        const std::vector<Report> taken = Reports::Taken();
        ASSERT_EQ(taken.size(), 1u);
        EXPECT_EQ(taken[0].Wide, c.wide);
    }
}

int WINAPI ChangeVolumeMustNotBeCalled(char*, int) {
    ADD_FAILURE() << "change-volume callback called";
    return 0;
}

int WINAPI ChangeVolumeMustNotBeCalledW(wchar_t*, int) {
    ADD_FAILURE() << "change-volume callback called";
    return 0;
}

// Neither the successful extract nor the one that fails with 16 for a missing folder calls the
// change-volume callbacks.
TEST_F(ProcessFileTest, ChangeVolumeCallbacksAreAcceptedAndNeverCalled) {
    plugin.SetChangeVolProc(handle, &ChangeVolumeMustNotBeCalled);
    plugin.SetChangeVolProcW(handle, &ChangeVolumeMustNotBeCalledW);
    SeekTo(L"memory.bin");
    EXPECT_EQ(ExtractW(out.c_str(), L"memory.bin"), 0);
    EXPECT_EQ(ExtractW((out + L"\\missing").c_str(), L"memory.bin"), 16);
}

}  // namespace
}  // namespace bixol::test
