// Binary-load files made by cc65 (samples/build.sh). The linker's label files tell
// where each chunk and symbol lies, so the expectations come from the tool chain,
// not from our own reading of the files.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Bytes.h"
#include "XexFile.h"

using namespace bixol;
using namespace bixol::test;

namespace {

using Labels = std::map<std::string, std::int32_t>;

// The directory comes from the BIXOL_SAMPLES_DIR macro, which must expand to a string for this to
// compile.
std::string SamplePath(const std::string& name) { return std::string(BIXOL_SAMPLES_DIR) + "/" + name; }

// ld65's label file: lines such as "al 002001 .start".
Labels ReadLabels(const std::string& name) {
    const Bytes text = ReadFile(SamplePath(name));
    std::istringstream in(std::string(text.begin(), text.end()));
    Labels labels;
    std::string kind, value, symbol;
    // Reads whitespace-separated triples. Only "al" lines whose symbol starts with '.' are kept,
    // with the dot dropped and the value read as hex. A later line with the same name overwrites
    // the earlier one.
    while (in >> kind >> value >> symbol) {
        if (kind == "al" && symbol.size() > 1 && symbol[0] == '.') {
            labels[symbol.substr(1)] = static_cast<std::int32_t>(std::stol(value, nullptr, 16));
        }
    }
    return labels;
}

std::int32_t Label(const Labels& labels, const std::string& name) {
    const auto it = labels.find(name);
    // Throwing makes a missing label fail the test that asked for it, instead of yielding a
    // made-up address.
    if (it == labels.end()) throw std::runtime_error("no label " + name);
    return it->second;
}

// Start and End are both inclusive, like the parsed segments. Printing in hex matches the form the
// label file uses.
struct Range {
    std::int32_t Start;
    std::int32_t End;
    friend bool operator==(const Range&, const Range&) = default;
    friend std::ostream& operator<<(std::ostream& os, const Range& r) {
        return os << std::hex << "$" << r.Start << "-$" << r.End << std::dec;
    }
};

// A block of exactly these two bytes sets the run address or one init address.
constexpr Range Runad{0x02E0, 0x02E1};
constexpr Range Initad{0x02E2, 0x02E3};

// One sample and what must hold for it: its header word count, its block ranges computed from
// labels, the run label, the init labels in the order the file sets them, and bytes known to lie
// at labels.
struct SampleCase {
    const char* name;
    std::int32_t headerCount;
    std::function<std::vector<Range>(const Labels&)> blocks;  // in file order
    const char* runLabel;
    std::vector<const char*> initLabels;
    std::vector<std::pair<const char*, Bytes>> bytesAtLabels;  // code and data known from the sources
};

const SampleCase sampleCases[] = {
    {"hello", 1,
     [](const Labels& l) {
         // cc65's Atari runtime: the system-check chunk with its INITAD, the main
         // chunk (start-up code to initialised data; BSS is not in the file), RUNAD.
         return std::vector<Range>{{Label(l, "__SYSCHK_LOAD__"), Label(l, "__SYSCHK_END__") - 1},
                                   Initad,
                                   {Label(l, "__MAIN_START__"), Label(l, "__BSS_LOAD__") - 1},
                                   Runad};
     },
     "start", {"__SYSTEM_CHECK__"}, {}},
    {"colors", 1,
     [](const Labels& l) {
         // Each range ends one below its end label, because Range ends are inclusive.
         return std::vector<Range>{{Label(l, "__INIT1_START__"), Label(l, "__INIT1_LAST__") - 1},
                                   Initad,
                                   {Label(l, "__INIT2_START__"), Label(l, "__INIT2_LAST__") - 1},
                                   Initad,
                                   {Label(l, "__MAIN_START__"), Label(l, "__MAIN_LAST__") - 1},
                                   {Label(l, "__TEXT_START__"), Label(l, "__TEXT_LAST__") - 1},
                                   Runad};
     },
     "start", {"setback", "setfore"},
     {{"setback", {0xA9, 0x94, 0x8D, 0xC6, 0x02, 0x60}},   // lda #$94 / sta COLOR2 / rts
      {"setfore", {0xA9, 0x0E, 0x8D, 0xC5, 0x02, 0x60}},   // lda #$0E / sta COLOR1 / rts
      {"message", {0x22, 0x29, 0x38, 0x2F, 0x2C, 0x00}}}},
    {"records", 2,
     [](const Labels& l) {
         // Here ranges come from load address plus size. For example, a 6-byte chunk at $2000
         // would be $2000-$2005. The last block covers both vectors at once, $02E0-$02E3.
         const std::int32_t code = Label(l, "__CODE_LOAD__");
         const std::int32_t data = Label(l, "__DATA_LOAD__");
         return std::vector<Range>{{code, code + Label(l, "__CODE_SIZE__") - 1},
                                   {data, data + Label(l, "__DATA_SIZE__") - 1},
                                   {0x02E0, 0x02E3}};
     },
     "start", {"setup"},
     {{"setup", {0xA2, 0x00, 0x8E, 0x1A, 0xD0, 0x60}},  // ldx #0 / stx COLBK / rts
      {"table", {0x10, 0x22, 0x34, 0x46, 0x58, 0x6A, 0x7C, 0x8E}}}},
};

class Samples : public testing::TestWithParam<SampleCase> {
protected:
    // Each test reads the file and its labels afresh and parses before its body runs. A missing
    // file throws here and fails the test.
    void SetUp() override {
        const std::string base = GetParam().name;
        data = ReadFile(SamplePath(base + ".xex"));
        labels = ReadLabels(base + ".lbl");
        file = XexFile::Parse(data);
    }

