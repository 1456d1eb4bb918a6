#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace bixol {

// A growable UTF-16 text with the few number forms the report needs. Numbers are
// written without any locale: decimal with no separators, hex in upper case.
class TextBuilder {
public:
    TextBuilder() = default;

    TextBuilder& Reserve(std::size_t units) { text_.reserve(units); return *this; }
    TextBuilder& Append(std::u16string_view text) { text_.append(text); return *this; }
    TextBuilder& Append(char16_t unit) { text_.push_back(unit); return *this; }
    // ASCII text (digits formatted elsewhere), widened unit by unit.
    TextBuilder& AppendAscii(std::string_view text) { text_.append(text.begin(), text.end()); return *this; }
    TextBuilder& Spaces(std::size_t count) { text_.append(count, u' '); return *this; }
    TextBuilder& Decimal(std::int64_t value);
    // `digits` upper-case hex digits of the low bits of `value`, zero-padded.
    TextBuilder& Hex(std::uint32_t value, int digits);
    // Decimal, padded with spaces to `width` on the left (right-aligned) or right.
    TextBuilder& DecimalRight(std::int64_t value, std::size_t width);
    TextBuilder& DecimalLeft(std::int64_t value, std::size_t width);
    TextBuilder& NewLine() { text_.append(u"\r\n"); return *this; }

    // Grows the text by `units` and returns where they start, for writers that
    // fill a known length from tables. Every unit must be written.
    char16_t* Extend(std::size_t units) {
        const std::size_t at = text_.size();
        text_.resize(at + units);
        return text_.data() + at;
    }

    // Writes the decimal digits of `value` into `out` (room for 20); returns their count.
    static std::size_t FormatDecimal(std::int64_t value, char* out) noexcept;

    std::size_t Size() const noexcept { return text_.size(); }
    const std::u16string& Text() const noexcept { return text_; }
    std::u16string Take() { return std::move(text_); }

private:
    std::u16string text_;
};

}  // namespace bixol
