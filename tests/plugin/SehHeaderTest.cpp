// On i686 Windows calls a registration record's handler only when the image that
// holds it allows it: no NO_SEH flag, and when the load configuration carries a SafeSEH
// table, the handler among its entries. Wine checks neither, so a toolchain change
// could silently end the guard on Windows alone; the built DLL's header is read here.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "HostFiles.h"

namespace bixol::test {
namespace {

// Matched exactly against names in the COFF symbol table, in both the check and the doctored-copy
// test.
constexpr std::string_view GuardHandler = "_bixol_guard_handler";

// ReadAt copies sizeof(IMAGE_SYMBOL) bytes while SymbolRva steps by IMAGE_SIZEOF_SYMBOL, so the
// two must agree or every record after the first is misread.
static_assert(sizeof(IMAGE_SYMBOL) == IMAGE_SIZEOF_SYMBOL);
// Pins the layout that the Size test in SehProblem relies on to tell whether a load configuration
// reaches the SafeSEH count.
static_assert(offsetof(IMAGE_LOAD_CONFIG_DIRECTORY32, SEHandlerCount) == 0x44);

template <typename Record>
std::optional<Record> ReadAt(const Bytes& image, std::size_t offset) {
    // Written as a subtraction so that a huge offset cannot wrap offset + size; an offset equal to
    // the file size leaves 0 bytes and fails.
    if (offset > image.size() || image.size() - offset < sizeof(Record)) return std::nullopt;
    Record record;
    // Copied rather than cast because offsets taken from the file need not be aligned for Record.
    std::memcpy(&record, image.data() + offset, sizeof record);
    return record;
}

template <typename Record>
void WriteAt(Bytes& image, std::size_t offset, const Record& record) {
    // On failure this records a fatal failure and returns from this helper without writing; the
    // caller carries on.
    ASSERT_LE(offset + sizeof record, image.size());
    std::memcpy(image.data() + offset, &record, sizeof record);
}

// The headers of a PE32 image as far as this check needs them.
struct PeImage {
    // File offset of the NT headers, so that the helpers can write edited headers back to the same
    // place.
    std::size_t HeadersAt = 0;
    IMAGE_NT_HEADERS32 Headers{};
    std::vector<IMAGE_SECTION_HEADER> Sections;

    // Takes the first section whose raw data holds all of [rva, rva + length); e.g. VirtualAddress
    // 0x1000, PointerToRawData 0x400, rva 0x1010, length 4 gives 0x410. Bytes that exist only in
    // memory past SizeOfRawData are not found.
    std::optional<std::size_t> FileOffset(DWORD rva, std::size_t length) const {
        for (const IMAGE_SECTION_HEADER& section : Sections) {
            if (rva < section.VirtualAddress) continue;
            const std::size_t into = rva - section.VirtualAddress;
            if (into + length <= section.SizeOfRawData) return section.PointerToRawData + into;
        }
        return std::nullopt;
    }