    Bytes data;
    Labels labels;
    XexFile file;
};

TEST_P(Samples, IsAValidFileThatPassesTheHeaderTest) {
    // On failure, the fault list is printed with the message.
    EXPECT_TRUE(file.Faults.empty()) << testing::PrintToString(file.Faults);
    EXPECT_TRUE(file.HasHeader);
    EXPECT_TRUE(file.IsValid());
    EXPECT_EQ(file.HeaderCount, GetParam().headerCount);
    ASSERT_GE(data.size(), 6u);
    // The header word plus the first block's start and end words, six bytes, must be enough for
    // LooksLikeXex, as well as the whole file.
    EXPECT_TRUE(XexFile::LooksLikeXex(std::span(data).first(6)));
    EXPECT_TRUE(XexFile::LooksLikeXex(data));
}

TEST_P(Samples, BlocksLieWhereTheLinkerPutThem) {
    const auto expected = GetParam().blocks(labels);
    std::vector<Range> actual;
    for (const auto& s : file.Segments) actual.push_back({s.Start, s.End});
    EXPECT_EQ(actual, expected);

    // Every block is whole and its bytes are the file's; only header words stand
    // between blocks, and together they use the file up.
    std::int64_t next = 0;
    // next is the file offset just past the previous block. Only 0xFF bytes may fill the gap
    // before the next block record, and a block's data starts four bytes after its Offset.
    std::int32_t number = 1;
    std::int64_t headerBytes = 0;
    for (const auto& s : file.Segments) {
        SCOPED_TRACE("block " + std::to_string(s.Number));
        EXPECT_EQ(s.Number, number++);
        ASSERT_GE(s.Offset, next);
        for (std::int64_t i = next; i < s.Offset; ++i) EXPECT_EQ(data[static_cast<std::size_t>(i)], 0xFF);
        headerBytes += s.Offset - next;
        EXPECT_EQ(s.BytesRead, s.End - s.Start + 1);
        const auto first = data.begin() + s.Offset + 4;
        EXPECT_EQ(ToBytes(s.Data), Bytes(first, first + s.BytesRead));
        // Step past the four address bytes and the data.
        next = s.Offset + 4 + s.BytesRead;
    }
    EXPECT_EQ(next, static_cast<std::int64_t>(data.size()));
    // Each header word is two 0xFF bytes, so the gaps total twice HeaderCount; the records sample,
    // with two, gives 4.
    EXPECT_EQ(headerBytes, 2 * file.HeaderCount);
}

TEST_P(Samples, VectorsPointAtTheProgram) {
    // An absent RunAddress compares unequal to any label value, so it fails here too.
    EXPECT_EQ(file.RunAddress, Label(labels, GetParam().runLabel));
    std::vector<std::int32_t> inits;
    for (const char* name : GetParam().initLabels) inits.push_back(Label(labels, name));
    EXPECT_EQ(file.InitAddresses, inits);
}

TEST_P(Samples, MemoryImageHoldsTheBlocks) {
    const ByteArray image = file.BuildMemoryImage();
    ASSERT_EQ(image.size(), 65536u);

    std::vector<bool> covered(65536, false);
    const auto& segments = file.Segments;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const auto& s = segments[i];
        // Only a block that no later block overlaps keeps all its bytes in the image.
        bool overwritten = false;
        for (std::size_t j = i + 1; j < segments.size(); ++j) {
            // Inclusive ranges overlap when each starts no later than the other ends. For example,
            // $02E0-$02E1 and $02E0-$02E3 overlap.
            overwritten = overwritten || (segments[j].Start <= s.End && s.Start <= segments[j].End);
        }
        const Bytes laid(image.begin() + s.Start, image.begin() + s.End + 1);
        if (!overwritten) {
            EXPECT_EQ(laid, ToBytes(s.Data)) << "block " << s.Number;
        }
        for (std::int32_t a = s.Start; a <= s.End; ++a) covered[static_cast<std::size_t>(a)] = true;
    }
    // Any address that no block covers must have stayed zero.
    std::size_t stray = 0;
    for (std::size_t a = 0; a < covered.size(); ++a) {
        if (!covered[a] && image[a] != 0) ++stray;
    }
    EXPECT_EQ(stray, 0u);

