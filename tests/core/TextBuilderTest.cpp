/*
 * Tests TextBuilder's decimal and hex output, padded fields, growth limits and streaming against
 * plain UTF-16 text. DecimalWidth must equal what Decimal writes at every power of ten up to 10^18
 * and at both int64 limits, including the minimum, whose magnitude no positive int64 holds.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "TextBuilder.h"

using namespace bixol;

TEST(TextBuilderTest, NumbersWithoutLocale) {
    const struct {
        std::int64_t value;
        const char16_t* text;
    } cases[] = {
        {0, u"0"},
        {9, u"9"},
        {10, u"10"},
        {99, u"99"},
        {100, u"100"},
        {65535, u"65535"},
        {1048576, u"1048576"},
        {4294967295, u"4294967295"},
        {4294967296, u"4294967296"},
        {std::numeric_limits<std::int64_t>::max(), u"9223372036854775807"},
        {-1, u"-1"},
        {std::numeric_limits<std::int64_t>::min(), u"-9223372036854775808"},
    };
    for (const auto& c : cases) {
        TextBuilder text;
        text.Decimal(c.value);
        EXPECT_EQ(text.Text(), c.text) << c.value;
        EXPECT_EQ(TextBuilder::DecimalWidth(c.value), std::u16string_view(c.text).size()) << c.value;
    }
}

TEST(TextBuilderTest, DecimalWidthAtEveryPowerOfTen) {
    std::int64_t power = 1;
    for (std::size_t digits = 1; digits <= 18; ++digits, power *= 10) {
        for (const std::int64_t value : {power, power * 10 - 1, power * 2, -power, -(power * 10 - 1)}) {
            TextBuilder text;
            text.Decimal(value);
            EXPECT_EQ(TextBuilder::DecimalWidth(value), text.Size()) << value;
        }
    }
}

TEST(TextBuilderTest, PaddedFieldsAndHex) {
    TextBuilder text;
    // Padding only fills, so 123456 in a width of 3 stays whole. Hex writes exactly the digit
    // count asked for, keeping the low digits, so 0xABCDE in 2 digits is DE.
    text.Append(u'[').DecimalRight(42, 5).Append(u'|').DecimalLeft(42, 5).Append(u'|').DecimalRight(123456, 3)
        .Append(u'|').DecimalLeft(123456, 3).Append(u'|').Hex(0x2E0, 4).Append(u'|').Hex(0xABCDE, 2).Append(u']');
    EXPECT_EQ(text.Text(), u"[   42|42   |123456|123456|02E0|DE]");
    // Take hands over the text and leaves the builder empty.
    EXPECT_EQ(text.Take(), u"[   42|42   |123456|123456|02E0|DE]");
    EXPECT_EQ(text.Size(), 0u);
}

TEST(TextBuilderTest, LongTextsGrowAndDrainAtLineEnds) {
    // Many numbers and lines, kept whole and streamed in pieces: the same text.
    TextBuilder whole;
    TextBuilder streamed;
    std::u16string drained;
    std::vector<std::size_t> pieceSizes;
    // Sets a 1000-unit threshold. A piece may pass it by less than one line, since draining
    // happens at line ends. Each line here is at most 25 units, which is under the 40 the test
    // allows.
    streamed.DrainInto(
        [&](std::u16string_view piece) {
            drained += piece;
            pieceSizes.push_back(piece.size());
        },
        1000);
    for (std::int64_t i = 0; i < 20000; ++i) {
        for (TextBuilder* text : {&whole, &streamed}) {
            text->Append(u"line ").DecimalRight(i * 7919, 9).Spaces(3).Decimal(-i).NewLine();
        }
    }
    // Flushes the rest, which is the last piece and may be any size.
    streamed.Drain();
    const std::u16string text = whole.Take();
    EXPECT_EQ(drained, text);
    ASSERT_GT(pieceSizes.size(), 100u);
    for (std::size_t i = 0; i + 1 < pieceSizes.size(); ++i) EXPECT_LT(pieceSizes[i], 1000u + 40u);
    EXPECT_EQ(text.substr(0, 21), u"line         0   0\r\nl");
    // The last line, for i = 19999, shows 19999 × 7919 = 158372081 and, at 25 units, must end the
    // text.
    EXPECT_EQ(text.size(), text.find(u"line 158372081   -19999\r\n") + 25);
}

TEST(TextBuilderTest, GrowthPastTheLargestTextIsRefused) {
    // The length asked for would wrap around when added to what is written.
    TextBuilder text;
    text.Append(u"abc");
    // Three units already written plus SIZE_MAX - 1 more would wrap. Both calls must throw and
    // leave the text unchanged.
    EXPECT_THROW(text.Extend(static_cast<std::size_t>(-1) - 1), std::length_error);
    EXPECT_THROW(text.Spaces(static_cast<std::size_t>(-1)), std::length_error);
    EXPECT_EQ(text.Text(), u"abc");
}