    std::optional<IMAGE_DATA_DIRECTORY> Directory(int entry) const {
        const IMAGE_OPTIONAL_HEADER32& optional = Headers.OptionalHeader;
        // Slots past NumberOfRvaAndSizes are absent; a zero address or size also counts as absent.
        if (static_cast<DWORD>(entry) >= optional.NumberOfRvaAndSizes) return std::nullopt;
        const IMAGE_DATA_DIRECTORY directory = optional.DataDirectory[entry];
        if (directory.VirtualAddress == 0 || directory.Size == 0) return std::nullopt;
        return directory;
    }
};

std::optional<PeImage> ReadPe(const Bytes& image) {
    const auto dos = ReadAt<IMAGE_DOS_HEADER>(image, 0);
    if (!dos || dos->e_magic != IMAGE_DOS_SIGNATURE) return std::nullopt;
    PeImage pe;
    // A negative e_lfanew becomes a huge offset, which ReadAt then rejects.
    pe.HeadersAt = static_cast<std::size_t>(dos->e_lfanew);
    const auto headers = ReadAt<IMAGE_NT_HEADERS32>(image, pe.HeadersAt);
    // Only i386 PE32 images are judged, since only there does the handler table decide anything.
    if (!headers || headers->Signature != IMAGE_NT_SIGNATURE ||
        headers->FileHeader.Machine != IMAGE_FILE_MACHINE_I386 ||
        headers->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC) {
        return std::nullopt;
    }
    pe.Headers = *headers;
    // The section table follows the optional header at its declared size, which need not equal
    // sizeof(IMAGE_OPTIONAL_HEADER32).
    const std::size_t sectionsAt =
        pe.HeadersAt + offsetof(IMAGE_NT_HEADERS32, OptionalHeader) + headers->FileHeader.SizeOfOptionalHeader;
    for (WORD i = 0; i < headers->FileHeader.NumberOfSections; ++i) {
        const auto section = ReadAt<IMAGE_SECTION_HEADER>(image, sectionsAt + i * sizeof(IMAGE_SECTION_HEADER));
        // One truncated section header rejects the whole image.
        if (!section) return std::nullopt;
        pe.Sections.push_back(*section);
    }
    return pe;
}

// The RVA of a function, from the image's COFF symbol table.
std::optional<DWORD> SymbolRva(const Bytes& image, const PeImage& pe, std::string_view name) {
    const IMAGE_FILE_HEADER& file = pe.Headers.FileHeader;
    // The string table starts right after the symbols; widening to size_t keeps the product from
    // wrapping in 32 bits.
    const std::size_t stringsAt = file.PointerToSymbolTable + std::size_t{file.NumberOfSymbols} * IMAGE_SIZEOF_SYMBOL;
    // A zero pointer means the image has no symbol table, as DropSymbols makes it.
    if (file.PointerToSymbolTable == 0 || stringsAt > image.size()) return std::nullopt;
    for (DWORD i = 0; i < file.NumberOfSymbols; ++i) {
        const auto symbol = ReadAt<IMAGE_SYMBOL>(image, file.PointerToSymbolTable + i * IMAGE_SIZEOF_SYMBOL);
        if (!symbol) return std::nullopt;
        std::string_view symbolName;
        // A nonzero first half marks an inline name of up to 8 bytes, not always terminated, hence
        // the bounded strnlen.
        if (symbol->N.Name.Short != 0) {
            const auto* shortName = reinterpret_cast<const char*>(symbol->N.ShortName);
            symbolName = std::string_view(shortName, strnlen(shortName, sizeof symbol->N.ShortName));
        } else if (stringsAt + symbol->N.Name.Long < image.size()) {
            const auto* longName = reinterpret_cast<const char*>(image.data() + stringsAt + symbol->N.Name.Long);
            symbolName = std::string_view(longName, strnlen(longName, image.size() - stringsAt - symbol->N.Name.Long));
        }
        const auto section = static_cast<std::size_t>(symbol->SectionNumber);
        // Zero and negative section numbers name no section. Numbers are 1-based: section 1 at
        // 0x1000 with Value 0x20 gives 0x1020.
        if (symbolName == name && symbol->SectionNumber > 0 && section <= pe.Sections.size()) {
            return pe.Sections[section - 1].VirtualAddress + symbol->Value;
        }
        // Auxiliary records follow their symbol and are stepped over together with the loop's ++i.
        i += symbol->NumberOfAuxSymbols;
    }
    return std::nullopt;
}

// Why Windows would not call the guard's handler in this image; empty when it would.
std::string SehProblem(const Bytes& image) {
    const auto pe = ReadPe(image);
    if (!pe) return "not a PE32 image for i386";
    // With this flag set, no handler of the image is called, so the table is not consulted.
    if (pe->Headers.OptionalHeader.DllCharacteristics & IMAGE_DLLCHARACTERISTICS_NO_SEH) {
        return "NO_SEH is set: no handler of the image is ever called";
    }
    const auto directory = pe->Directory(IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG);
    // Without a load configuration there is no SafeSEH table, and the handler is allowed.
    if (!directory) return "";
    // Only the leading DWORD is read first; it is the record's own Size.
    const auto configAt = pe->FileOffset(directory->VirtualAddress, sizeof(DWORD));
    const auto configSize = configAt ? ReadAt<DWORD>(image, *configAt) : std::nullopt;
    if (!configSize) return "the load configuration lies outside the file";
    // Older layouts end before the SafeSEH fields; the record's own size tells.
    IMAGE_LOAD_CONFIG_DIRECTORY32 config{};
    // Copies no more than the record declares, the struct holds, or the file has left; the rest
    // stays zero, so a short record has no table fields.
    std::memcpy(&config, image.data() + *configAt,
                std::min<std::size_t>({*configSize, sizeof config, image.size() - *configAt}));
    // A record too short to reach SEHandlerCount, or one with an empty table, imposes no table, so
    // the handler passes.
    if (config.Size < offsetof(IMAGE_LOAD_CONFIG_DIRECTORY32, SEHandlerCount) + sizeof(DWORD) ||
        config.SEHandlerTable == 0 || config.SEHandlerCount == 0) {
        return "";
    }
    const auto handler = SymbolRva(image, *pe, GuardHandler);
    if (!handler) return "a SafeSEH table is present and the guard's handler is not in the symbol table";
    // The table is stored as a virtual address; subtracting ImageBase turns it into an RVA.
    const DWORD tableRva = config.SEHandlerTable - pe->Headers.OptionalHeader.ImageBase;
    // The whole table must sit in one section's raw data.
    const auto tableAt = pe->FileOffset(tableRva, std::size_t{config.SEHandlerCount} * sizeof(DWORD));
    if (!tableAt) return "the SafeSEH table lies outside the file";
    for (DWORD i = 0; i < config.SEHandlerCount; ++i) {
        // The optional compares equal only when the read succeeded and the entry equals the
        // handler's RVA.
        if (ReadAt<DWORD>(image, *tableAt + i * sizeof(DWORD)) == *handler) return "";
    }
    return "the SafeSEH table leaves out the guard's handler";
}

Bytes BuiltDll() {
    // Prefixing L"" makes the path macro a wide literal.
    std::wstring path = L"" BIXOL_PLUGIN_PATH;
    std::replace(path.begin(), path.end(), L'/', L'\\');
    auto image = ReadBytes(path);
    if (!image) throw std::runtime_error("cannot read " BIXOL_PLUGIN_PATH);
    return *image;
}

// An empty string is SehProblem's way of saying the handler would be called.
TEST(SehHeaderTest, WindowsWouldCallTheGuardsHandler) { EXPECT_EQ(SehProblem(BuiltDll()), ""); }

// Copies of the built DLL changed the ways a toolchain could change it, to show that
// the check above can fail.
void SetNoSeh(Bytes& image) {
    const auto pe = ReadPe(image);
    ASSERT_TRUE(pe);
    IMAGE_NT_HEADERS32 headers = pe->Headers;
    headers.OptionalHeader.DllCharacteristics |= IMAGE_DLLCHARACTERISTICS_NO_SEH;
    // The whole NT header block is rewritten at its original offset.
    WriteAt(image, pe->HeadersAt, headers);
}

void DropSymbols(Bytes& image) {
    const auto pe = ReadPe(image);
    ASSERT_TRUE(pe);
    IMAGE_NT_HEADERS32 headers = pe->Headers;
    // With no pointer and no count, SymbolRva finds nothing.
    headers.FileHeader.PointerToSymbolTable = 0;
    headers.FileHeader.NumberOfSymbols = 0;
    WriteAt(image, pe->HeadersAt, headers);
}

// A load configuration with this SafeSEH table (none when empty), written over the
// start of the first section: the check reads headers and symbols only.
void AddLoadConfig(Bytes& image, const std::vector<DWORD>& table) {
    const auto pe = ReadPe(image);
    ASSERT_TRUE(pe);
    // The LOAD_CONFIG slot must exist in the directory array for the edit below to mean anything.
    ASSERT_GE(pe->Headers.OptionalHeader.NumberOfRvaAndSizes, DWORD{IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG + 1});
    const IMAGE_SECTION_HEADER& section = pe->Sections.at(0);
    IMAGE_LOAD_CONFIG_DIRECTORY32 config{};
    // A full-size record, so the Size test in SehProblem reaches the table fields.
    config.Size = sizeof config;
    if (!table.empty()) {
        // The table is placed directly after the record and stored as ImageBase + RVA, matching
        // the subtraction in SehProblem. An empty table leaves both fields zero.
        config.SEHandlerTable = pe->Headers.OptionalHeader.ImageBase + section.VirtualAddress + sizeof config;
        config.SEHandlerCount = static_cast<DWORD>(table.size());
    }
    WriteAt(image, section.PointerToRawData, config);
    for (std::size_t i = 0; i < table.size(); ++i) {
        WriteAt(image, section.PointerToRawData + sizeof config + i * sizeof(DWORD), table[i]);
    }
    IMAGE_NT_HEADERS32 headers = pe->Headers;
    // Points the directory at the record written at the section's start.
    headers.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG] = {section.VirtualAddress, sizeof config};
    WriteAt(image, pe->HeadersAt, headers);
}

TEST(SehHeaderTest, DoctoredCopiesAreJudgedAsWindowsWould) {
    const Bytes built = BuiltDll();
    const auto pe = ReadPe(built);
    ASSERT_TRUE(pe);
    // The handler's RVA is taken once from the untouched DLL; none of the edits moves code or
    // changes symbols.
    const auto handler = SymbolRva(built, *pe, GuardHandler);
    ASSERT_TRUE(handler);
    const DWORD guard = *handler;

    struct Case {
        const char* what;
        bool noSeh = false;
        bool loadConfig = false;
        std::vector<int> table = {};  // SafeSEH entries, as distances from the guard's handler
        bool dropSymbols = false;
        const char* problem = "";  // a part of the expected answer; empty when the copy passes
    };
    const Case cases[] = {
        {.what = "NO_SEH set", .noSeh = true, .problem = "NO_SEH"},
        {.what = "load configuration without a SafeSEH table", .loadConfig = true},
        {.what = "SafeSEH table with the handler", .loadConfig = true, .table = {-16, 0, 16}},
        {.what = "SafeSEH table without it",
         .loadConfig = true,
         .table = {-16, 16},
         .problem = "leaves out the guard's handler"},
        {.what = "SafeSEH table, no symbols to find the handler by",
         .loadConfig = true,
         .table = {0},
         .dropSymbols = true,
         .problem = "not in the symbol table"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh copy. Every helper re-reads the headers, so edits made in
        // one case stack within it and never leak into the next.
        Bytes copy = built;
        if (c.noSeh) SetNoSeh(copy);
        if (c.loadConfig) {
            std::vector<DWORD> table;
            // With the guard at 0x1020, the distances {-16, 0, 16} give entries 0x1010, 0x1020 and
            // 0x1030.
            for (int distance : c.table) table.push_back(guard + static_cast<DWORD>(distance));
            AddLoadConfig(copy, table);
        }
        // Dropped after AddLoadConfig, whose header write would otherwise bring the symbol pointer
        // back.
        if (c.dropSymbols) DropSymbols(copy);
        const std::string problem = SehProblem(copy);
        if (*c.problem == '\0') {
            EXPECT_EQ(problem, "");
        } else {
            // Only a fragment of the reason is expected, and the full text is printed when it is
            // missing.
            EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
        }
    }
}

}  // namespace
}  // namespace bixol::test
