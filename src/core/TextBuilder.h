#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace bixol {

struct DecimalText;

// Upper-case hex digits: every hex text of the plug-in is written with these.
inline constexpr char16_t HexDigits[] = u"0123456789ABCDEF";

// Writes the four hex digits of the low 16 bits of `value` at `out`; returns the end.
inline char16_t* PutHex4(char16_t* out, std::uint32_t value) noexcept {
    for (int shift = 12; shift >= 0; shift -= 4) *out++ = HexDigits[(value >> shift) & 0xF];
    return out;
}

// A growable UTF-16 text with the few number forms the report needs. Numbers are
// written without any locale: decimal with no separators, hex in upper case.
//
// The report is millions of short pieces, so the text keeps spare room of its own
// (the string's length runs ahead of what is written, a cache-sized step at a time)
// and every piece is a plain copy into it; Take() cuts the string to what was written.
class TextBuilder {
public:
    TextBuilder() = default;

    TextBuilder& Reserve(std::size_t units) {
        text_.reserve(units);
        return *this;
    }
    TextBuilder& Append(std::u16string_view text) {
        std::char_traits<char16_t>::copy(Extend(text.size()), text.data(), text.size());
        return *this;
    }
    // A literal: its length is known here, so no scan for the terminator at run time.
    template <std::size_t N>
    TextBuilder& Append(const char16_t (&literal)[N]) {
        return Append(std::u16string_view(literal, N - 1));
    }
    TextBuilder& Append(char16_t unit) { *Extend(1) = unit; return *this; }
    TextBuilder& Spaces(std::size_t count) {
        std::char_traits<char16_t>::assign(Extend(count), count, u' ');
        return *this;
    }
    TextBuilder& Decimal(std::int64_t value);
    // `digits` upper-case hex digits of the low bits of `value`, zero-padded.
    TextBuilder& Hex(std::uint32_t value, int digits);
    // Decimal, padded with spaces to `width` on the left (right-aligned) or right.
    TextBuilder& DecimalRight(std::int64_t value, std::size_t width);
    TextBuilder& DecimalLeft(std::int64_t value, std::size_t width);
    TextBuilder& NewLine() {
        char16_t* out = Extend(2);
        out[0] = u'\r';
        out[1] = u'\n';
        DrainIfDue();
        return *this;
    }
    // For a writer that ends its lines itself: passes the text on once enough is held.
    void DrainIfDue() {
        if (size_ >= drainAt_) Drain();
    }

    // From now on, whenever a line ends with more than `threshold` units held, hands
    // them to `drain` and starts over in the same room: a large text then streams
    // through a buffer that stays in cache.
    void DrainInto(std::function<void(std::u16string_view)> drain, std::size_t threshold) {
        drain_ = std::move(drain);
        drainAt_ = threshold;
    }
    // Hands over whatever is held (the end of a streamed text).
    void Drain() {
        if (drain_ && size_ > 0) drain_(Text());
        size_ = 0;
    }

    // Grows the text by `units` and returns where they start, for writers that
    // fill a known length from tables. Every unit must be written.
    char16_t* Extend(std::size_t units) {
        if (units > text_.size() - size_) Grow(units);
        char16_t* out = text_.data() + size_;
        size_ += units;
        return out;
    }

    // How many units Decimal(value) writes.
    static std::size_t DecimalWidth(std::int64_t value) noexcept {
        // Measuring a report counts several numbers a block, so no division: the bit
        // width gives the digits to within one (1233 / 4096 is just above log10 2), and
        // a table of powers of ten settles it.
        const std::uint64_t magnitude =
            (value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value)) | 1;
        const auto guess = static_cast<std::size_t>(std::bit_width(magnitude) * 1233 >> 12);
        const std::size_t digits = guess + (magnitude >= PowersOfTen[guess] ? 1 : 0);
        return value < 0 ? digits + 1 : digits;
    }

    std::size_t Size() const noexcept { return size_; }
    std::u16string_view Text() const noexcept { return {text_.data(), size_}; }
    std::u16string Take();

private:
    static constexpr std::uint64_t PowersOfTen[] = {
        1ULL, 10ULL, 100ULL, 1000ULL, 10000ULL, 100000ULL, 1000000ULL, 10000000ULL, 100000000ULL,
        1000000000ULL, 10000000000ULL, 100000000000ULL, 1000000000000ULL, 10000000000000ULL,
        100000000000000ULL, 1000000000000000ULL, 10000000000000000ULL, 100000000000000000ULL,
        1000000000000000000ULL, 10000000000000000000ULL,
    };

    void Grow(std::size_t units);
    void AppendDecimalText(const DecimalText& number);

    std::u16string text_;  // the written units, then spare room
    std::size_t size_ = 0;
    std::function<void(std::u16string_view)> drain_;
    std::size_t drainAt_ = static_cast<std::size_t>(-1);
};

}  // namespace bixol
