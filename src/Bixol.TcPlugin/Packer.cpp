#include "Packer.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <stdexcept>
#include <type_traits>

#include "HostCall.h"
#include "XexFile.h"

namespace bixol {

namespace {

const wchar_t* AsWide(const std::u16string& text) noexcept {
    return reinterpret_cast<const wchar_t*>(text.c_str());
}

// Closes a file handle on every way out.
class FileHandle {
public:
    explicit FileHandle(HANDLE handle) noexcept : handle_(handle) {}
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle() {
        if (IsOpen()) CloseHandle(handle_);
    }
    bool IsOpen() const noexcept { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE Get() const noexcept { return handle_; }

private:
    HANDLE handle_;
};

// The longest file an open reads; longer ones are refused before anything is allocated.
constexpr std::int64_t MaxArchiveBytes = 2'147'483'591;

// The core refuses a larger report, and every other entry is at most 64 KiB: the
// 32-bit sizes of the header records, the progress counts and the single write
// carry every entry's size whole.
static_assert(XexArchive::MaxReportBytes <= INT32_MAX);

// Reads the whole file, sharing read access only. Empty on any failure.
std::optional<std::vector<std::uint8_t>> ReadWholeFile(const std::u16string& path) {
    FileHandle file(CreateFileW(AsWide(path), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.IsOpen()) return std::nullopt;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.Get(), &size) || size.QuadPart < 0 || size.QuadPart > MaxArchiveBytes) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> data(static_cast<std::size_t>(size.QuadPart));
    std::size_t filled = 0;
    while (filled < data.size()) {
        DWORD got = 0;
        const auto want = static_cast<DWORD>(std::min<std::size_t>(data.size() - filled, 1u << 30));
        if (!ReadFile(file.Get(), data.data() + filled, want, &got, nullptr)) return std::nullopt;
        if (got == 0) break;  // the file shrank since its size was taken
        filled += got;
    }
    data.resize(filled);
    return data;
}

bool IsSeparator(char16_t c) noexcept { return c == u'\\' || c == u'/'; }

bool IsAsciiLetter(char16_t c) noexcept { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

// The system's full path, in extended-length form when it is too long for the
// plain form.
std::optional<std::u16string> FullWritePath(const std::u16string& path) {
    std::u16string full(MAX_PATH, u'\0');
    for (;;) {
        const DWORD length = GetFullPathNameW(AsWide(path), static_cast<DWORD>(full.size()),
                                              reinterpret_cast<wchar_t*>(full.data()), nullptr);
        if (length == 0) return std::nullopt;
        if (length < full.size()) {
            full.resize(length);
            break;
        }
        full.assign(length, u'\0');  // too small: length includes the terminator
    }
    if (full.size() < MAX_PATH || full.starts_with(u"\\\\?\\") || full.starts_with(u"\\\\.\\")) return full;
    if (full.starts_with(u"\\\\")) return u"\\\\?\\UNC\\" + full.substr(2);
    return u"\\\\?\\" + full;
}

// A callback that faulted counts as a failed write: the host learns that the entry
// went wrong, and the plug-in stays usable.
int ProgressResult(std::optional<int> answer) noexcept {
    if (!answer) return HostResult::WriteError;
    return *answer != 0 ? HostResult::Success : HostResult::Aborted;
}

int WriteFailure(DWORD error) noexcept {
    return error == ERROR_PATH_NOT_FOUND || error == ERROR_ACCESS_DENIED ? HostResult::CannotCreate
                                                                         : HostResult::WriteError;
}

}  // namespace

Packer::State& Packer::Instance() {
    static State state;
    return state;
}

Packer::Text Packer::FromAnsi(const char* text) {
    if (reinterpret_cast<std::uintptr_t>(text) < 65536) return std::nullopt;
    const std::size_t length = std::strlen(text);
    if (length == 0) return std::u16string();
    if (length > INT_MAX) throw std::length_error("text too long");
    const int bytes = static_cast<int>(length);
    // Flags 0: with the UTF-8 code page the system refuses any other value, and for
    // every other code page precomposed characters are already what 0 gives.
    const int units = MultiByteToWideChar(CP_ACP, 0, text, bytes, nullptr, 0);
    if (units <= 0) throw std::runtime_error("text not convertible");
    std::u16string result(static_cast<std::size_t>(units), u'\0');
    if (MultiByteToWideChar(CP_ACP, 0, text, bytes, reinterpret_cast<wchar_t*>(result.data()), units) != units) {
        throw std::runtime_error("text not convertible");
    }
    return result;
}

Packer::Text Packer::FromWide(const wchar_t* text) {
    // The host passes null for no text; small values are no readable address either.
    if (reinterpret_cast<std::uintptr_t>(text) < 65536) return std::nullopt;
    return std::u16string(reinterpret_cast<const char16_t*>(text));
}

void Packer::CopyAnsi(std::u16string_view text, char* destination, std::int32_t size) {
    if (destination == nullptr || size <= 0) return;
    int n = 0;
    if (!text.empty() && text.size() <= INT_MAX) {
        // With no room at all the system would only measure; clamping below turns
        // that into the empty text the overflow rule asks for.
        n = WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<const wchar_t*>(text.data()),
                                static_cast<int>(text.size()), destination, size - 1, nullptr, nullptr);
    }
    n = std::clamp(n, 0, size - 1);
    destination[n] = '\0';
}

std::size_t Packer::AnsiLength(std::u16string_view text) {
    if (text.empty()) return 0;
    if (text.size() > INT_MAX) throw std::length_error("text too long");
    const int bytes = WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<const wchar_t*>(text.data()),
                                          static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    // The host's buffers are counted in 32 bits, terminator included.
    if (bytes >= INT32_MAX) throw std::length_error("text too long");
    return bytes > 0 ? static_cast<std::size_t>(bytes) : 0;
}

void Packer::CopyWide(std::u16string_view text, wchar_t* destination, std::int32_t size) noexcept {
    if (destination == nullptr || size <= 0) return;
    const std::size_t n = std::min(text.size(), static_cast<std::size_t>(size - 1));
    std::memcpy(destination, text.data(), n * sizeof(wchar_t));
    destination[n] = L'\0';
}

std::uint32_t Packer::ToDosDateTime(int year, int month, int day, int hour, int minute, int second) noexcept {
    if (year < 1980) return 0;
    // Worked out in 32 bits: from 2108 on the year field wraps, as the format does.
    return static_cast<std::uint32_t>(year - 1980) << 25 | static_cast<std::uint32_t>(month) << 21 |
           static_cast<std::uint32_t>(day) << 16 | static_cast<std::uint32_t>(hour) << 11 |
           static_cast<std::uint32_t>(minute) << 5 | static_cast<std::uint32_t>(second) / 2;
}

std::uint32_t Packer::LastWriteDosTime(const std::u16string& path) {
    WIN32_FILE_ATTRIBUTE_DATA attributes{};
    if (!GetFileAttributesExW(AsWide(path), GetFileExInfoStandard, &attributes)) {
        const DWORD error = GetLastError();
        // Gone since it was read: the system's "no time" of 1601, which has no DOS form.
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return 0;
        throw std::runtime_error("last-write time not available");
    }
    SYSTEMTIME utc{};
    SYSTEMTIME local{};
    if (!FileTimeToSystemTime(&attributes.ftLastWriteTime, &utc)) throw std::runtime_error("bad file time");
    // The zone's rule for that instant, so a summer file keeps its summer offset in winter.
    if (!SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) {
        if (utc.wYear < 1980) return 0;  // near 1601 the shift may leave the system's range
        throw std::runtime_error("bad file time");
    }
    return ToDosDateTime(local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond);
}

Packer::Handle Packer::Open(std::int32_t& openResult, const Text& path) {
    if (!path) {
        openResult = HostResult::CannotOpen;
        return 0;
    }
    std::optional<std::vector<std::uint8_t>> data;
    try {
        data = ReadWholeFile(*path);
    } catch (const std::bad_alloc&) {
        data.reset();
    }
    if (!data) {
        openResult = HostResult::CannotOpen;
        return 0;
    }
    if (!XexFile::LooksLikeXex(*data)) {
        openResult = HostResult::UnknownFormat;
        return 0;
    }
    try {
        auto archive = std::make_shared<Archive>();
        archive->Path = *path;
        archive->Entries = XexArchive::Build(*path, *data);
        data.reset();  // the entries hold what they need
        archive->DosTime = LastWriteDosTime(*path);

        State& state = Instance();
        std::lock_guard lock(state.Sync);
        const Handle handle = state.NextHandle;
        // Never reaches the end of the range in practice; unsigned keeps the step defined.
        state.NextHandle = static_cast<Handle>(static_cast<std::uintptr_t>(handle) + 1);
        state.Archives.insert_or_assign(handle, std::move(archive));
        openResult = HostResult::Success;
        return handle;
    } catch (...) {
        openResult = HostResult::BadArchive;
        return 0;
    }
}

void Packer::Close(Handle handle) {
    State& state = Instance();
    std::shared_ptr<Archive> dropped;  // let go outside the lock
    std::lock_guard lock(state.Sync);
    if (auto found = state.Archives.find(handle); found != state.Archives.end()) {
        dropped = std::move(found->second);
        state.Archives.erase(found);
    }
}

Packer::EntryRef Packer::NextEntry(Handle handle) {
    State& state = Instance();
    std::lock_guard lock(state.Sync);
    const auto found = state.Archives.find(handle);
    if (found == state.Archives.end()) return {};
    Archive& archive = *found->second;
    // The cursor only grows; once past the end it stays there.
    if (archive.Index < INT32_MAX) ++archive.Index;
    const XexArchiveEntry* entry = nullptr;
    if (static_cast<std::size_t>(archive.Index) < archive.Entries.size()) {
        entry = &archive.Entries[static_cast<std::size_t>(archive.Index)];
    }
    return {found->second, entry};
}

Packer::EntryRef Packer::CurrentEntry(Handle handle) {
    State& state = Instance();
    std::lock_guard lock(state.Sync);
    const auto found = state.Archives.find(handle);
    if (found == state.Archives.end()) return {};
    const Archive& archive = *found->second;
    if (archive.Index < 0 || static_cast<std::size_t>(archive.Index) >= archive.Entries.size()) return {};
    return {found->second, &archive.Entries[static_cast<std::size_t>(archive.Index)]};
}

namespace {

void CopyName(std::u16string_view text, char (&field)[HeaderRecord::NameBytes]) {
    Packer::CopyAnsi(text, field, HeaderRecord::NameBytes);
}

void CopyName(std::u16string_view text, wchar_t (&field)[WideHeaderRecord::NameUnits]) {
    Packer::CopyWide(text, field, WideHeaderRecord::NameUnits);
}

}  // namespace

// Both header records carry the same fields; only the width of their names differs.
template <typename Record>
int Packer::FillHeader(Handle handle, Record& record) {
    std::memset(&record, 0, sizeof record);
    const EntryRef next = NextEntry(handle);
    if (next.Entry == nullptr) return HostResult::EndArchive;
    CopyName(next.Owner->Path, record.ArcName);
    CopyName(next.Entry->Name, record.FileName);
    record.PackSize = static_cast<std::uint32_t>(next.Entry->Size);
    record.UnpSize = record.PackSize;
    record.FileTime = next.Owner->DosTime;
    record.FileAttr = next.Entry->IsDirectory ? DosDirectoryAttribute : DosArchiveAttribute;
    return HostResult::Success;
}

int Packer::ReadHeader(Handle handle, HeaderRecord& record) { return FillHeader(handle, record); }

int Packer::ReadHeader(Handle handle, WideHeaderRecord& record) { return FillHeader(handle, record); }

std::u16string Packer::JoinPath(std::u16string_view folder, std::u16string_view name) {
    if (folder.empty()) return std::u16string(name);
    if (name.empty()) return std::u16string(folder);
    const bool rooted = IsSeparator(name[0]) || (name.size() >= 2 && IsAsciiLetter(name[0]) && name[1] == u':');
    if (rooted) return std::u16string(name);
    std::u16string path(folder);
    if (!IsSeparator(folder.back())) path += u'\\';
    path += name;
    return path;
}

int Packer::WriteContent(const std::u16string& path, std::span<const std::uint8_t> content) {
    const std::optional<std::u16string> full = FullWritePath(path);
    if (!full) return WriteFailure(GetLastError());

    // No "insert a disk" dialog from the system while the host waits on us.
    DWORD previousMode = 0;
    const bool modeSet = SetThreadErrorMode(SEM_FAILCRITICALERRORS, &previousMode) != FALSE;
    FileHandle file(CreateFileW(AsWide(*full), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                SECURITY_SQOS_PRESENT | SECURITY_ANONYMOUS, nullptr));
    const DWORD openError = GetLastError();
    if (modeSet) SetThreadErrorMode(previousMode, nullptr);
    if (!file.IsOpen()) return WriteFailure(openError);

    if (!content.empty()) {
        DWORD written = 0;
        if (!::WriteFile(file.Get(), content.data(), static_cast<DWORD>(content.size()), &written, nullptr)) {
            return WriteFailure(GetLastError());
        }
        if (written != content.size()) return HostResult::WriteError;
    }
    return HostResult::Success;
}

int Packer::Notify(std::u16string_view name, std::int32_t size, bool wide) {
    State& state = Instance();
    if (wide) {
        const ProcessDataProcW proc = state.DataProcW.load();
        if (proc == nullptr) return HostResult::Success;
        std::u16string text(name);  // the host gets its own NUL-terminated copy
        return ProgressResult(GuardedHostCall(proc, reinterpret_cast<wchar_t*>(text.data()), size));
    }
    const ProcessDataProc proc = state.DataProc.load();
    if (proc == nullptr) return HostResult::Success;
    // Measured, not guessed: in the UTF-8 code page one unit may take three bytes.
    std::vector<char> buffer(AnsiLength(name) + 1);
    CopyAnsi(name, buffer.data(), static_cast<std::int32_t>(buffer.size()));
    return ProgressResult(GuardedHostCall(proc, buffer.data(), size));
}

namespace {

Packer::Text ReadText(const char* text) { return Packer::FromAnsi(text); }

Packer::Text ReadText(const wchar_t* text) { return Packer::FromWide(text); }

}  // namespace

int Packer::Process(Handle handle, int operation, const char* folder, const char* name) {
    return ProcessWith(handle, operation, folder, name);
}

int Packer::Process(Handle handle, int operation, const wchar_t* folder, const wchar_t* name) {
    return ProcessWith(handle, operation, folder, name);
}

// The host's texts are converted only once the operation needs them, so a skip or
// a handle without a current entry answers even when a name cannot be converted.
template <typename Char>
int Packer::ProcessWith(Handle handle, int operation, const Char* folder, const Char* name) {
    constexpr bool wide = std::is_same_v<Char, wchar_t>;
    const EntryRef current = CurrentEntry(handle);
    if (current.Entry == nullptr) return HostResult::EndArchive;
    if (operation == HostOperation::Skip) return HostResult::Success;
    const XexArchiveEntry& entry = *current.Entry;
    if (entry.IsDirectory) return HostResult::Success;

    if (operation == HostOperation::Test) {
        const ByteArray content = entry.Content();
        const Text destination = ReadText(name);
        const std::u16string_view reported = destination ? std::u16string_view(*destination) : entry.Name;
        return Notify(reported, static_cast<std::int32_t>(content.size()), wide);
    }
    if (operation != HostOperation::Extract) return HostResult::Success;

    const Text destination = ReadText(name);
    if (!destination) return HostResult::Success;
    const ByteArray content = entry.Content();
    const Text destinationFolder = ReadText(folder);
    const std::u16string path = destinationFolder ? JoinPath(*destinationFolder, *destination) : *destination;
    if (const int written = WriteContent(path, content.span()); written != HostResult::Success) return written;
    return Notify(path, static_cast<std::int32_t>(content.size()), wide);
}

void Packer::SetDataProc(ProcessDataProc proc) noexcept { Instance().DataProc.store(proc); }

void Packer::SetDataProcW(ProcessDataProcW proc) noexcept { Instance().DataProcW.store(proc); }

bool Packer::CanHandle(const Text& name) {
    if (!name) return false;
    FileHandle file(CreateFileW(AsWide(*name), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.IsOpen()) return false;
    std::uint8_t head[6]{};
    DWORD count = 0;
    while (count < sizeof head) {
        DWORD got = 0;
        if (!ReadFile(file.Get(), head + count, static_cast<DWORD>(sizeof head - count), &got, nullptr)) return false;
        if (got == 0) break;
        count += got;
    }
    return count == sizeof head && XexFile::LooksLikeXex(head);
}

}  // namespace bixol
