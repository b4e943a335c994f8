#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "morvel_cipher.h"

namespace morvel::tools {

// Linwode's limits: a clear string of at most 255 bytes, whose base64 form has
// at most 340 characters. Longer arguments are refused, never cut.
inline constexpr std::size_t largestClearString = 255;
inline constexpr std::size_t largestCryptText = 340;

// The two result lines' contents: the clear form and the base64 form.
struct LinwodeLines {
    std::string plain;
    std::string crypt;
};

// Encrypts `clear` into base64 groups, a short last group completed with zero
// bytes that draw keystream like data. Throws ToolError beyond the limit.
LinwodeLines encodeMimeString(MorvelCipher& cipher, std::string_view clear);

// Repositions to keystream byte 0 and decodes `text` in groups of four, a
// short last group completed with zero bytes; the plain line is the decoded
// bytes up to the first zero byte among them. Throws ToolError beyond the limit.
LinwodeLines decodeMimeString(MorvelCipher& cipher, const KeyMaterial& keyMaterial,
                              std::string_view text);

}  // namespace morvel::tools
