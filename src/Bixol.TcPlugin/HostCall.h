#pragma once

#include <windows.h>

#include <optional>

// Calls proc(name, size) as a host callback (__stdcall in the 32-bit build) inside a
// structured-exception frame of its own. Returns 1 with the callback's answer in
// *answer, or 0 when an exception left the callback unhandled: the callback's frames
// are then unwound and the call returns here instead of running into the host's
// frames above the plug-in, with every register the caller keeps as it was, the
// floating-point control words included.
extern "C" int bixol_guarded_call(void* proc, void* name, int size, int* answer);

namespace bixol {

// The answer of a host progress callback, or none when it faulted.
template <typename Char>
std::optional<int> GuardedHostCall(int(WINAPI* proc)(Char*, int), Char* name, int size) noexcept {
    int answer = 0;
    if (bixol_guarded_call(reinterpret_cast<void*>(proc), name, size, &answer) == 0) return std::nullopt;
    return answer;
}

}  // namespace bixol
