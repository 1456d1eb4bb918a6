#pragma once

// The file manager's records, laid out byte for byte as its packer interface fixes
// them. Only the fields the plug-in reads or writes carry names; the rest is kept
// as reserved bytes so that the sizes match the host's for each bitness.

#include <cstddef>
#include <cstdint>

namespace bixol {

inline constexpr bool HostIs64Bit = sizeof(void*) == 8;

// The open record; `OpenRecordW` differs only in the width of the name's characters.
// The plug-in reads the name, writes the result and touches nothing after it.
template <typename Char>
struct BasicOpenRecord {
    const Char* ArcName;
    std::int32_t OpenMode;    // not read
    std::int32_t OpenResult;  // written on every path of an open
};

using OpenRecord = BasicOpenRecord<char>;
using OpenRecordW = BasicOpenRecord<wchar_t>;

static_assert(offsetof(OpenRecord, ArcName) == 0);
static_assert(offsetof(OpenRecord, OpenMode) == (HostIs64Bit ? 8 : 4));
static_assert(offsetof(OpenRecord, OpenResult) == (HostIs64Bit ? 12 : 8));
static_assert(offsetof(OpenRecordW, OpenResult) == (HostIs64Bit ? 12 : 8));

// Filled by ReadHeader.
struct HeaderRecord {
    static constexpr std::size_t Size = HostIs64Bit ? 584 : 572;
    static constexpr std::int32_t NameBytes = 260;

    char ArcName[NameBytes];
    char FileName[NameBytes];
    std::uint8_t Reserved1[4];
    std::uint32_t PackSize;
    std::uint32_t UnpSize;
    std::uint8_t Reserved2[8];
    std::uint32_t FileTime;
    std::uint8_t Reserved3[8];
    std::uint32_t FileAttr;
    std::uint8_t Reserved4[Size - 556];  // pointer-sized fields of the host's, never touched
};

static_assert(offsetof(HeaderRecord, ArcName) == 0);
static_assert(offsetof(HeaderRecord, FileName) == 260);
static_assert(offsetof(HeaderRecord, PackSize) == 524);
static_assert(offsetof(HeaderRecord, UnpSize) == 528);
static_assert(offsetof(HeaderRecord, FileTime) == 540);
static_assert(offsetof(HeaderRecord, FileAttr) == 552);
static_assert(sizeof(HeaderRecord) == (HostIs64Bit ? 584 : 572));

// Filled by ReadHeaderExW.
struct WideHeaderRecord {
    static constexpr std::size_t Size = HostIs64Bit ? 5192 : 5180;
    static constexpr std::int32_t NameUnits = 1024;

    wchar_t ArcName[NameUnits];
    wchar_t FileName[NameUnits];
    std::uint8_t Reserved1[4];
    std::uint32_t PackSize;
    std::uint32_t PackSizeHigh;
    std::uint32_t UnpSize;
    std::uint32_t UnpSizeHigh;
    std::uint8_t Reserved2[8];
    std::uint32_t FileTime;
    std::uint8_t Reserved3[8];
    std::uint32_t FileAttr;
    std::uint8_t Reserved4[Size - 4140];  // pointer-sized fields of the host's, never touched
};

static_assert(sizeof(wchar_t) == 2, "the host's wide texts are UTF-16");
static_assert(offsetof(WideHeaderRecord, ArcName) == 0);
static_assert(offsetof(WideHeaderRecord, FileName) == 2048);
static_assert(offsetof(WideHeaderRecord, PackSize) == 4100);
static_assert(offsetof(WideHeaderRecord, PackSizeHigh) == 4104);
static_assert(offsetof(WideHeaderRecord, UnpSize) == 4108);
static_assert(offsetof(WideHeaderRecord, UnpSizeHigh) == 4112);
static_assert(offsetof(WideHeaderRecord, FileTime) == 4124);
static_assert(offsetof(WideHeaderRecord, FileAttr) == 4136);
static_assert(sizeof(WideHeaderRecord) == (HostIs64Bit ? 5192 : 5180));

// MS-DOS attributes written into both header records.
inline constexpr std::uint32_t DosDirectoryAttribute = 0x10;
inline constexpr std::uint32_t DosArchiveAttribute = 0x20;

}  // namespace bixol
