#include "Utf8.h"

#include <cstddef>
#include <cstdint>

namespace bixol {

namespace {

constexpr std::size_t Chunk = 16;

// True when none of the units needs more than a plain narrowing copy: ASCII at or
// above U+000E, which leaves out CR, LF and FF. Written branch-free so it vectorises.
inline bool IsPlainChunk(const char16_t* units) {
    bool plain = true;
    for (std::size_t k = 0; k < Chunk; ++k) plain &= static_cast<char16_t>(units[k] - 0x0E) < 0x80 - 0x0E;
    return plain;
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
        if (length - i >= Chunk && IsPlainChunk(units + i)) {
            if constexpr (Write) {
                for (std::size_t k = 0; k < Chunk; ++k) out[written + k] = static_cast<std::uint8_t>(units[i + k]);
            }
            written += Chunk;
            i += Chunk;
            continue;
        }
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
    ByteArray bytes = ByteArray::Zeroed(sizeof ByteOrderMark + Transcode<false>(text, nullptr));
    std::uint8_t* out = bytes.MutableData();
    for (std::uint8_t b : ByteOrderMark) *out++ = b;
    Transcode<true>(text, out);
    return bytes;
}

}  // namespace bixol
