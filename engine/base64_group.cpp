#include "base64_group.h"

namespace morvel {

int base64Value(char c, Dialect dialect) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 'A' && u <= 'Z') return u - 'A';
    if (u >= 'a' && u <= 'z') return u - 'a' + 26;
    if (u >= '0' && u <= '9') return u - '0' + 52;
    if (u == '+') return 62;
    if (u == '/') return 63;
    // The tools fill a short last group with zero bytes, which count as 64.
    if (dialect == Dialect::Tools && u == 0) return 64;
    return -1;
}

std::array<char, 4> encodeBase64Group(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2) {
    return {base64Alphabet[b0 >> 2], base64Alphabet[((b0 & 0x03) << 4) | ((b1 & 0xF0) >> 4)],
            base64Alphabet[((b1 & 0x0F) << 2) | ((b2 & 0xC0) >> 6)], base64Alphabet[b2 & 0x3F]};
}

// Sums, not bit-ors, and s3 unmasked: a value of -1 in the last position adds
// 0xFF to b2 where 63 would add 0x3F. Shifts are done as multiplications so that
// negative values stay well defined.
std::array<std::uint8_t, 3> decodeBase64Group(char c0, char c1, char c2, char c3, Dialect dialect) {
    const int s0 = base64Value(c0, dialect);
    const int s1 = base64Value(c1, dialect);
    const int s2 = base64Value(c2, dialect);
    const int s3 = base64Value(c3, dialect);
    const int b0 = s0 * 4 + ((s1 & 0x30) >> 4);
    const int b1 = (s1 & 0x0F) * 16 + ((s2 & 0x3C) >> 2);
    const int b2 = (s2 & 0x03) * 64 + s3;
    return {static_cast<std::uint8_t>(b0 & 0xFF), static_cast<std::uint8_t>(b1 & 0xFF),
            static_cast<std::uint8_t>(b2 & 0xFF)};
}

}  // namespace morvel
