#include "key_material.h"

#include <cstdlib>
#include <fstream>
#include <istream>
#include <streambuf>

#include "text_space.h"

namespace morvel {

namespace {

// Skips whitespace and takes the next byte; false at the end of the input.
bool takeMaterialByte(std::streambuf& in, std::uint8_t& byte) {
    for (;;) {
        const int c = in.sbumpc();
        if (c == std::char_traits<char>::eof()) return false;
        if (!isTextSpace(c)) {
            byte = static_cast<std::uint8_t>(c);
            return true;
        }
    }
}

}  // namespace

void readKeyMaterial(std::istream& input, KeyMaterial& material) {
    std::streambuf* in = input.rdbuf();
    if (in == nullptr) return;
    // Once the input ends, every later byte keeps its default.
    for (std::uint8_t& byte : material.key) {
        if (!takeMaterialByte(*in, byte)) return;
    }
    for (std::uint8_t& byte : material.keyBlock) {
        if (!takeMaterialByte(*in, byte)) return;
    }
}

KeyMaterial loadKeyMaterial(std::uint32_t keyLength, std::uint8_t defaultKeyByte) {
    KeyMaterial material;
    material.key.assign(keyLength, defaultKeyByte);
    material.keyBlock.fill(defaultKeyByte);

    const char* fileName = std::getenv("MORVELKEY");
    if (fileName == nullptr || *fileName == '\0') return material;
    std::ifstream file(fileName, std::ios::in | std::ios::binary);
    if (!file.is_open()) return material;
    readKeyMaterial(file, material);
    return material;
}

}  // namespace morvel