    // The vectors in memory are the ones the parsed file reports.
    EXPECT_EQ(image[0x2E0] | image[0x2E1] << 8, file.RunAddress.value_or(-1));
    if (!file.InitAddresses.empty()) {
        // Only the last init address is compared, because every INITAD block writes the same two
        // bytes.
        EXPECT_EQ(image[0x2E2] | image[0x2E3] << 8, file.InitAddresses.back());
    }

    for (const auto& [name, bytes] : GetParam().bytesAtLabels) {
        const std::int32_t address = Label(labels, name);
        const Bytes laid(image.begin() + address, image.begin() + address + static_cast<std::ptrdiff_t>(bytes.size()));
        EXPECT_EQ(laid, bytes) << "at " << name;
    }
}

// Each test name ends with the sample's name, for example
// SamplesTest/Samples.BlocksLieWhereTheLinkerPutThem/hello.
INSTANTIATE_TEST_SUITE_P(SamplesTest, Samples, testing::ValuesIn(sampleCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The main chunk of a cc65 C program lies at the file offset the linker reports.
TEST(SamplesTest, HelloMainChunkAtTheLinkersFileOffset) {
    const Bytes data = ReadFile(SamplePath("hello.xex"));
    const Labels labels = ReadLabels("hello.lbl");
    const XexFile file = XexFile::Parse(data);
    const std::int32_t start = Label(labels, "__MAIN_START__");
    const std::int64_t offset = Label(labels, "__MAIN_FILEOFFS__");
    // The same span as hello's main chunk above: from its start to the BSS load address.
    const std::int32_t length = Label(labels, "__BSS_LOAD__") - start;

    ASSERT_EQ(file.Segments.size(), 4u);
    // Index 2 is the main chunk, after the system-check chunk and its INITAD. Offset is where the
    // record begins, so its data, the point the linker reports, comes four bytes later.
    EXPECT_EQ(file.Segments[2].Offset + 4, offset);
    const ByteArray image = file.BuildMemoryImage();
    EXPECT_EQ(Bytes(image.begin() + start, image.begin() + start + length),
              Bytes(data.begin() + offset, data.begin() + offset + length));
}

}  // namespace
