#pragma once

// Files for the test host: a fresh scratch folder per test, small binary-load
// fixtures, and a recorder behind the host's progress callbacks.

#include <windows.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace bixol::test {

using Bytes = std::vector<std::uint8_t>;

// Two blocks: $2000-$2001 and $3000-$3002.
inline const Bytes TwoBlocks = {0xFF, 0xFF, 0x00, 0x20, 0x01, 0x20, 0xA9, 0x00,
                                0x00, 0x30, 0x02, 0x30, 0x01, 0x02, 0x03};
// One block of one byte at $2000.
inline const Bytes OneByteBlock = {0xFF, 0xFF, 0x00, 0x20, 0x00, 0x20, 0xA9};
// The header word and nothing else.
inline const Bytes HeaderOnly = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// A folder of its own for the running test, emptied when made.
class ScratchDir {
public:
    ScratchDir();
    const std::wstring& Path() const { return path_; }
    std::wstring operator/(const std::wstring& name) const { return path_ + L"\\" + name; }

private:
    std::wstring path_;
};

void WriteBytes(const std::wstring& path, const Bytes& bytes);
std::optional<Bytes> ReadBytes(const std::wstring& path);
bool Exists(const std::wstring& path);
void RemoveTree(const std::wstring& path);
void SetLastWriteUtc(const std::wstring& path, const SYSTEMTIME& utc);

// The host's operation codes.
constexpr int SkipOp = 0, TestOp = 1, ExtractOp = 2;

// The four ways an entry reaches the host's progress callback: a test or an extract,
// through the narrow or the wide entry point.
struct ProcessCase {
    const char* what;
    int operation;
    bool wide;
};

inline constexpr ProcessCase ProcessCases[] = {
    {"test, narrow", TestOp, false},
    {"test, wide", TestOp, true},
    {"extract, narrow", ExtractOp, false},
    {"extract, wide", ExtractOp, true},
};

// The host's ANSI code page, both ways.
std::string ToAnsi(const std::wstring& text);
std::wstring FromAnsi(const std::string& text);

// What the progress callbacks received; every test starts with a clean one.
struct Report {
    std::wstring Name;  // the narrow reports decoded from the ANSI code page
    int Size = 0;
    bool Wide = false;
    std::string RawNarrow;
    bool FileCompleteWhenReported = true;
};

class Reports {
public:
    static void Reset(int answer = 1);
    static std::vector<Report> Taken();
    // When set, each report also notes whether this file already had this length.
    static void WatchFile(const std::wstring& path, std::int64_t length);

    static int WINAPI Narrow(char* name, int size);
    static int WINAPI Wide(wchar_t* name, int size);
};

}  // namespace bixol::test
