#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <vector>

namespace morvel {

struct KeyMaterial {
    std::vector<std::uint8_t> key;           // keyLength bytes
    std::array<std::uint8_t, 256> keyBlock;  // combined with key byte i at i mod 256
};

// Fills key and key block with defaultKeyByte, then reads the key file named by
// MORVELKEY (if set and readable) over them: non-whitespace bytes, key first.
// Throws std::bad_alloc when the key cannot be allocated.
KeyMaterial loadKeyMaterial(std::uint32_t keyLength, std::uint8_t defaultKeyByte);

// The same reading from an already opened binary stream.
void readKeyMaterial(std::istream& input, KeyMaterial& material);

}  // namespace morvel
