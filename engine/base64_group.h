#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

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

// How far gatherBase64 went through a text.
struct Base64Gathered {
    std::size_t characters;  // alphabet characters written out
    std::size_t consumed;    // characters of the text gone through, line breaks included
    bool stopped;            // text[consumed] is neither an alphabet character nor a line break
};

// Reads base64 text that a mail program may have wrapped into lines: copies
// the alphabet characters of `text` to `out`, in order, until `wanted` are
// copied or the text ends, and skips carriage returns and line feeds. It
// stops before any other character: no coder writes one, so it marks a
// damaged text whose bytes would decode wrong. `out` may be `text` itself,
// which then compacts in place.
Base64Gathered gatherBase64(const char* text, std::size_t size, char* out, std::size_t wanted);

// A character as a message shows it: quoted when it is printable ASCII,
// else its byte value ("byte 0x00").
std::string describeCharacter(char c);

}  // namespace morvel
