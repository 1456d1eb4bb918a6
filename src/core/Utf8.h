#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ByteArray.h"

namespace bixol {

// The byte form of a text document for the host's viewers and editors: every line
// break (CR LF, or a lone CR, LF, FF, NEL, LS or PS) becomes CR LF, and the text is
// encoded as UTF-8 behind the byte-order mark EF BB BF. A surrogate without its
// partner becomes U+FFFD, so encoding never fails.
class Utf8 {
public:
    Utf8() = delete;

    static ByteArray EncodeDocument(std::u16string_view text);

    // The same encoding for a document handed over in pieces, so a large text never
    // has to stand whole in memory. Pieces may split it anywhere, even inside a
    // CR LF or a surrogate pair.
    class DocumentWriter {
    public:
        // `expectedBytes` sizes the first array; the writer grows past it if need be.
        explicit DocumentWriter(std::size_t expectedBytes);

        // A writer that stores nothing and only counts the bytes: the size of a
        // document too large to hold can be known before it is made.
        static DocumentWriter Counter() { return DocumentWriter(); }

        void Append(std::u16string_view piece);

        // The bytes written or counted so far, the mark included. A unit held back for
        // the next piece is not in it yet, so the final size is never smaller.
        std::uint64_t Size() const noexcept { return size_; }

        // The bytes written, the mark included; a counter returns none. The writer is
        // spent afterwards, and Size() then tells the whole size.
        ByteArray Finish();

    private:
        DocumentWriter() noexcept;
        // Room for `bytes` more at the end of the array; null for a counter.
        std::uint8_t* Room(std::size_t bytes);
        std::size_t Stored() const noexcept { return static_cast<std::size_t>(size_); }

        ByteArray bytes_;
        std::uint64_t size_ = 0;  // 64 bits: a counter may count past what memory holds
        char16_t held_ = 0;       // a CR or a high surrogate whose partner may open the next piece
        bool counting_ = false;
    };
};

}  // namespace bixol
