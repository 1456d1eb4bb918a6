#pragma once

// Host callbacks and a host-side caller written in assembly (CallbackProbes.cpp):
// C++ can neither hold a value in a chosen register across a call nor put a handler
// record of its own on the i686 chain, and these show what the host-call guard does
// with both.

#include <windows.h>

#include <cstdint>
#include <span>
#include <string>

#include "HostCall.h"
#include "PluginHost.h"

namespace bixol::test {

// One call of a function of four arguments (ProcessFile, ProcessFileW, the guard
// itself), made with a known pattern in every register the callee must give back.
struct PatternCall {
    void* Function = nullptr;
    std::intptr_t Args[4] = {};
    int Result = -1;
    // One bit per register, in the order of ChangedRegisters' names.
    std::uint32_t Mismatches = 0;
};

// x86_64: rbx, rbp, rsi, rdi, r12-r15, xmm6-xmm15; i686: ebx, esi, edi, ebp. Then on
// both the x87 unit (its control word, no unmasked exception pending, an empty stack)
// and MXCSR (its control bits).
inline constexpr std::uint32_t RegisterCount = Is64Bit ? 20 : 6;

// The mask of every register checked: MXCSR only where the processor has SSE.
std::uint32_t AllRegisters();

// The names of the registers set in a mismatch mask, for messages.
std::string ChangedRegisters(std::uint32_t mismatches);

// A progress callback that saves the registers it must preserve, overwrites them all,
// loads the floating-point control words of its own, leaves a masked x87 exception
// pending with two values on the x87 stack, and then reads address 0; each counts its
// runs in bixol_probe_callback_runs.
struct FaultingCallback {
    const char* What;
    ProcessDataProc Narrow;
    ProcessDataProcW Wide;
};
std::span<const FaultingCallback> FaultingCallbacks();

}  // namespace bixol::test

extern "C" {

// Loads the patterns, the floating-point control words among them, calls
// call->Function with call->Args (__stdcall or cdecl on i686), then fills in Result and
// Mismatches; its own caller's registers come back as the ABI requires.
void bixol_probe_call(bixol::test::PatternCall* call);
// Overwrites every register it must preserve and returns 42: a deliberately broken
// callee, to show that bixol_probe_call notices.
int WINAPI bixol_probe_clobber(std::intptr_t, std::intptr_t, std::intptr_t, std::intptr_t);

#if defined(__i386__)
// Links a registration record of its own on the handler chain, reads address 0, and
// is resumed past the read by its own handler; then unlinks the record, counts a run
// and returns 1.
int WINAPI bixol_probe_own_record(char*, int);
int WINAPI bixol_probe_own_recordW(wchar_t*, int);
extern int bixol_probe_own_handler_runs;
#endif

extern int bixol_probe_callback_runs;
extern const bool bixol_probe_has_sse;

#if defined(__x86_64__)
// What bixol_probe_call loads: rbx, rbp, rsi, rdi, r12-r15, then xmm6-xmm15 as two
// quadwords each, low first.
extern const std::uint64_t bixol_probe_patterns[28];
#endif
}

namespace bixol::test {

template <typename Char>
PatternCall CallWithPatterns(int(WINAPI* process)(Handle, int, Char*, Char*), Handle handle, int operation,
                             Char* folder, Char* name) {
    PatternCall call;
    call.Function = reinterpret_cast<void*>(process);
    call.Args[0] = handle;
    call.Args[1] = operation;
    call.Args[2] = reinterpret_cast<std::intptr_t>(folder);
    call.Args[3] = reinterpret_cast<std::intptr_t>(name);
    bixol_probe_call(&call);
    return call;
}

// The guard alone: no compiled frames between it and the caller that might put a
// register back by themselves.
inline PatternCall CallGuardWithPatterns(ProcessDataProc proc, char* name, int size, int* answer) {
    PatternCall call;
    call.Function = reinterpret_cast<void*>(&bixol_guarded_call);
    call.Args[0] = reinterpret_cast<std::intptr_t>(proc);
    call.Args[1] = reinterpret_cast<std::intptr_t>(name);
    call.Args[2] = size;
    call.Args[3] = reinterpret_cast<std::intptr_t>(answer);
    bixol_probe_call(&call);
    return call;
}

}  // namespace bixol::test
