#include "Utf8.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace bixol {

namespace {

constexpr std::size_t Chunk = 16;

// A unit is plain when a narrowing copy is its whole encoding: ASCII from U+000E up,
// and also CR and LF where they stand together as CR LF (the report's own line ends).
// NonPlainMask returns one bit per unit of the 16 at `units` that is not plain, and
// stores their low bytes at `narrowed` (right for every plain unit). `units[-1]` is
// read when `hasPrevious`, and `units[16]` must exist.
#if defined(__SSE2__)
inline std::uint32_t NonPlainMask(const char16_t* units, bool hasPrevious, std::uint8_t* narrowed) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + 8));
    // As signed 16-bit values every unit from U+8000 up is negative, so two compares do.
    const __m128i above = _mm_set1_epi16(0x0D);
    const __m128i below = _mm_set1_epi16(0x80);
    const __m128i plainLow = _mm_and_si128(_mm_cmpgt_epi16(low, above), _mm_cmplt_epi16(low, below));
    const __m128i plainHigh = _mm_and_si128(_mm_cmpgt_epi16(high, above), _mm_cmplt_epi16(high, below));
    if (narrowed) _mm_storeu_si128(reinterpret_cast<__m128i*>(narrowed), _mm_packus_epi16(low, high));
    std::uint32_t nonPlain = ~static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(plainLow, plainHigh))) & 0xFFFF;
    if (nonPlain == 0) return 0;
    const __m128i cr = _mm_set1_epi16(0x0D);
    const __m128i lf = _mm_set1_epi16(0x0A);
    const auto crs = static_cast<std::uint32_t>(
        _mm_movemask_epi8(_mm_packs_epi16(_mm_cmpeq_epi16(low, cr), _mm_cmpeq_epi16(high, cr))));
    const auto lfs = static_cast<std::uint32_t>(
        _mm_movemask_epi8(_mm_packs_epi16(_mm_cmpeq_epi16(low, lf), _mm_cmpeq_epi16(high, lf))));
#else
inline std::uint32_t NonPlainMask(const char16_t* units, bool hasPrevious, std::uint8_t* narrowed) {
    std::uint32_t nonPlain = 0;
    std::uint32_t crs = 0;
    std::uint32_t lfs = 0;
    for (std::size_t k = 0; k < Chunk; ++k) {
        nonPlain |= static_cast<std::uint32_t>(static_cast<char16_t>(units[k] - 0x0E) >= 0x80 - 0x0E) << k;
        crs |= static_cast<std::uint32_t>(units[k] == 0x0D) << k;
        lfs |= static_cast<std::uint32_t>(units[k] == 0x0A) << k;
        if (narrowed) narrowed[k] = static_cast<std::uint8_t>(units[k]);
    }
#endif
    // A CR directly followed by an LF, and that LF, are already in their final form.
    const std::uint32_t nextIsLf = lfs >> 1 | static_cast<std::uint32_t>(units[Chunk] == 0x0A) << (Chunk - 1);
    const std::uint32_t previousIsCr = crs << 1 | static_cast<std::uint32_t>(hasPrevious && units[-1] == 0x0D);
    return nonPlain & ~((crs & nextIsLf) | (lfs & previousIsCr)) & 0xFFFF;
}

bool IsLineBreak(char16_t unit) {
    return unit == 0x0A || unit == 0x0C || unit == 0x0D || unit == 0x85 || unit == 0x2028 || unit == 0x2029;
}

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Writes one code point (at most four bytes); with `out` null it only counts them.
std::size_t PutCodePoint(std::uint32_t code, std::uint8_t* out) {
    if (code < 0x80) {
        if (out) out[0] = static_cast<std::uint8_t>(code);
        return 1;
    }
    if (code < 0x800) {
        if (out) {
            out[0] = static_cast<std::uint8_t>(0xC0 | (code >> 6));
            out[1] = static_cast<std::uint8_t>(0x80 | (code & 0x3F));
        }
        return 2;
    }
    if (code < 0x10000) {
        if (out) {
            out[0] = static_cast<std::uint8_t>(0xE0 | (code >> 12));
            out[1] = static_cast<std::uint8_t>(0x80 | ((code >> 6) & 0x3F));
            out[2] = static_cast<std::uint8_t>(0x80 | (code & 0x3F));
        }
        return 3;
    }
    if (out) {
        out[0] = static_cast<std::uint8_t>(0xF0 | (code >> 18));
        out[1] = static_cast<std::uint8_t>(0x80 | ((code >> 12) & 0x3F));
        out[2] = static_cast<std::uint8_t>(0x80 | ((code >> 6) & 0x3F));
        out[3] = static_cast<std::uint8_t>(0x80 | (code & 0x3F));
    }
    return 4;
}

// CR LF, the one form of every line break; with `out` null it only counts.
std::size_t PutLineBreak(std::uint8_t* out) {
    if (out) {
        out[0] = 0x0D;
        out[1] = 0x0A;
    }
    return 2;
}

