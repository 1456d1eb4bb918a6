#pragma once

#include <string_view>

#include "ByteArray.h"

namespace bixol {

// The byte form of a text document for the host's viewers and editors.
class Utf8 {
public:
    Utf8() = delete;

    // Every line break (CR LF, or a lone CR, LF, FF, NEL, LS or PS) becomes CR LF, and
    // the text is encoded as UTF-8 behind the byte-order mark EF BB BF. A surrogate
    // without its partner becomes U+FFFD, so encoding never fails.
    static ByteArray EncodeDocument(std::u16string_view text);
};

}  // namespace bixol
