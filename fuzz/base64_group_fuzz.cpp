// Any text, decoded group by group in both dialects: every character is
// accepted, and groups of alphabet characters encode back to themselves.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "morvel_cipher.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    // Only whole groups are checked: a size of 10 tests offsets 0 and 4 and ignores the last two
    // bytes.
    for (std::size_t i = 0; i + 4 <= size; i += 4) {
        bool inAlphabet = true;
        for (std::size_t k = 0; k < 4; ++k) {
            const int window = morvel::base64Value(text[i + k], morvel::Dialect::Window);
            const int tools = morvel::base64Value(text[i + k], morvel::Dialect::Tools);
            // The tools dialect may return one value more than the window dialect, 64.
            if (window < -1 || window > 63 || tools < -1 || tools > 64) std::abort();
            // A group is held to the round trip only when the window dialect maps all four
            // characters into 0..63.
            inAlphabet = inAlphabet && window >= 0;
        }
        for (const morvel::Dialect dialect : {morvel::Dialect::Window, morvel::Dialect::Tools}) {
            const auto bytes =
                morvel::decodeBase64Group(text[i], text[i + 1], text[i + 2], text[i + 3], dialect);
            if (!inAlphabet) continue;
            // Encoding takes no dialect, so the bytes decoded in each dialect must encode back to
            // the same four characters.
            const auto again = morvel::encodeBase64Group(bytes[0], bytes[1], bytes[2]);
            if (std::memcmp(again.data(), text + i, 4) != 0) std::abort();
        }
    }
    return 0;
}
