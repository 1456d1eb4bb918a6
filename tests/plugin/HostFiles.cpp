/*
 * Implements the test host's file helpers and the progress-callback recorder. ScratchDir gives
 * each test a fresh folder under the build's scratch root, named after its suite and test.
 * Fixtures are written, read, removed and timestamped through plain Win32 calls, and a fixture
 * that cannot be made throws std::runtime_error. Reports keeps one process-wide ReportState behind
 * a mutex. Reset clears it and sets the answer, Narrow and Wide append what each callback received
 * and return that answer, and WatchFile makes every later report also note whether a file had
 * reached a given length.
 */
#include "HostFiles.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace bixol::test {

namespace {

std::wstring Widen(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

std::wstring ScratchRoot() {
    std::wstring root = L"" BIXOL_SCRATCH_DIR;
    for (wchar_t& c : root) {
        if (c == L'/') c = L'\\';
    }
    return root;
}

// Answer is what every callback returns. An empty WatchedPath means no watch, whatever
// WatchedLength holds.
struct ReportState {
    std::mutex Lock;
    std::vector<Report> Taken;
    int Answer = 1;
    std::wstring WatchedPath;
    std::int64_t WatchedLength = -1;
};

// This static is built on first use and shared by every test, so it stays clean only through
// Reset.
ReportState& State() {
    static ReportState state;
    return state;
}

bool HasLength(const std::wstring& path, std::int64_t length) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return false;
    // Example: high 1 and low 0 give 4294967296. A file that cannot be queried never matches.
    return (static_cast<std::int64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow) == length;
}

}  // namespace

ScratchDir::ScratchDir() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The folder is named Suite.Test. The '/' in parameterised names would otherwise start a
    // subfolder.
    std::wstring name = Widen(std::string(info->test_suite_name()) + "." + info->name());
    for (wchar_t& c : name) {
        if (c == L'/') c = L'_';  // parameterised names
    }
    const std::wstring root = ScratchRoot();
    // This call may fail because the root already exists, so its result is ignored. A leftover
    // folder from an earlier run is removed before the fresh one must be created.
    CreateDirectoryW(root.c_str(), nullptr);
    path_ = root + L"\\" + name;
    RemoveTree(path_);
    if (!CreateDirectoryW(path_.c_str(), nullptr)) throw std::runtime_error("cannot make the scratch folder");
}

void WriteBytes(const std::wstring& path, const Bytes& bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot write a fixture");
    DWORD written = 0;
    // CREATE_ALWAYS truncates, so an empty vector skips WriteFile and still gives an empty file.
    const BOOL ok = bytes.empty() || WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    if (!ok) throw std::runtime_error("cannot write a fixture");
}

std::optional<Bytes> ReadBytes(const std::wstring& path) {
    // Sharing writes lets a file the plugin still holds open for writing be read.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    Bytes bytes;
    std::uint8_t buffer[65536];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.insert(bytes.end(), buffer, buffer + got);
    CloseHandle(file);
    return bytes;
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

void RemoveTree(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return;
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        // The read-only attribute is cleared first, since DeleteFileW refuses read-only files.
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(path.c_str());
        return;
    }
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            // Children are removed first, because RemoveDirectoryW only removes an empty folder.
            // Skipping "." and ".." keeps the recursion inside the tree.
            if (name != L"." && name != L"..") RemoveTree(path + L"\\" + name);
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    RemoveDirectoryW(path.c_str());
}

void SetLastWriteUtc(const std::wstring& path, const SYSTEMTIME& utc) {
    FILETIME time{};
    if (!SystemTimeToFileTime(&utc, &time)) throw std::runtime_error("bad time");
    HANDLE file = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open a fixture");
    // Only the last-write time changes; the null creation and access times are left as they were.
    const BOOL ok = SetFileTime(file, nullptr, nullptr, &time);
    CloseHandle(file);
    if (!ok) throw std::runtime_error("cannot set the time");
}

std::string ToAnsi(const std::wstring& text) {
    // Empty text returns early, since a zero length makes the conversion fail. The first call
    // measures the output size and the second fills it.
    if (text.empty()) return {};
    const int bytes =
        WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), result.data(), bytes, nullptr, nullptr);
    return result;
}

std::wstring FromAnsi(const std::string& text) {
    if (text.empty()) return {};
    const int units = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring result(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), result.data(), units);
    return result;
}

void Reports::Reset(int answer) {
    ReportState& state = State();
    std::lock_guard lock(state.Lock);
    state.Taken.clear();
    state.Answer = answer;
    state.WatchedPath.clear();
    state.WatchedLength = -1;
}

std::vector<Report> Reports::Taken() {
    ReportState& state = State();
    std::lock_guard lock(state.Lock);
    return state.Taken;
}

void Reports::WatchFile(const std::wstring& path, std::int64_t length) {
    ReportState& state = State();
    std::lock_guard lock(state.Lock);
    state.WatchedPath = path;
    state.WatchedLength = length;
}

int WINAPI Reports::Narrow(char* name, int size) {
    ReportState& state = State();
    std::lock_guard lock(state.Lock);
    // The raw bytes are kept next to the decoded name. The file length is checked while the lock
    // is held, so concurrent callbacks add whole reports one at a time.
    Report report{FromAnsi(name), size, false, name, true};
    if (!state.WatchedPath.empty()) report.FileCompleteWhenReported = HasLength(state.WatchedPath, state.WatchedLength);
    state.Taken.push_back(report);
    return state.Answer;
}

int WINAPI Reports::Wide(wchar_t* name, int size) {
    ReportState& state = State();
    std::lock_guard lock(state.Lock);
    // Wide reports leave RawNarrow empty.
    Report report{name, size, true, {}, true};
    if (!state.WatchedPath.empty()) report.FileCompleteWhenReported = HasLength(state.WatchedPath, state.WatchedLength);
    state.Taken.push_back(report);
    return state.Answer;
}

}  // namespace bixol::test
