#include "base64_group.h"

#include <algorithm>

namespace morvel {

namespace {

// Each byte's position in the alphabet, -1 for the others: one lookup per
// character where a text is scanned.
constexpr std::array<std::int8_t, 256> alphabetPositions = [] {
    std::array<std::int8_t, 256> positions{};
    positions.fill(-1);
    for (std::size_t k = 0; k < 64; ++k) {
        positions[static_cast<unsigned char>(base64Alphabet[k])] = static_cast<std::int8_t>(k);
    }
    return positions;
}();

bool inAlphabet(char c) {
    return alphabetPositions[static_cast<unsigned char>(c)] >= 0;
}

}  // namespace

int base64Value(char c, Dialect dialect) {
    const auto u = static_cast<unsigned char>(c);
    const int position = alphabetPositions[u];
    if (position >= 0) return position;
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

Base64Gathered gatherBase64(const char* text, std::size_t size, char* out, std::size_t wanted) {
    std::size_t taken = 0;
    std::size_t copied = 0;
    if (out == text) {
        // Unwrapped text, the usual case, is already in place: nothing to write
        // up to the first line break.
        const std::size_t limit = std::min(size, wanted);
        while (taken < limit && inAlphabet(text[taken])) {
            ++taken;
        }
        copied = taken;
    }
    for (; taken < size && copied < wanted; ++taken) {
        const char c = text[taken];
        if (inAlphabet(c)) {
            out[copied++] = c;
        } else if (c != '\r' && c != '\n') {
            return {copied, taken, true};
        }
    }
    return {copied, taken, false};
}

std::string describeCharacter(char c) {
    const auto u = static_cast<unsigned char>(c);
    if (u > 0x20 && u < 0x7F) {
        return std::string{'\'', c, '\''};
    }
    static constexpr char hexDigits[] = "0123456789ABCDEF";
    return std::string("byte 0x") + hexDigits[u >> 4] + hexDigits[u & 0x0F];
}

}  // namespace morvel
