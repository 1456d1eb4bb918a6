#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "HostRecords.h"
#include "XexArchive.h"

namespace bixol {

// The host's result codes.
namespace HostResult {
inline constexpr int Success = 0;
inline constexpr int EndArchive = 10;
inline constexpr int BadArchive = 13;
inline constexpr int UnknownFormat = 14;
inline constexpr int CannotOpen = 15;
inline constexpr int CannotCreate = 16;
inline constexpr int WriteError = 19;
inline constexpr int Aborted = 21;
}  // namespace HostResult

// The host's operations for ProcessFile.
namespace HostOperation {
inline constexpr int Skip = 0;
inline constexpr int Test = 1;
inline constexpr int Extract = 2;
}  // namespace HostOperation

// The plug-in side of the host's packer interface: the table of open archives and
// everything the exported entry points do behind their argument decoding.
class Packer {
public:
    Packer() = delete;

    using Handle = std::intptr_t;
    using Text = std::optional<std::u16string>;  // nullopt: the host passed no text

    // Host callbacks; the 32-bit host expects them to pop their own arguments.
    using ProcessDataProc = int(WINAPI*)(char* fileName, int size);
    using ProcessDataProcW = int(WINAPI*)(wchar_t* fileName, int size);

    // The record behind one handle. Complete before it enters the table; after that
    // only Index changes, and only under Sync.
    struct Archive {
        std::u16string Path;
        std::vector<XexArchiveEntry> Entries;
        std::uint32_t DosTime = 0;
        std::int32_t Index = -1;
    };

    // A looked-up archive and one of its entries (null when there is none). The
    // shared reference keeps the entry alive while a close runs on another thread.
    struct EntryRef {
        std::shared_ptr<const Archive> Owner;
        const XexArchiveEntry* Entry = nullptr;
    };

    static Handle Open(std::int32_t& openResult, const Text& path);
    static void Close(Handle handle);

    static EntryRef NextEntry(Handle handle);
    static int ReadHeader(Handle handle, HeaderRecord& record);
    static int ReadHeader(Handle handle, WideHeaderRecord& record);

    // Skip, test or extract of the current entry; the destination texts come as the
    // host passed them (narrow: the ANSI code page, wide: UTF-16).
    static int Process(Handle handle, int operation, const char* folder, const char* name);
    static int Process(Handle handle, int operation, const wchar_t* folder, const wchar_t* name);
    static void SetDataProc(ProcessDataProc proc) noexcept;
    static void SetDataProcW(ProcessDataProcW proc) noexcept;

    static bool CanHandle(const Text& name);

    static std::uint32_t ToDosDateTime(int year, int month, int day, int hour, int minute, int second) noexcept;

    static void CopyAnsi(std::u16string_view text, char* destination, std::int32_t size);
    // The length of the text's ANSI form in bytes, without a terminator; 0 when the
    // system cannot convert it.
    static std::size_t AnsiLength(std::u16string_view text);
    static void CopyWide(std::u16string_view text, wchar_t* destination, std::int32_t size) noexcept;

    // A narrow text from the host: pointer values below 65,536 are no text.
    static Text FromAnsi(const char* text);
    static Text FromWide(const wchar_t* text);

    // The destination path of an extract: folder and name joined by the host's rules.
    static std::u16string JoinPath(std::u16string_view folder, std::u16string_view name);

    // Writes the whole content to a new file; returns 0 or the host's failure code.
    static int WriteContent(const std::u16string& path, std::span<const std::uint8_t> content);

private:
    struct State {
        std::mutex Sync;
        std::unordered_map<Handle, std::shared_ptr<Archive>> Archives;
        Handle NextHandle = 1;
        std::atomic<ProcessDataProc> DataProc{nullptr};
        std::atomic<ProcessDataProcW> DataProcW{nullptr};
    };

    static State& Instance();

    static EntryRef CurrentEntry(Handle handle);
    template <typename Record>
    static int FillHeader(Handle handle, Record& record);
    static std::uint32_t LastWriteDosTime(const std::u16string& path);
    template <typename Char>
    static int ProcessWith(Handle handle, int operation, const Char* folder, const Char* name);
    // Reports a finished entry to the host: 0, 21 when the user aborted, 19 when the
    // callback faulted.
    static int Notify(std::u16string_view name, std::int32_t size, bool wide);
};

}  // namespace bixol
