/*
 * Copies text byte by byte, writing each control byte as a lowercase hex escape.
 */
#include "shown_text.h"

namespace morvel {

std::string escapeControlBytes(std::string_view text) {
    constexpr char hex[] = "0123456789abcdef";
    std::string shown;
    for (const char character : text) {
        const auto c = static_cast<unsigned char>(character);
        if (c < 0x20 || c == 0x7F) {
            // High nibble then low: 0x1B gives \x1b.
            shown += {'\\', 'x', hex[c >> 4], hex[c & 0xF]};
        } else {
            shown += character;
        }
    }
    return shown;
}

}  // namespace morvel
