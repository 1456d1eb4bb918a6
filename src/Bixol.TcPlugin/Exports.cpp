// The host's packer interface: the fifteen entry points, each behind one barrier
// so that no failure of ours ever reaches the host as an exception.

#include <windows.h>

#include <cstdint>

#include "HostRecords.h"
#include "Packer.h"

using bixol::HeaderRecord;
using bixol::OpenRecord;
using bixol::OpenRecordW;
using bixol::Packer;
using bixol::WideHeaderRecord;
namespace HostResult = bixol::HostResult;

namespace {

using Handle = Packer::Handle;
using ChangeVolProc = int(WINAPI*)(char* arcName, int mode);
using ChangeVolProcW = int(WINAPI*)(wchar_t* arcName, int mode);

// Runs an export's body; anything it throws becomes the fallback's answer.
template <typename Body, typename Fallback>
auto Barrier(Body&& body, Fallback&& fallback) noexcept -> decltype(body()) {
    try {
        return body();
    } catch (...) {
        return fallback();
    }
}

template <typename Record, typename ReadName>
Handle OpenWith(Record* record, ReadName readName) {
    if (record == nullptr) return 0;
    return Barrier([&] { return Packer::Open(record->OpenResult, readName(record->ArcName)); },
                   [&] {
                       // Only the name's conversion can get here: a name that cannot be read.
                       record->OpenResult = HostResult::CannotOpen;
                       return Handle{0};
                   });
}

}  // namespace

extern "C" {

Handle WINAPI OpenArchive(OpenRecord* record) { return OpenWith(record, &Packer::FromAnsi); }

Handle WINAPI OpenArchiveW(OpenRecordW* record) { return OpenWith(record, &Packer::FromWide); }

int WINAPI CloseArchive(Handle handle) {
    return Barrier(
        [&] {
            Packer::Close(handle);
            return HostResult::Success;
        },
        [] { return HostResult::Success; });
}

int WINAPI ReadHeader(Handle handle, HeaderRecord* record) {
    if (record == nullptr) return HostResult::EndArchive;
    return Barrier([&] { return Packer::ReadHeader(handle, *record); }, [] { return HostResult::EndArchive; });
}

int WINAPI ReadHeaderExW(Handle handle, WideHeaderRecord* record) {
    if (record == nullptr) return HostResult::EndArchive;
    return Barrier([&] { return Packer::ReadHeader(handle, *record); }, [] { return HostResult::EndArchive; });
}

int WINAPI ProcessFile(Handle handle, int operation, char* destPath, char* destName) {
    return Barrier([&] { return Packer::Process(handle, operation, destPath, destName); },
                   [] { return HostResult::WriteError; });
}

int WINAPI ProcessFileW(Handle handle, int operation, wchar_t* destPath, wchar_t* destName) {
    return Barrier([&] { return Packer::Process(handle, operation, destPath, destName); },
                   [] { return HostResult::WriteError; });
}

// The host's volume prompts have no use here: an archive is always one file.
void WINAPI SetChangeVolProc(Handle, ChangeVolProc) {}

void WINAPI SetChangeVolProcW(Handle, ChangeVolProcW) {}

// One callback for every archive: the handle is not looked at.
void WINAPI SetProcessDataProc(Handle, Packer::ProcessDataProc proc) {
    Barrier([&] { Packer::SetDataProc(proc); }, [] {});
}

void WINAPI SetProcessDataProcW(Handle, Packer::ProcessDataProcW proc) {
    Barrier([&] { Packer::SetDataProcW(proc); }, [] {});
}

int WINAPI CanYouHandleThisFile(char* fileName) {
    return Barrier([&] { return Packer::CanHandle(Packer::FromAnsi(fileName)) ? 1 : 0; }, [] { return 0; });
}

int WINAPI CanYouHandleThisFileW(wchar_t* fileName) {
    return Barrier([&] { return Packer::CanHandle(Packer::FromWide(fileName)) ? 1 : 0; }, [] { return 0; });
}

// Detect by content, search inside entries, show such files as ordinary files.
int WINAPI GetPackerCaps() { return 64 | 128 | 256; }

// Unpacking may run on the host's background threads.
int WINAPI GetBackgroundFlags() { return 1; }

}  // extern "C"
