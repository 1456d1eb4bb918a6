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

        void Append(std::u16string_view piece);

        // The bytes written, the mark included. The writer is spent afterwards.
        ByteArray Finish();

    private:
        std::uint8_t* Room(std::size_t bytes);

        ByteArray bytes_;
        std::size_t size_ = 0;
        char16_t held_ = 0;  // a CR or a high surrogate whose partner may open the next piece
    };
};

}  // namespace bixol
