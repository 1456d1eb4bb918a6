// The host-call guard as the host sees it: its registers after a callback faults,
// and its own exception records inside a callback. The tests with a fault carry
// CallbackFault in their names; where the 32-bit run is emulated they run in the
// one-thread host instead (CallbackFaultCheck.cpp).

#include <string>

#include "CallbackProbes.h"
#include "PluginTest.h"

namespace bixol::test {
namespace {

// An open archive of TwoBlocks standing at info.txt.
class HostCallTest : public PluginTest {
protected:
    void SetUp() override {
        handle = plugin.Open(Fixture(L"game.xex", TwoBlocks));
        ASSERT_GT(handle, 0);
        ASSERT_TRUE(plugin.SeekTo(handle, L"info.txt"));
        out = dir / L"out";
        ASSERT_TRUE(CreateDirectoryW(out.c_str(), nullptr));
        narrowOut = ToAnsi(out);
        bixol_probe_callback_runs = 0;
    }

    // Processes the current entry as out\info.txt through the pattern caller.
    PatternCall Process(const ProcessCase& c) {
        if (c.wide) return CallWithPatterns(plugin.ProcessFileW, handle, c.operation, out.data(), wideName.data());
        return CallWithPatterns(plugin.ProcessFile, handle, c.operation, narrowOut.data(), narrowName.data());
    }

