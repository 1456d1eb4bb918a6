// bixol-host: a console stand-in for the file manager. It loads a packer plug-in
// DLL and drives it through the same calls, in the same order, as the file manager
// does when the user browses an archive, views a file in it and copies it out:
//
//   bixol-host <plugin.wcx64|plugin.wcx> <file.xex> [<extract-folder>]
//
// Unix paths (as typed in a shell that starts Wine) are accepted: a path that
// begins with '/' is taken on Wine's drive Z:.
//
// Exit code: 0 when every call succeeded; otherwise the first failing host result
// code, or 1 (the plug-in does not handle the file, or a local failure), 2 (usage),
// 3 (the plug-in cannot be loaded).

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "HostRecords.h"

namespace {

// The host's records: the same layout the plug-in is built against.

using bixol::OpenRecordW;
using bixol::WideHeaderRecord;
using Handle = std::intptr_t;
inline constexpr bool Is64Bit = bixol::HostIs64Bit;

// Result codes and operations of the host's interface.
namespace Result {
inline constexpr int Success = 0, EndArchive = 10;
}
namespace Operation {
inline constexpr int Skip = 0, Test = 1, Extract = 2;
}
namespace OpenMode {
inline constexpr std::int32_t List = 0, Extract = 1;
}
inline constexpr std::uint32_t DirectoryAttribute = 0x10;

// Exit codes of this program that are not host result codes.
namespace Exit {
inline constexpr int Failure = 1, Usage = 2, CannotLoad = 3;
}

using ProcessDataProcW = int(WINAPI*)(wchar_t* name, int size);
using ChangeVolProcW = int(WINAPI*)(wchar_t* arcName, int mode);

struct Plugin {
    int(WINAPI* CanYouHandleThisFileW)(wchar_t* name) = nullptr;
    Handle(WINAPI* OpenArchiveW)(OpenRecordW* record) = nullptr;
    int(WINAPI* ReadHeaderExW)(Handle handle, WideHeaderRecord* record) = nullptr;
    int(WINAPI* ProcessFileW)(Handle handle, int operation, wchar_t* destPath, wchar_t* destName) = nullptr;
    int(WINAPI* CloseArchive)(Handle handle) = nullptr;
    void(WINAPI* SetChangeVolProcW)(Handle handle, ChangeVolProcW proc) = nullptr;
    void(WINAPI* SetProcessDataProcW)(Handle handle, ProcessDataProcW proc) = nullptr;
};

// ---------------------------------------------------------------------------
// Output. A console gets UTF-16 through WriteConsoleW; a file or pipe gets UTF-8
// bytes, so a Linux terminal behind Wine shows the Slovak letters as they are.

void WriteBytes(DWORD which, std::string_view bytes) {
    HANDLE out = GetStdHandle(which);
    DWORD written = 0;
    while (!bytes.empty() && WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written > 0) {
        bytes.remove_prefix(written);
    }
}

std::string ToUtf8(std::wstring_view text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, bytes.data(), n, nullptr, nullptr);
    return bytes;
}

std::wstring FromUtf8(std::string_view bytes) {
    if (bytes.empty()) return {};
    const int size = static_cast<int>(bytes.size());
    const int n = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), size, nullptr, 0);
    std::wstring text(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, bytes.data(), size, text.data(), n);
    return text;
}

void Write(DWORD which, std::wstring_view text) {
    HANDLE out = GetStdHandle(which);
    DWORD mode = 0;
    if (GetConsoleMode(out, &mode)) {
        DWORD written = 0;
        WriteConsoleW(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    } else {
        WriteBytes(which, ToUtf8(text));
    }
}

void Print(std::wstring_view text) { Write(STD_OUTPUT_HANDLE, text); }
void Error(std::wstring_view text) { Write(STD_ERROR_HANDLE, text); }

// UTF-8 text as it should reach the reader: the byte-order mark dropped and CR LF
// turned into LF. A file or pipe gets the bytes themselves.
void PrintUtf8Text(std::string_view bytes) {
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
        text += bytes[i];
    }
    DWORD mode = 0;
    if (GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode)) {
        Print(FromUtf8(text));
    } else {
        WriteBytes(STD_OUTPUT_HANDLE, text);
    }
}

std::wstring Number(std::uint64_t value) { return std::to_wstring(value); }

