/*
 * Turns one command-line string into base64 cipher text and back. Encoding completes the last
 * group of three bytes with zeros, passes each group through the keystream and appends its four
 * characters. Decoding does the same per group of four characters. The cipher's position is shared
 * state: encoding goes on from wherever the caller left it, while decoding first resets it to byte
 * 0.
 */
#include "linwode_form.h"

#include <algorithm>
#include <array>

#include "tool_error.h"

namespace morvel::tools {

LinwodeLines encodeMimeString(MorvelCipher& cipher, std::string_view clear) {
    if (clear.size() > largestClearString) {
        throw ToolError("clear string too long: " + std::to_string(clear.size()) +
                        " bytes, at most " + std::to_string(largestClearString));
    }
    LinwodeLines lines{std::string(clear), std::string()};
    // For example, 5 bytes make groups at 0 and 3. The second group holds 2 bytes and one zero, so
    // 6 keystream bytes are drawn and 8 characters are written.
    for (std::size_t i = 0; i < clear.size(); i += 3) {
        std::array<std::uint8_t, 3> group{};  // zero filler past the end
        for (std::size_t k = 0; k < 3 && i + k < clear.size(); ++k) {
            group[k] = static_cast<std::uint8_t>(clear[i + k]);
        }
        cipher.applyKeystream(group.data(), group.size());
        const auto text = encodeBase64Group(group[0], group[1], group[2]);
        lines.crypt.append(text.begin(), text.end());
    }
    return lines;
}

LinwodeLines decodeMimeString(MorvelCipher& cipher, const KeyMaterial& keyMaterial,
                              std::string_view text) {
    // 340 characters are 85 groups, which decode to 255 bytes, the clear limit.
    if (text.size() > largestCryptText) {
        throw ToolError("base64 text too long: " + std::to_string(text.size()) +
                        " characters, at most " + std::to_string(largestCryptText));
    }
    cipher.seek(keyMaterial, 0);
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); i += 4) {
        std::array<char, 4> chars{};  // zero bytes past the end, worth 64 each
        for (std::size_t k = 0; k < 4 && i + k < text.size(); ++k) {
            chars[k] = text[i + k];
        }
        auto group = decodeBase64Group(chars[0], chars[1], chars[2], chars[3], Dialect::Tools);
        cipher.applyKeystream(group.data(), group.size());
        decoded.append(group.begin(), group.end());
    }
    // Cutting at the first zero drops the filler, and also anything after a zero inside the data.
    // When there is no zero, find gives npos and min keeps every byte.
    decoded.resize(std::min(decoded.find('\0'), decoded.size()));
    return LinwodeLines{std::move(decoded), std::string(text)};
}

}  // namespace morvel::tools
