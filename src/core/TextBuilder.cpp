#include "TextBuilder.h"

#include <charconv>

namespace bixol {

std::size_t TextBuilder::FormatDecimal(std::int64_t value, char* out) noexcept {
    return static_cast<std::size_t>(std::to_chars(out, out + 20, value).ptr - out);
}

TextBuilder& TextBuilder::Decimal(std::int64_t value) {
    char digits[24];
    const std::size_t n = FormatDecimal(value, digits);
    text_.append(digits, digits + n);
    return *this;
}

TextBuilder& TextBuilder::Hex(std::uint32_t value, int digits) {
    static constexpr char16_t HexDigits[] = u"0123456789ABCDEF";
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) text_.push_back(HexDigits[(value >> shift) & 0xF]);
    return *this;
}

TextBuilder& TextBuilder::DecimalRight(std::int64_t value, std::size_t width) {
    char digits[24];
    const std::size_t n = FormatDecimal(value, digits);
    if (n < width) text_.append(width - n, u' ');
    text_.append(digits, digits + n);
    return *this;
}

TextBuilder& TextBuilder::DecimalLeft(std::int64_t value, std::size_t width) {
    char digits[24];
    const std::size_t n = FormatDecimal(value, digits);
    text_.append(digits, digits + n);
    if (n < width) text_.append(width - n, u' ');
    return *this;
}

}  // namespace bixol