std::wstring PadLeft(std::wstring text, std::size_t width) {
    if (text.size() < width) text.insert(0, width - text.size(), L' ');
    return text;
}

std::wstring PadRight(std::wstring text, std::size_t width) {
    if (text.size() < width) text.append(width - text.size(), L' ');
    return text;
}

// A name field of a header record, read no further than the field reaches.
std::wstring FieldText(const wchar_t (&field)[WideHeaderRecord::NameUnits]) {
    std::size_t n = 0;
    while (n < WideHeaderRecord::NameUnits && field[n] != L'\0') ++n;
    return std::wstring(field, n);
}

std::wstring TwoDigits(unsigned value) { return (value < 10 ? L"0" : L"") + std::to_wstring(value); }

// The MS-DOS packed date and time, as "YYYY-MM-DD hh:mm:ss".
std::wstring DosDateTime(std::uint32_t packed) {
    const unsigned year = 1980 + (packed >> 25);
    const unsigned month = (packed >> 21) & 0x0F;
    const unsigned day = (packed >> 16) & 0x1F;
    const unsigned hour = (packed >> 11) & 0x1F;
    const unsigned minute = (packed >> 5) & 0x3F;
    const unsigned second = (packed & 0x1F) * 2;
    return std::to_wstring(year) + L"-" + TwoDigits(month) + L"-" + TwoDigits(day) + L" " + TwoDigits(hour) + L":" +
           TwoDigits(minute) + L":" + TwoDigits(second);
}

// ---------------------------------------------------------------------------
// Paths.

// A path as Windows sees it: Unix paths are on drive Z:, and separators become
// backslashes so that joined paths read evenly.
std::wstring WindowsPath(std::wstring path) {
    if (!path.empty() && path[0] == L'/') path.insert(0, L"Z:");
    for (wchar_t& c : path) {
        if (c == L'/') c = L'\\';
    }
    return path;
}

std::wstring Join(const std::wstring& folder, const std::wstring& name) {
    if (folder.empty() || folder.back() == L'\\') return folder + name;
    return folder + L"\\" + name;
}

bool IsFolder(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Creates the folder and any missing folders above it, as the file manager does
// for a target typed into its copy dialog.
bool MakeFolders(const std::wstring& path) {
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == L'\\') {
            const std::wstring prefix = path.substr(0, i);
            if (!prefix.empty() && prefix.back() != L':') CreateDirectoryW(prefix.c_str(), nullptr);
        }
    }
    return IsFolder(path);
}

bool ReadWholeFile(const std::wstring& path, std::string& bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    bytes.clear();
    char buffer[65536];
    DWORD got = 0;
    bool ok = true;
    while ((ok = ReadFile(file, buffer, sizeof buffer, &got, nullptr) != 0) && got > 0) bytes.append(buffer, got);
    CloseHandle(file);
    return ok;
}

// ---------------------------------------------------------------------------
// The host's callbacks.

int WINAPI OnProcessData(wchar_t* name, int size) {
    Print(L"  progress: " + std::wstring(name != nullptr ? name : L"(no name)") + L", " +
          std::to_wstring(size) + L" bytes\n");
    return 1;  // go on
}

int WINAPI OnChangeVolume(wchar_t*, int) { return 1; }

// ---------------------------------------------------------------------------
// The session with the plug-in.

class Host {
public:
    explicit Host(const Plugin& plugin) : plugin_(plugin) {}

    int ExitCode() const { return exitCode_; }

    // Keeps the first failure as the program's exit code.
    void Fail(int code) {
        if (exitCode_ == 0) exitCode_ = code;
    }

    // Opens the archive the way the file manager does before each job, with the
    // callbacks handed over for the new handle. 0 when the open failed.
    Handle Open(std::wstring& path, std::int32_t mode) {
        OpenRecordW record{};
        record.ArcName = path.c_str();
        record.OpenMode = mode;
        record.OpenResult = -1;
        const Handle handle = plugin_.OpenArchiveW(&record);
        if (handle == 0 || record.OpenResult != Result::Success) {
            Error(L"OpenArchiveW failed: result " + std::to_wstring(record.OpenResult) + L", handle " +
                  std::to_wstring(handle) + L"\n");
            Fail(record.OpenResult != Result::Success ? record.OpenResult : Exit::Failure);
            if (handle != 0) plugin_.CloseArchive(handle);
            return 0;
        }
        plugin_.SetChangeVolProcW(handle, &OnChangeVolume);
        plugin_.SetProcessDataProcW(handle, &OnProcessData);
        return handle;
    }

