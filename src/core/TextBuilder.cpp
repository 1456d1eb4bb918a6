#include "TextBuilder.h"

#include <stdexcept>

namespace bixol {

namespace {

constexpr char DigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes two digits, 00..99, just before `end`.
inline char16_t* PutPair(std::size_t pair, char16_t* end) {
    *--end = static_cast<char16_t>(DigitPairs[2 * pair + 1]);
    *--end = static_cast<char16_t>(DigitPairs[2 * pair]);
    return end;
}

// Writes the decimal form of `value` so that it ends just before `end`; returns its
// first unit. Two digits a step: the report writes millions of numbers.
char16_t* PutDecimal(std::int64_t value, char16_t* end) {
    std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    for (; magnitude > 0xFFFFFFFF; magnitude /= 100) end = PutPair(static_cast<std::size_t>(magnitude % 100), end);
    // Nearly every number fits 32 bits, where division is cheaper.
    auto small = static_cast<std::uint32_t>(magnitude);
    for (; small >= 100; small /= 100) end = PutPair(small % 100, end);
    if (small >= 10) {
        end = PutPair(small, end);
    } else {
        *--end = static_cast<char16_t>(u'0' + small);
    }
    if (value < 0) *--end = u'-';
    return end;
}

// The widest number: a sign and 19 digits.
constexpr std::size_t MaxDecimal = 20;

}  // namespace

// A number's text, right-aligned in a buffer twice its widest, so that it can be
// copied out with one copy of fixed size: cheaper than a counted copy for the
// report's millions of short numbers.
struct DecimalText {
    explicit DecimalText(std::int64_t value) : first(PutDecimal(value, units + MaxDecimal)) {}
    std::size_t Size() const { return static_cast<std::size_t>(units + MaxDecimal - first); }

    char16_t units[2 * MaxDecimal];
    const char16_t* first;
};

void TextBuilder::AppendDecimalText(const DecimalText& number) {
    // Writing past the number stays inside the spare room and is overwritten later.
    if (text_.size() - size_ < MaxDecimal) Grow(MaxDecimal);
    std::char_traits<char16_t>::copy(text_.data() + size_, number.first, MaxDecimal);
    size_ += number.Size();
}

void TextBuilder::Grow(std::size_t units) {
    // Lengthen in steps that stay in cache: the zeros that resize writes are
    // overwritten while still there. Reserve() sets the capacity the steps use.
    constexpr std::size_t Step = 32 * 1024;
    if (units > text_.max_size() - size_) throw std::length_error("TextBuilder: text too long");
    const std::size_t needed = size_ + units;
    std::size_t length = text_.size() < Step ? text_.size() * 2 + 32 : text_.size() + Step;
    if (length < needed) length = needed;
    if (length > text_.capacity() && text_.capacity() >= needed) length = text_.capacity();
    text_.resize(length);
}

std::u16string TextBuilder::Take() {
    text_.resize(size_);
    std::u16string text = std::move(text_);
    text_.clear();
    size_ = 0;
    return text;
}

TextBuilder& TextBuilder::Decimal(std::int64_t value) {
    const DecimalText number(value);
    AppendDecimalText(number);
    return *this;
}

TextBuilder& TextBuilder::Hex(std::uint32_t value, int digits) {
    char16_t* out = Extend(static_cast<std::size_t>(digits));
    for (int i = digits - 1; i >= 0; --i, value >>= 4) out[i] = HexDigits[value & 0xF];
    return *this;
}

TextBuilder& TextBuilder::DecimalRight(std::int64_t value, std::size_t width) {
    const DecimalText number(value);
    if (number.Size() < width) Spaces(width - number.Size());
    AppendDecimalText(number);
    return *this;
}

TextBuilder& TextBuilder::DecimalLeft(std::int64_t value, std::size_t width) {
    const DecimalText number(value);
    AppendDecimalText(number);
    if (number.Size() < width) Spaces(width - number.Size());
    return *this;
}

}  // namespace bixol
