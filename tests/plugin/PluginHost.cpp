/*
 * Loads the plug-in DLL named by BIXOL_PLUGIN_PATH, fills PluginHost's function pointers from its
 * exports and provides the wrappers the tests call. Load must run before any pointer is used.
 * Unload frees the module and clears it, so both Reload and the destructor can call it. The
 * wrappers build host-side records or mutable copies of strings and pass them to the resolved
 * entry points.
 */
#include "PluginHost.h"

#include <stdexcept>

namespace bixol::test {

namespace {

// Throws when an export is missing, so a plug-in that lacks any entry point fails at load rather
// than at its first call.
template <typename Function>
void Resolve(HMODULE module, Function& function, const char* name) {
    FARPROC address = GetProcAddress(module, name);
    if (address == nullptr) throw std::runtime_error(std::string("missing export ") + name);
    function = reinterpret_cast<Function>(reinterpret_cast<void*>(address));
}

}  // namespace

void PluginHost::Load() {
    // Putting L"" before the narrow macro makes the concatenated literal wide.
    module_ = LoadLibraryW(L"" BIXOL_PLUGIN_PATH);
    if (module_ == nullptr) throw std::runtime_error("cannot load " BIXOL_PLUGIN_PATH);
// #name turns each member's name into the export name that is looked up.
#define BIXOL_RESOLVE(name) Resolve(module_, name, #name)
    BIXOL_RESOLVE(OpenArchive);
    BIXOL_RESOLVE(OpenArchiveW);
    BIXOL_RESOLVE(CloseArchive);
    BIXOL_RESOLVE(ReadHeader);
    BIXOL_RESOLVE(ReadHeaderExW);
    BIXOL_RESOLVE(ProcessFile);
    BIXOL_RESOLVE(ProcessFileW);
    BIXOL_RESOLVE(SetChangeVolProc);
    BIXOL_RESOLVE(SetChangeVolProcW);
    BIXOL_RESOLVE(SetProcessDataProc);
    BIXOL_RESOLVE(SetProcessDataProcW);
    BIXOL_RESOLVE(CanYouHandleThisFile);
    BIXOL_RESOLVE(CanYouHandleThisFileW);
    BIXOL_RESOLVE(GetPackerCaps);
    BIXOL_RESOLVE(GetBackgroundFlags);
#undef BIXOL_RESOLVE
}

void PluginHost::Unload() {
    if (module_ != nullptr) FreeLibrary(module_);
    module_ = nullptr;
}

Handle PluginHost::Open(const std::wstring& path, std::int32_t* result) {
    HostOpenRecord<wchar_t> record;
    record.ArcName = path.c_str();
    const Handle handle = OpenArchiveW(&record);
    if (result != nullptr) *result = record.OpenResult;
    return handle;
}

Handle PluginHost::OpenNarrow(const std::string& path, std::int32_t* result) {
    HostOpenRecord<char> record;
    record.ArcName = path.c_str();
    const Handle handle = OpenArchive(&record);
    if (result != nullptr) *result = record.OpenResult;
    return handle;
}

int PluginHost::Extract(Handle handle, const std::wstring& folder, const std::wstring& name) {
    std::wstring f = folder;
    std::wstring n = name;
    // The entry point takes non-const pointers, so the strings are first copied into mutable
    // buffers.
    return ProcessFileW(handle, 2, f.data(), n.data());
}

int PluginHost::Test(Handle handle) { return ProcessFileW(handle, 1, nullptr, nullptr); }

bool PluginHost::SeekTo(Handle handle, const std::wstring& name) {
    WideHeader header;
    // Each call consumes an entry, so a failed search leaves the handle past the end of the
    // listing.
    while (ReadHeaderExW(handle, header.Record()) == 0) {
        if (header.Wide(WideField::FileName) == name) return true;
    }
    return false;
}

}  // namespace bixol::test
