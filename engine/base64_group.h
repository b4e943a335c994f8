#pragma once

#include <array>
#include <cstdint>

#include "dialect.h"

namespace morvel {

inline constexpr char base64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Value of a character: its alphabet position, else the dialect's value:
// Window -1 for every other character; Tools 64 for the zero byte, -1 otherwise.
int base64Value(char c, Dialect dialect);

// Three bytes to four alphabet characters.
std::array<char, 4> encodeBase64Group(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2);

// Four characters to three bytes, by sums rather than bit-ors, so values outside
// 0..63 enter as the dialect defines.
std::array<std::uint8_t, 3> decodeBase64Group(char c0, char c1, char c2, char c3, Dialect dialect);

}  // namespace morvel
