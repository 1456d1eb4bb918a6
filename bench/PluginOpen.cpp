// plugin-open: opens one file through the plug-in DLL as the file manager does when
// the user enters it, lists it, and closes it; prints the open's result and time and
// what the listing holds. For whole-file runs under Wine:
//
//   plugin-open <plugin.wcx64|plugin.wcx> <file.xex>
//
// Peak memory: the process's own peak working set is printed at the end; under
// /usr/bin/time -v as well where Wine's process is the Linux process.
// Exit code: the open's result code (0 success, 13 bad archive, ...), 2 for usage,
// 3 when the plug-in cannot be loaded.

#include <windows.h>
#include <psapi.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "HostRecords.h"

namespace {

using Handle = std::intptr_t;

// The peak working set of this process so far, in MiB: the file's bytes, the archive
// and everything the plug-in held on the way.
double PeakMiB() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof(counters);
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters))) return -1;
    return static_cast<double>(counters.PeakWorkingSetSize) / (1024.0 * 1024.0);
}

double Seconds(LARGE_INTEGER from, LARGE_INTEGER to) {
    LARGE_INTEGER frequency{};
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: plugin-open <plugin.wcx64|plugin.wcx> <file.xex>\n");
        return 2;
    }
    // A Unix path typed in the shell that starts Wine lies on drive Z:.
    auto windowsPath = [](std::wstring path) { return !path.empty() && path[0] == L'/' ? L"Z:" + path : path; };
    const std::wstring plugin = windowsPath(argv[1]);
    std::wstring file = windowsPath(argv[2]);

    HMODULE module = LoadLibraryW(plugin.c_str());
    if (module == nullptr) return 3;
    auto openArchive = reinterpret_cast<Handle(WINAPI*)(bixol::OpenRecordW*)>(
        reinterpret_cast<void*>(GetProcAddress(module, "OpenArchiveW")));
    auto readHeader = reinterpret_cast<int(WINAPI*)(Handle, bixol::WideHeaderRecord*)>(
        reinterpret_cast<void*>(GetProcAddress(module, "ReadHeaderExW")));
    auto closeArchive = reinterpret_cast<int(WINAPI*)(Handle)>(
        reinterpret_cast<void*>(GetProcAddress(module, "CloseArchive")));
    if (openArchive == nullptr || readHeader == nullptr || closeArchive == nullptr) return 3;

    bixol::OpenRecordW record{};
    record.ArcName = file.c_str();
    record.OpenResult = -1;
    LARGE_INTEGER started{};
    LARGE_INTEGER opened{};
    QueryPerformanceCounter(&started);
    const Handle handle = openArchive(&record);
    QueryPerformanceCounter(&opened);
    std::printf("open: result %d, handle %lld, %.2f s, peak working set %.0f MiB\n", record.OpenResult,
                static_cast<long long>(handle), Seconds(started, opened), PeakMiB());
    if (handle == 0) return record.OpenResult;

    auto header = std::make_unique<bixol::WideHeaderRecord>();
    std::uint64_t entries = 0;
    std::uint64_t bytes = 0;
    std::uint64_t report = 0;
    while (readHeader(handle, header.get()) == 0) {
        const std::uint64_t size = std::uint64_t{header->UnpSizeHigh} << 32 | header->UnpSize;
        if (entries == 0) report = size;
        ++entries;
        bytes += size;
    }
    LARGE_INTEGER listed{};
    QueryPerformanceCounter(&listed);
    closeArchive(handle);
    std::printf("list: %llu entries, info.txt %llu bytes, %llu bytes in all, %.2f s\n",
                static_cast<unsigned long long>(entries), static_cast<unsigned long long>(report),
                static_cast<unsigned long long>(bytes), Seconds(opened, listed));
    return record.OpenResult;
}