    void Close(Handle handle) {
        const int result = plugin_.CloseArchive(handle);
        if (result != Result::Success) {
            Error(L"CloseArchive: result " + std::to_wstring(result) + L"\n");
            Fail(result);
        }
    }

    // One header call; false at the end of the list (or on a failure, recorded).
    bool NextHeader(Handle handle, WideHeaderRecord& header) {
        header = WideHeaderRecord{};
        const int result = plugin_.ReadHeaderExW(handle, &header);
        if (result == Result::Success) return true;
        if (result != Result::EndArchive) {
            Error(L"ReadHeaderExW: result " + std::to_wstring(result) + L"\n");
            Fail(result);
        }
        return false;
    }

    int Process(Handle handle, int operation, const std::wstring* folder, const std::wstring* name) {
        std::wstring f = folder != nullptr ? *folder : std::wstring();
        std::wstring n = name != nullptr ? *name : std::wstring();
        const int result = plugin_.ProcessFileW(handle, operation, folder != nullptr ? f.data() : nullptr,
                                                name != nullptr ? n.data() : nullptr);
        if (result != Result::Success) {
            Error(L"ProcessFileW (operation " + std::to_wstring(operation) + L") on " +
                  (name != nullptr ? *name : std::wstring(L"the current entry")) + L": result " +
                  std::to_wstring(result) + L"\n");
            Fail(result);
        }
        return result;
    }

    // Browsing: every header record, each entry skipped.
    void List(std::wstring& path) {
        const Handle handle = Open(path, OpenMode::List);
        if (handle == 0) return;
        Print(L"\nEntries (handle " + std::to_wstring(handle) + L"):\n");
        Print(L"  " + PadRight(L"name", 36) + PadLeft(L"size", 10) + L"  " + PadRight(L"date and time", 19) +
              L"  type\n");
        WideHeaderRecord header;
        int count = 0;
        while (NextHeader(handle, header)) {
            const std::uint64_t size = std::uint64_t{header.UnpSizeHigh} << 32 | header.UnpSize;
            const bool folder = (header.FileAttr & DirectoryAttribute) != 0;
            Print(L"  " + PadRight(FieldText(header.FileName), 36) + PadLeft(Number(size), 10) + L"  " +
                  DosDateTime(header.FileTime) + L"  " + (folder ? L"<DIR>" : L"file") + L"\n");
            ++count;
            Process(handle, Operation::Skip, nullptr, nullptr);
        }
        Print(L"  " + std::to_wstring(count) + L" entries\n");
        Close(handle);
    }

    // Viewing one entry: extracted to a temporary file, read back, deleted.
    void View(std::wstring& path, const std::wstring& entryName) {
        wchar_t tempFolder[MAX_PATH + 1];
        wchar_t tempFile[MAX_PATH + 1];
        if (GetTempPathW(MAX_PATH + 1, tempFolder) == 0 || GetTempFileNameW(tempFolder, L"bix", 0, tempFile) == 0) {
            Error(L"cannot make a temporary file\n");
            Fail(Exit::Failure);
            return;
        }
        const std::wstring target = tempFile;

        const Handle handle = Open(path, OpenMode::Extract);
        bool found = false;
        bool extracted = false;
        if (handle != 0) {
            Print(L"\n" + entryName + L" (handle " + std::to_wstring(handle) + L"):\n");
            WideHeaderRecord header;
            while (NextHeader(handle, header)) {
                if (!found && entryName == FieldText(header.FileName)) {
                    found = true;
                    extracted = Process(handle, Operation::Extract, nullptr, &target) == Result::Success;
                } else {
                    Process(handle, Operation::Skip, nullptr, nullptr);
                }
            }
            Close(handle);
        }

        std::string bytes;
        if (extracted) {
            if (ReadWholeFile(target, bytes)) {
                Print(L"-----\n");
                PrintUtf8Text(bytes);
                Print(L"-----\n");
            } else {
                Error(L"cannot read back " + target + L"\n");
                Fail(Exit::Failure);
            }
        } else if (handle != 0 && !found) {
            Error(L"no entry " + entryName + L" in the archive\n");
            Fail(Exit::Failure);
        }
        DeleteFileW(target.c_str());
    }

