#include "Utf8.h"

#include <bit>
#include <cstddef>
#include <cstdint>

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

// One pass over the text. Without `out` it only counts the bytes, so the exact size
// is known before the array is made; with it, it writes them.
template <bool Write>
std::size_t Transcode(std::u16string_view text, std::uint8_t* out) {
    const char16_t* units = text.data();
    const std::size_t length = text.size();
    std::size_t written = 0;
    const auto put = [&](std::uint32_t byte) {
        if constexpr (Write) out[written] = static_cast<std::uint8_t>(byte);
        ++written;
    };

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
        if (IsLineBreak(unit)) {
            if (unit == 0x0D && i < length && units[i] == 0x0A) ++i;  // CR LF is one break
            put(0x0D);
            put(0x0A);
            continue;
        }
        std::uint32_t code = unit;
        if (unit >= 0xD800 && unit <= 0xDFFF) {
            const bool paired = unit <= 0xDBFF && i < length && units[i] >= 0xDC00 && units[i] <= 0xDFFF;
            if (paired) {
                code = 0x10000 + ((code - 0xD800) << 10) + (units[i++] - 0xDC00u);
            } else {
                code = 0xFFFD;
            }
        }
        if (code < 0x80) {
            put(code);
        } else if (code < 0x800) {
            put(0xC0 | (code >> 6));
            put(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            put(0xE0 | (code >> 12));
            put(0x80 | ((code >> 6) & 0x3F));
            put(0x80 | (code & 0x3F));
        } else {
            put(0xF0 | (code >> 18));
            put(0x80 | ((code >> 12) & 0x3F));
            put(0x80 | ((code >> 6) & 0x3F));
            put(0x80 | (code & 0x3F));
        }
    }
    return written;
}

}  // namespace

ByteArray Utf8::EncodeDocument(std::u16string_view text) {
    static constexpr std::uint8_t ByteOrderMark[] = {0xEF, 0xBB, 0xBF};
    ByteArray bytes = ByteArray::ForOverwrite(sizeof ByteOrderMark + Transcode<false>(text, nullptr));
    std::uint8_t* out = bytes.MutableData();
    for (std::uint8_t b : ByteOrderMark) *out++ = b;
    Transcode<true>(text, out);
    return bytes;
}

}  // namespace bixol
