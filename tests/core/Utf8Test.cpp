/*
 * Checks that Utf8::EncodeDocument and Utf8::DocumentWriter turn UTF-16 text into UTF-8 bytes
 * behind a byte order mark. They write every kind of line break as CR LF and replace each unpaired
 * surrogate with EF BF BD. Table cases pin single rules, and a seeded test strings together pieces
 * of known encoding. A cut test feeds one text in two parts, or one unit at a time, to show that
 * neither the bytes nor the counted size depend on where the input is split.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "Utf8.h"

using namespace bixol;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies the encoded ByteArray into a vector so EXPECT_EQ can compare it with the expected bytes
// and print both on failure.
Bytes Encoded(std::u16string_view text) {
    const ByteArray bytes = Utf8::EncodeDocument(text);
    return Bytes(bytes.begin(), bytes.end());
}

// Every expected encoding starts with EF BB BF, even for empty text, so the cases list only the
// bytes after it.
Bytes WithMark(std::initializer_list<std::uint8_t> body) {
    Bytes bytes = {0xEF, 0xBB, 0xBF};
    bytes.insert(bytes.end(), body);
    return bytes;
}

}  // namespace

// An unpaired surrogate becomes EF BF BD and the unit after it is encoded on its own: in the
// two-high-surrogates case the first D800 is replaced and the second pairs with DC00 into U+10000,
// giving F0 90 80 80.
TEST(Utf8Test, EncodesBehindTheByteOrderMark) {
    const struct {
        const char* name;
        std::u16string text;
        Bytes bytes;
    } cases[] = {
        {"empty", u"", WithMark({})},
        {"ascii", u"ab", WithMark({'a', 'b'})},
        {"slovak letters take two bytes", u"áäčďľňôŕšťýž", WithMark({0xC3, 0xA1, 0xC3, 0xA4, 0xC4, 0x8D, 0xC4, 0x8F, 0xC4,
                                                                0xBE, 0xC5, 0x88, 0xC3, 0xB4, 0xC5, 0x95, 0xC5, 0xA1,
                                                                0xC5, 0xA5, 0xC3, 0xBD, 0xC5, 0xBE})},
        {"three-byte unit", u"\u20AC", WithMark({0xE2, 0x82, 0xAC})},
        {"surrogate pair", u"\U0001F600", WithMark({0xF0, 0x9F, 0x98, 0x80})},
        {"lone high surrogate", std::u16string(1, char16_t(0xD83D)) + u"x", WithMark({0xEF, 0xBF, 0xBD, 'x'})},
        {"lone low surrogate", std::u16string(1, char16_t(0xDE00)), WithMark({0xEF, 0xBF, 0xBD})},
        {"high surrogate at the end", u"x" + std::u16string(1, char16_t(0xDBFF)), WithMark({'x', 0xEF, 0xBF, 0xBD})},
        {"two high surrogates", std::u16string{char16_t(0xD800), char16_t(0xD800), char16_t(0xDC00)},
         WithMark({0xEF, 0xBF, 0xBD, 0xF0, 0x90, 0x80, 0x80})},
        {"nul and other controls stay", std::u16string{0, 0x01, 0x0B, 0x7F}, WithMark({0x00, 0x01, 0x0B, 0x7F})},
    };
    for (const auto& c : cases) EXPECT_EQ(Encoded(c.text), c.bytes) << c.name;
}

// Only a CR directly followed by LF forms one break, so LF CR and CR CR LF each give two CR LF
// pairs; the neighbours case shows code points next to NEL, LS and PS are encoded normally.
TEST(Utf8Test, EveryLineBreakBecomesCrLf) {
    const struct {
        const char* name;
        std::u16string text;
        Bytes bytes;
    } cases[] = {
        {"cr lf stays one break", u"a\r\nb", WithMark({'a', 0x0D, 0x0A, 'b'})},
        {"lone cr", u"a\rb", WithMark({'a', 0x0D, 0x0A, 'b'})},
        {"lone lf", u"a\nb", WithMark({'a', 0x0D, 0x0A, 'b'})},
        {"lf cr is two breaks", u"\n\r", WithMark({0x0D, 0x0A, 0x0D, 0x0A})},
        {"cr cr lf", u"\r\r\n", WithMark({0x0D, 0x0A, 0x0D, 0x0A})},
        {"cr at the end", u"a\r", WithMark({'a', 0x0D, 0x0A})},
        {"form feed", u"\f", WithMark({0x0D, 0x0A})},
        {"next line", u"\u0085", WithMark({0x0D, 0x0A})},
        {"line separator", u"\u2028", WithMark({0x0D, 0x0A})},
        {"paragraph separator", u"\u2029", WithMark({0x0D, 0x0A})},
        {"vertical tab stays", u"\v", WithMark({0x0B})},
        {"neighbours stay", u"\u0084\u0086\u2027\u202A", WithMark({0xC2, 0x84, 0xC2, 0x86, 0xE2, 0x80, 0xA7, 0xE2, 0x80, 0xAA})},
    };
    for (const auto& c : cases) EXPECT_EQ(Encoded(c.text), c.bytes) << c.name;
}

TEST(Utf8Test, LongTextsMatchUnitByUnitEncoding) {
    // Pieces whose encodings are known, strung together at every offset around the
    // 16-unit runs: line breaks split across runs, letters, pairs and lone surrogates.
    const struct {
        std::u16string text;
        Bytes bytes;
    } pieces[] = {
        {u"A", {'A'}},
        {u"0123456789abcdef", {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'}},
        {u"\r\n", {0x0D, 0x0A}},
        {u"\n", {0x0D, 0x0A}},
        {u"\r", {0x0D, 0x0A}},
        {u"\f", {0x0D, 0x0A}},
        {u"\u2028", {0x0D, 0x0A}},
        {u"\u0085", {0x0D, 0x0A}},
        {u"\t", {0x09}},
        {u"ž", {0xC5, 0xBE}},
        {u"\u20AC", {0xE2, 0x82, 0xAC}},
        {u"\U0001F600", {0xF0, 0x9F, 0x98, 0x80}},
        {std::u16string(1, char16_t(0xDC01)), {0xEF, 0xBF, 0xBD}},
    };
    const std::size_t count = std::size(pieces);
    // A fixed seed and a linear congruential step make every run draw the same piece sequence, so
    // a failing round can be reproduced.
    std::uint32_t seed = 1;
    for (int round = 0; round < 200; ++round) {
        std::u16string text;
        Bytes expected = {0xEF, 0xBB, 0xBF};
        bool lastWasCr = false;
        const int length = round % 60;
        for (int i = 0; i < length; ++i) {
            seed = seed * 1103515245u + 12345u;
            const auto& piece = pieces[(seed >> 16) % count];
            // A lone CR followed by a piece that starts with LF would pair up.
            if (lastWasCr && piece.text.front() == u'\n') continue;
            text += piece.text;
            expected.insert(expected.end(), piece.bytes.begin(), piece.bytes.end());
            // Only the bare CR piece can pair with a following LF; the CR LF piece already ends in
            // LF.
            lastWasCr = piece.text == u"\r";
        }
        ASSERT_EQ(Encoded(text), expected) << "round " << round;
    }
}

TEST(Utf8Test, PiecesMayCutAnywhere) {
    // Cuts inside CR LF and inside a surrogate pair must not change the bytes, nor
    // what a counter counts.
    std::u16string text = u"Súbor:\r\nab\rc\n\r\U0001F600x\u2028" + std::u16string(1, char16_t(0xD800)) +
                          u"\r\n" + std::u16string(40, u'z') + u"\r\n\r";
    text += std::u16string(1, char16_t(0xDBFF));
    // The text mixes CR LF, a lone CR, LF CR, a surrogate pair and a high surrogate followed by CR
    // LF, and ends with a CR and then a high surrogate, both of which a writer can only settle at
    // Finish.
    const Bytes whole = Encoded(text);
    // cut runs up to text.size(), so the first and last passes append an empty view on one side.
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
        Utf8::DocumentWriter writer(4);
        // Counter() gives a writer that only counts: its Finish returns an empty array while Size
        // reports the encoded length, mark included.
        Utf8::DocumentWriter counter = Utf8::DocumentWriter::Counter();
        for (Utf8::DocumentWriter* w : {&writer, &counter}) {
            w->Append(std::u16string_view(text).substr(0, cut));
            w->Append(std::u16string_view(text).substr(cut));
        }
        // Before the end, a unit held back is not counted yet: never more than the whole.
        EXPECT_LE(counter.Size(), whole.size());
        const ByteArray bytes = writer.Finish();
        EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), whole) << "cut at " << cut;
        EXPECT_TRUE(counter.Finish().empty());
        EXPECT_EQ(counter.Size(), whole.size()) << "cut at " << cut;
        EXPECT_EQ(writer.Size(), whole.size()) << "cut at " << cut;
    }
    // Feeding one unit per Append cuts the text at every position at once, including between each
    // CR and LF and inside the surrogate pair.
    Utf8::DocumentWriter oneByOne(0);
    Utf8::DocumentWriter countedOneByOne = Utf8::DocumentWriter::Counter();
    for (char16_t unit : text) {
        oneByOne.Append(std::u16string_view(&unit, 1));
        countedOneByOne.Append(std::u16string_view(&unit, 1));
    }
    const ByteArray bytes = oneByOne.Finish();
    EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), whole);
    countedOneByOne.Finish();
    EXPECT_EQ(countedOneByOne.Size(), whole.size());
}