// One pass over a run of text whose last unit is neither a CR nor a high surrogate
// (the writer holds those back for the next piece), so no pair is split at its end.
// Without `out` it only counts the bytes; with it, it writes them.
template <bool Write>
std::size_t Transcode(const char16_t* units, std::size_t length, std::uint8_t* out) {
    std::size_t written = 0;
    std::size_t i = 0;
    while (i < length) {
        // Plain runs 16 units at a time. Every unit left yields at least one byte, so
        // a full 16-byte store stays inside the output even where only part is kept.
        while (length - i > Chunk) {
            const std::uint32_t mask = NonPlainMask(units + i, i > 0, Write ? out + written : nullptr);
            if (mask == 0) {
                i += Chunk;
                written += Chunk;
                continue;
            }
            const auto plain = static_cast<std::size_t>(std::countr_zero(mask));
            i += plain;
            written += plain;
            break;
        }
        if (i >= length) break;

        const char16_t unit = units[i++];
        std::uint32_t code = unit;
        if (unit == 0x0A && i >= 2 && units[i - 2] == 0x0D) {
            // The second half of a CR LF whose CR went out with a plain run.
            if constexpr (Write) out[written] = 0x0A;
            ++written;
            continue;
        }
        if (IsLineBreak(unit)) {
            if (unit == 0x0D && i < length && units[i] == 0x0A) ++i;  // CR LF is one break
            written += PutLineBreak(Write ? out + written : nullptr);
            continue;
        }
        if (IsHighSurrogate(unit) && i < length && IsLowSurrogate(units[i])) {
            code = 0x10000 + ((code - 0xD800) << 10) + (units[i++] - 0xDC00u);
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            code = 0xFFFD;
        }
        written += PutCodePoint(code, Write ? out + written : nullptr);
    }
    return written;
}

constexpr std::uint8_t ByteOrderMark[] = {0xEF, 0xBB, 0xBF};

}  // namespace

Utf8::DocumentWriter::DocumentWriter(std::size_t expectedBytes)
    : bytes_(ByteArray::ForOverwrite(expectedBytes > sizeof ByteOrderMark ? expectedBytes : sizeof ByteOrderMark)) {
    std::uint8_t* out = Room(sizeof ByteOrderMark);
    for (std::uint8_t b : ByteOrderMark) *out++ = b;
    size_ += sizeof ByteOrderMark;
}

Utf8::DocumentWriter::DocumentWriter() noexcept : size_(sizeof ByteOrderMark), counting_(true) {}

std::uint8_t* Utf8::DocumentWriter::Room(std::size_t bytes) {
    if (counting_) return nullptr;
    const std::size_t stored = Stored();
    if (bytes_.size() - stored < bytes) {
        // Twice as large, or as large as needed; never past the largest object.
        constexpr auto Largest = static_cast<std::size_t>(std::numeric_limits<std::ptrdiff_t>::max());
        if (bytes > Largest - stored) throw std::length_error("document too large");
        std::size_t capacity = bytes_.size() < Largest / 2 ? bytes_.size() * 2 : Largest;
        if (capacity < stored + bytes) capacity = stored + bytes;
        ByteArray larger = ByteArray::ForOverwrite(capacity);
        std::copy(bytes_.data(), bytes_.data() + stored, larger.MutableData());
        bytes_ = std::move(larger);
    }
    return bytes_.MutableData() + stored;
}

void Utf8::DocumentWriter::Append(std::u16string_view piece) {
    if (piece.empty()) return;
    const char16_t* units = piece.data();
    std::size_t length = piece.size();

    // A unit held back from the last piece meets its possible partner.
    if (held_ != 0) {
        std::uint8_t* out = Room(4);
        if (held_ == 0x0D) {
            if (units[0] == 0x0A) {
                ++units;
                --length;
            }
            size_ += PutLineBreak(out);
        } else if (IsLowSurrogate(units[0])) {
            size_ += PutCodePoint(0x10000 + ((held_ - 0xD800u) << 10) + (units[0] - 0xDC00u), out);
            ++units;
            --length;
        } else {
            size_ += PutCodePoint(0xFFFD, out);
        }
        held_ = 0;
        if (length == 0) return;
    }
    // Hold back a last unit that could pair with the next piece's first.
    const char16_t last = units[length - 1];
    if (last == 0x0D || IsHighSurrogate(last)) {
        held_ = last;
        --length;
    }
    if (counting_) {
        size_ += Transcode<false>(units, length, nullptr);
        return;
    }
    // No unit takes more than three bytes. While that much room is left the piece
    // is written straight away; otherwise it is counted first, so that the array
    // grows only when it must, and then to the size needed.
    const std::size_t room = bytes_.size() - Stored();
    std::uint8_t* out =
        room / 3 >= length ? bytes_.MutableData() + Stored() : Room(Transcode<false>(units, length, nullptr));
    size_ += Transcode<true>(units, length, out);
}

ByteArray Utf8::DocumentWriter::Finish() {
    if (held_ != 0) {
        // Nothing followed: a lone CR is a line break, a lone high surrogate U+FFFD.
        std::uint8_t* out = Room(3);
        size_ += held_ == 0x0D ? PutLineBreak(out) : PutCodePoint(0xFFFD, out);
        held_ = 0;
    }
    ByteArray bytes = counting_ ? ByteArray::Empty() : bytes_.First(Stored());
    bytes_ = ByteArray();
    return bytes;
}

ByteArray Utf8::EncodeDocument(std::u16string_view text) {
    // Mostly ASCII: the text's length is close, and the writer grows if it is short.
    DocumentWriter writer(sizeof ByteOrderMark + text.size() + text.size() / 8);
    writer.Append(text);
    return writer.Finish();
}

}  // namespace bixol