    // Copying everything out: folders made by the host, files by the plug-in.
    void ExtractAll(std::wstring& path, const std::wstring& folder) {
        if (!MakeFolders(folder)) {
            Error(L"cannot create the folder " + folder + L"\n");
            Fail(Exit::Failure);
            return;
        }
        const Handle handle = Open(path, OpenMode::Extract);
        if (handle == 0) return;
        Print(L"\nExtracting to " + folder + L" (handle " + std::to_wstring(handle) + L"):\n");
        WideHeaderRecord header;
        while (NextHeader(handle, header)) {
            const std::wstring name = FieldText(header.FileName);
            if ((header.FileAttr & DirectoryAttribute) != 0) {
                const std::wstring made = Join(folder, name);
                if (!CreateDirectoryW(made.c_str(), nullptr) && !IsFolder(made)) {
                    Error(L"cannot create the folder " + made + L"\n");
                    Fail(Exit::Failure);
                } else {
                    Print(L"  folder:   " + made + L"\n");
                }
                Process(handle, Operation::Skip, nullptr, nullptr);
            } else {
                Process(handle, Operation::Extract, &folder, &name);
            }
        }
        Close(handle);
    }

private:
    const Plugin& plugin_;
    int exitCode_ = 0;
};

template <typename Function>
bool Resolve(HMODULE module, Function& function, const char* name) {
    FARPROC address = GetProcAddress(module, name);
    if (address == nullptr) {
        Error(L"the plug-in lacks the entry point " + FromUtf8(name) + L"\n");
        return false;
    }
    function = reinterpret_cast<Function>(reinterpret_cast<void*>(address));
    return true;
}

bool Load(HMODULE module, Plugin& plugin) {
    return Resolve(module, plugin.CanYouHandleThisFileW, "CanYouHandleThisFileW") &&
           Resolve(module, plugin.OpenArchiveW, "OpenArchiveW") &&
           Resolve(module, plugin.ReadHeaderExW, "ReadHeaderExW") &&
           Resolve(module, plugin.ProcessFileW, "ProcessFileW") &&
           Resolve(module, plugin.CloseArchive, "CloseArchive") &&
           Resolve(module, plugin.SetChangeVolProcW, "SetChangeVolProcW") &&
           Resolve(module, plugin.SetProcessDataProcW, "SetProcessDataProcW");
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3 || argc > 4) {
        Error(L"usage: bixol-host <plugin.wcx64|plugin.wcx> <file.xex> [<extract-folder>]\n");
        return Exit::Usage;
    }
    const std::wstring pluginPath = WindowsPath(argv[1]);
    std::wstring archivePath = WindowsPath(argv[2]);
    const std::wstring extractFolder = argc == 4 ? WindowsPath(argv[3]) : std::wstring();

    HMODULE module = LoadLibraryW(pluginPath.c_str());
    if (module == nullptr) {
        Error(L"cannot load the plug-in " + pluginPath + L" (error " + std::to_wstring(GetLastError()) + L")\n");
        return Exit::CannotLoad;
    }
    Plugin plugin;
    if (!Load(module, plugin)) {
        FreeLibrary(module);
        return Exit::CannotLoad;
    }

    Print(L"Plug-in: " + pluginPath + L" (" + (Is64Bit ? L"64" : L"32") + L"-bit host)\n");
    Print(L"File:    " + archivePath + L"\n");

    Host host(plugin);
    const int handles = plugin.CanYouHandleThisFileW(archivePath.data());
    Print(L"Content test (CanYouHandleThisFileW): " + std::to_wstring(handles) +
          (handles != 0 ? L", the plug-in handles this file\n" : L", the plug-in does not handle this file\n"));
    if (handles == 0) {
        FreeLibrary(module);
        return Exit::Failure;
    }

    host.List(archivePath);
    if (host.ExitCode() == 0) host.View(archivePath, L"info.txt");
    if (host.ExitCode() == 0 && !extractFolder.empty()) host.ExtractAll(archivePath, extractFolder);

    FreeLibrary(module);
    if (host.ExitCode() != 0) Error(L"failed: exit code " + std::to_wstring(host.ExitCode()) + L"\n");
    return host.ExitCode();
}
