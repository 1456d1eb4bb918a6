// A host that keeps to one thread and lets its progress callback fault. It stands in
// for the suite's callback-fault tests where 32-bit Wine runs under qemu's user-mode
// emulation: there every test program of the suite has a second thread (GoogleTest
// starts one for its thread-local values), and with two threads the emulation
// dispatches a fault on the other thread's handler chain, whatever the plug-in does.

#include <windows.h>

#include <cstdio>
#include <string>

#include "CallbackProbes.h"
#include "HostFiles.h"
#include "PluginHost.h"

namespace bixol::test {
namespace {

int* volatile nowhere = nullptr;  // volatile: a real store through null, not a trap the compiler puts in
// Shared by the narrow and wide callbacks below, so the count holds whichever entry point the
// plug-in reports through; Run zeroes it before each case.
int reports = 0;

int WINAPI Count(char*, int) { return ++reports; }
int WINAPI CountW(wchar_t*, int) { return ++reports; }

// Counts before the faulting store, so reports shows that the callback was entered even though it
// does not come back through its return.
int WINAPI CountThenFault(char*, int) {
    ++reports;
    *nowhere = 1;
    return 1;
}

int WINAPI CountThenFaultW(wchar_t*, int) {
    ++reports;
    *nowhere = 1;
    return 1;
}

int failures = 0;

// Prints and counts a failure instead of stopping, so every later check still runs and main can
// report them all.
void Expect(bool holds, const std::string& what) {
    if (holds) return;
    std::printf("FAILED: %s\n", what.c_str());
    ++failures;
}

// BIXOL_SCRATCH_DIR has its slashes turned into backslashes, and both levels are created;
// CreateDirectoryW's result is not checked, so a folder that already exists is reused.
std::wstring ScratchFolder() {
    std::wstring folder = L"" BIXOL_SCRATCH_DIR;
    for (wchar_t& c : folder) {
        if (c == L'/') c = L'\\';
    }
    CreateDirectoryW(folder.c_str(), nullptr);
    folder += L"\\CallbackFaultCheck";
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

void Run() {
    PluginHost plugin;
    const std::wstring folder = ScratchFolder();
    const std::wstring game = folder + L"\\game.xex";
    const std::wstring extracted = folder + L"\\memory.bin";
    WriteBytes(game, TwoBlocks);
    const Handle handle = plugin.Open(game);
    // Without a handle none of the later calls mean anything, so a failed open records one failure
    // and ends the run.
    if (handle <= 0) return Expect(false, "archive opened");
    // Seeking through info.txt to memory.bin makes memory.bin the entry that every process call
    // below acts on.
    Expect(plugin.SeekTo(handle, L"info.txt"), "header of info.txt");
    Expect(plugin.SeekTo(handle, L"memory.bin"), "header of memory.bin");

    std::wstring wideFolder = folder;
    std::wstring wideName = L"memory.bin";
    std::string narrowFolder = ToAnsi(folder);
    std::string narrowName = "memory.bin";
    auto process = [&](const ProcessCase& c) {
        return c.wide ? plugin.ProcessFileW(handle, c.operation, wideFolder.data(), wideName.data())
                      : plugin.ProcessFile(handle, c.operation, narrowFolder.data(), narrowName.data());
    };
    // The same call made with known values in the registers the host keeps.
    auto processWithPatterns = [&](const ProcessCase& c) {
        return c.wide
                   ? CallWithPatterns(plugin.ProcessFileW, handle, c.operation, wideFolder.data(), wideName.data())
                   : CallWithPatterns(plugin.ProcessFile, handle, c.operation, narrowFolder.data(), narrowName.data());
    };

    // For each case, the plug-in first gets a callback that faults inside its one report and must
    // answer 19; the same entry, processed again with counting callbacks, must then answer 0 and
    // bring reports to 2.
    for (const ProcessCase& c : ProcessCases) {
        const std::string what = c.what;
        // Removed first, so a file found afterwards was written by this case's faulting call.
        DeleteFileW(extracted.c_str());
        reports = 0;
        plugin.SetProcessDataProc(handle, &CountThenFault);
        plugin.SetProcessDataProcW(handle, &CountThenFaultW);
        Expect(process(c) == 19, what + ": a faulting callback gives 19");
        Expect(reports == 1, what + ": the callback ran once");
        // Only extraction writes a file; the fault in the report must not cut it short of its
        // 65536 bytes.
        if (c.operation == ExtractOp) {
            const auto written = ReadBytes(extracted);
            Expect(written && written->size() == 65536, what + ": the file stays complete");
        }

        plugin.SetProcessDataProc(handle, &Count);
        plugin.SetProcessDataProcW(handle, &CountW);
        Expect(process(c) == 0, what + ": the same entry again gives 0");
        Expect(reports == 2, what + ": and one more report");
    }

    // These probes also overwrite callee-saved registers and floating-point control before
    // faulting; the mismatch mask must stay 0 both for the faulting call and for the call after
    // it.
    for (const FaultingCallback& callback : FaultingCallbacks()) {
        for (const ProcessCase& c : ProcessCases) {
            const std::string what = std::string(callback.What) + "; " + c.what;
            bixol_probe_callback_runs = 0;
            plugin.SetProcessDataProc(handle, callback.Narrow);
            plugin.SetProcessDataProcW(handle, callback.Wide);
            const PatternCall faulted = processWithPatterns(c);
            Expect(faulted.Result == 19, what + ": a callback that overwrites registers and faults gives 19");
            Expect(faulted.Mismatches == 0, what + ": registers changed: " + ChangedRegisters(faulted.Mismatches));
            Expect(bixol_probe_callback_runs == 1, what + ": the callback ran once");

            plugin.SetProcessDataProc(handle, &Count);
            plugin.SetProcessDataProcW(handle, &CountW);
            const PatternCall returned = processWithPatterns(c);
            Expect(returned.Result == 0 && returned.Mismatches == 0,
                   what + ": the call after it gives 0, registers kept");
        }
    }

    // The guard alone, where no compiled frame stands between it and the caller.
    char reportName[] = "memory.bin";
    // Calls the guard directly with each narrow probe; per the message, a Result of 0 with answer
    // still at -1 is how the guard answers that the callback faulted.
    for (const FaultingCallback& callback : FaultingCallbacks()) {
        const std::string what = std::string("the guard alone, ") + callback.What;
        bixol_probe_callback_runs = 0;
        int answer = -1;
        const PatternCall faulted = CallGuardWithPatterns(callback.Narrow, reportName, 7, &answer);
        Expect(faulted.Result == 0 && answer == -1, what + ": answers that the callback faulted");
        Expect(faulted.Mismatches == 0, what + ": registers changed: " + ChangedRegisters(faulted.Mismatches));
        Expect(bixol_probe_callback_runs == 1, what + ": the callback ran once");
    }

#if defined(__i386__)
    // On i686, these callbacks catch their own fault with a handler record they push, so the
    // plug-in sees them return and must answer 0 with one report.
    plugin.SetProcessDataProc(handle, &bixol_probe_own_record);
    plugin.SetProcessDataProcW(handle, &bixol_probe_own_recordW);
    for (const ProcessCase& c : ProcessCases) {
        const std::string what = std::string("a callback with its own handler record; ") + c.what;
        bixol_probe_callback_runs = 0;
        bixol_probe_own_handler_runs = 0;
        Expect(process(c) == 0, what + ": gives 0");
        Expect(bixol_probe_own_handler_runs == 1, what + ": its own handler took the fault");
        Expect(bixol_probe_callback_runs == 1, what + ": one report");
    }
#endif

    // After all the faults above, the next header must be blocks, so those calls left the position
    // just past memory.bin.
    WideHeader header;
    Expect(plugin.ReadHeaderExW(handle, header.Record()) == 0 && header.Wide(WideField::FileName) == L"blocks",
           "the next header call gives the next entry");
    Expect(plugin.CloseArchive(handle) == 0, "close gives 0");
    const Handle again = plugin.Open(game);
    Expect(again > 0 && plugin.SeekTo(again, L"info.txt"), "another open works");
    Expect(plugin.CloseArchive(again) == 0, "and its close gives 0");
}

}  // namespace
}  // namespace bixol::test

// Exits with 1 on any failed expectation; OK is printed only when none failed.
int main() {
    bixol::test::Run();
    if (bixol::test::failures != 0) return 1;
    std::printf("OK: a faulting progress callback gives 19, the host keeps its registers and the plug-in goes on\n");
    return 0;
}