    Handle handle = 0;
    std::wstring out;
    std::string narrowOut;
    std::wstring wideName = L"info.txt";
    std::string narrowName = "info.txt";
};

// Without this the register tests below could pass with a caller that never looks.
TEST_F(HostCallTest, PatternCallerSeesEveryChangedRegister) {
    PatternCall call;
    call.Function = reinterpret_cast<void*>(&bixol_probe_clobber);
    bixol_probe_call(&call);
    EXPECT_EQ(call.Result, 42);
    EXPECT_EQ(ChangedRegisters(call.Mismatches), ChangedRegisters(AllRegisters()));
}

TEST_F(HostCallTest, CallbackFaultLeavesTheCallersRegisters) {
    for (const FaultingCallback& callback : FaultingCallbacks()) {
        for (const ProcessCase& c : ProcessCases) {
            SCOPED_TRACE(std::string(callback.What) + "; " + c.what);
            bixol_probe_callback_runs = 0;
            plugin.SetProcessDataProc(handle, callback.Narrow);
            plugin.SetProcessDataProcW(handle, callback.Wide);
            const PatternCall faulted = Process(c);
            EXPECT_EQ(faulted.Result, 19);
            EXPECT_EQ(ChangedRegisters(faulted.Mismatches), "");
            EXPECT_EQ(bixol_probe_callback_runs, 1);

            // And the call after it, with a callback that returns.
            plugin.SetProcessDataProc(handle, &Reports::Narrow);
            plugin.SetProcessDataProcW(handle, &Reports::Wide);
            const PatternCall returned = Process(c);
            EXPECT_EQ(returned.Result, 0);
            EXPECT_EQ(ChangedRegisters(returned.Mismatches), "");
        }
    }
}

TEST_F(HostCallTest, CallbackFaultLeavesTheGuardsCallerItsRegisters) {
    char name[] = "info.txt";
    for (const FaultingCallback& callback : FaultingCallbacks()) {
        SCOPED_TRACE(callback.What);
        bixol_probe_callback_runs = 0;
        int answer = -1;
        const PatternCall faulted = CallGuardWithPatterns(callback.Narrow, name, 7, &answer);
        EXPECT_EQ(faulted.Result, 0);
        EXPECT_EQ(ChangedRegisters(faulted.Mismatches), "");
        EXPECT_EQ(bixol_probe_callback_runs, 1);
        EXPECT_EQ(answer, -1);
    }
    int answer = -1;
    const PatternCall returned = CallGuardWithPatterns(&Reports::Narrow, name, 7, &answer);
    EXPECT_EQ(returned.Result, 1);
    EXPECT_EQ(ChangedRegisters(returned.Mismatches), "");
    EXPECT_EQ(answer, 1);
}

#if defined(__x86_64__)
// What a walk up the stack from inside a callback found.
struct Walk {
    int guardFrames = 0;
    bool reachedCaller = false;
    CONTEXT callerContext{};
};
Walk walk;

// Walks from its own frame to bixol_probe_call's, as a debugger, a profiler or an
// unwinding host does, by the unwind data alone; keeps the registers found there.
int WINAPI WalkToPatternCaller(char*, int) {
    walk = {};
    CONTEXT context{};
    RtlCaptureContext(&context);
    const auto caller = reinterpret_cast<DWORD64>(&bixol_probe_call);
    const auto guard = reinterpret_cast<DWORD64>(&bixol_guarded_call);
    for (int frame = 0; frame < 16; ++frame) {
        DWORD64 base = 0;
        RUNTIME_FUNCTION* function = RtlLookupFunctionEntry(context.Rip, &base, nullptr);
        if (function == nullptr) break;
        const DWORD64 begin = base + function->BeginAddress;
        if (begin == caller) {
            walk.reachedCaller = true;
            walk.callerContext = context;
            break;
        }
        if (begin == guard) ++walk.guardFrames;
        void* handlerData = nullptr;
        DWORD64 establisher = 0;
        RtlVirtualUnwind(UNW_FLAG_NHANDLER, base, context.Rip, function, &context, &handlerData, &establisher,
                         nullptr);
    }
    return 1;
}

// The guard's unwind data is written by hand; a slot named for the wrong register
// shows only here, since a fault never unwinds the guard's own frame.
TEST_F(HostCallTest, UnwindThroughTheGuardFindsTheCallersRegisters) {
    char name[] = "info.txt";
    int answer = -1;
    const PatternCall call = CallGuardWithPatterns(&WalkToPatternCaller, name, 7, &answer);
    EXPECT_EQ(call.Result, 1);
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(walk.guardFrames, 1);
    ASSERT_TRUE(walk.reachedCaller);

    const CONTEXT& found = walk.callerContext;
    const DWORD64 integers[] = {found.Rbx, found.Rbp, found.Rsi, found.Rdi,
                                found.R12, found.R13, found.R14, found.R15};
    std::uint32_t mismatches = 0;
    for (std::uint32_t i = 0; i < 8; ++i) {
        if (integers[i] != bixol_probe_patterns[i]) mismatches |= 1u << i;
    }
    for (std::uint32_t i = 0; i < 10; ++i) {
        const M128A& xmm = found.FltSave.XmmRegisters[6 + i];
        if (xmm.Low != bixol_probe_patterns[8 + 2 * i] ||
            static_cast<std::uint64_t>(xmm.High) != bixol_probe_patterns[9 + 2 * i]) {
            mismatches |= 1u << (8 + i);
        }
    }
    EXPECT_EQ(ChangedRegisters(mismatches), "");
}
#endif

#if defined(__i386__)
// The host's own structured exceptions stay the host's: the guard's record lies below
// the callback's on the chain, and the i686 compiler's C++ exceptions never use it.
TEST_F(HostCallTest, CallbackFaultHandledByItsOwnRecordAnswersNormally) {
    plugin.SetProcessDataProc(handle, &bixol_probe_own_record);
    plugin.SetProcessDataProcW(handle, &bixol_probe_own_recordW);
    for (const ProcessCase& c : ProcessCases) {
        SCOPED_TRACE(c.what);
        bixol_probe_callback_runs = 0;
        bixol_probe_own_handler_runs = 0;
        EXPECT_EQ(Process(c).Result, 0);
        EXPECT_EQ(bixol_probe_own_handler_runs, 1);
        EXPECT_EQ(bixol_probe_callback_runs, 1);
    }
}
#endif

}  // namespace
}  // namespace bixol::test
