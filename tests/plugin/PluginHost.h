#pragma once

// A stand-in for the file manager: loads the plug-in DLL and calls its entry
// points by their plain names, with the host's own view of the records (raw bytes
// at fixed offsets, independent of the plug-in's structs).

#include <windows.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

namespace bixol::test {

using Handle = std::intptr_t;

inline constexpr bool Is64Bit = sizeof(void*) == 8;
inline constexpr std::size_t HeaderSize = Is64Bit ? 584 : 572;
inline constexpr std::size_t WideHeaderSize = Is64Bit ? 5192 : 5180;

// The host's open record as it lays it out; the plug-in reads the name and
// writes the result. The host's comment fields follow and must stay untouched.
template <typename Char>
struct HostOpenRecord {
    const Char* ArcName = nullptr;
    std::int32_t OpenMode = 0;
    std::int32_t OpenResult = -1;
    std::array<std::uint8_t, 32> Tail{};
};

using ProcessDataProc = int(WINAPI*)(char*, int);
using ProcessDataProcW = int(WINAPI*)(wchar_t*, int);
using ChangeVolProc = int(WINAPI*)(char*, int);
using ChangeVolProcW = int(WINAPI*)(wchar_t*, int);

class PluginHost {
public:
    PluginHost() { Load(); }
    ~PluginHost() { Unload(); }
    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;

    // A fresh copy of the plug-in's process-wide state: unload, then load again.
    void Reload() {
        Unload();
        Load();
    }

    Handle(WINAPI* OpenArchive)(HostOpenRecord<char>*) = nullptr;
    Handle(WINAPI* OpenArchiveW)(HostOpenRecord<wchar_t>*) = nullptr;
    int(WINAPI* CloseArchive)(Handle) = nullptr;
    int(WINAPI* ReadHeader)(Handle, void*) = nullptr;
    int(WINAPI* ReadHeaderExW)(Handle, void*) = nullptr;
    int(WINAPI* ProcessFile)(Handle, int, char*, char*) = nullptr;
    int(WINAPI* ProcessFileW)(Handle, int, wchar_t*, wchar_t*) = nullptr;
    void(WINAPI* SetChangeVolProc)(Handle, ChangeVolProc) = nullptr;
    void(WINAPI* SetChangeVolProcW)(Handle, ChangeVolProcW) = nullptr;
    void(WINAPI* SetProcessDataProc)(Handle, ProcessDataProc) = nullptr;
    void(WINAPI* SetProcessDataProcW)(Handle, ProcessDataProcW) = nullptr;
    int(WINAPI* CanYouHandleThisFile)(char*) = nullptr;
    int(WINAPI* CanYouHandleThisFileW)(wchar_t*) = nullptr;
    int(WINAPI* GetPackerCaps)() = nullptr;
    int(WINAPI* GetBackgroundFlags)() = nullptr;

    // Convenience wrappers the way the host uses them.
    Handle Open(const std::wstring& path, std::int32_t* result = nullptr);
    Handle OpenNarrow(const std::string& path, std::int32_t* result = nullptr);
    int Extract(Handle handle, const std::wstring& folder, const std::wstring& name);
    int Test(Handle handle);
    // Moves the cursor to the entry with this name; false when the list ends first.
    bool SeekTo(Handle handle, const std::wstring& name);

private:
    void Load();
    void Unload();

    HMODULE module_ = nullptr;
};

// One header record with guard bytes on both sides, filled with a pattern first.
template <std::size_t Size>
struct GuardedRecord {
    static constexpr std::uint8_t Fill = 0xCD;
    static constexpr std::size_t Guard = 64;

    GuardedRecord() { bytes.fill(Fill); }

    void* Record() { return bytes.data() + Guard; }
    const std::uint8_t* At(std::size_t offset) const { return bytes.data() + Guard + offset; }

    std::uint32_t U32(std::size_t offset) const {
        const std::uint8_t* p = At(offset);
        return static_cast<std::uint32_t>(p[0] | p[1] << 8 | p[2] << 16 | p[3] << 24);
    }
    std::string Ansi(std::size_t offset) const { return reinterpret_cast<const char*>(At(offset)); }
    std::wstring Wide(std::size_t offset) const {
        std::wstring text;
        for (const std::uint8_t* p = At(offset); p[0] != 0 || p[1] != 0; p += 2) {
            text += static_cast<wchar_t>(p[0] | p[1] << 8);
        }
        return text;
    }
    bool GuardsIntact() const {
        for (std::size_t i = 0; i < Guard; ++i) {
            if (bytes[i] != Fill || bytes[Guard + Size + i] != Fill) return false;
        }
        return true;
    }
    bool AllZeroFrom(std::size_t offset) const {
        for (std::size_t i = offset; i < Size; ++i) {
            if (*At(i) != 0) return false;
        }
        return true;
    }

    std::array<std::uint8_t, Size + 2 * Guard> bytes;
};

using NarrowHeader = GuardedRecord<HeaderSize>;
using WideHeader = GuardedRecord<WideHeaderSize>;

// Field offsets, the same in both bitnesses.
namespace NarrowField {
inline constexpr std::size_t ArcName = 0, FileName = 260, PackSize = 524, UnpSize = 528, FileTime = 540,
                             FileAttr = 552;
}
namespace WideField {
inline constexpr std::size_t ArcName = 0, FileName = 2048, PackSize = 4100, PackSizeHigh = 4104, UnpSize = 4108,
                             UnpSizeHigh = 4112, FileTime = 4124, FileAttr = 4136;
}

}  // namespace bixol::test
