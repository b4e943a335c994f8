/*
 * Builds key material by filling the key and the 256-byte key block with a default byte, then,
 * when MORVELKEY names a file, overwriting them in order with that file's non-whitespace bytes,
 * key first. Both readKeyMaterial overloads share one byte loop. The loader records what happened
 * in the report and never fails because of the file.
 */
#include "key_material.h"

#include <cstdlib>
#include <istream>

#include "text_space.h"

namespace morvel {

namespace {

// Skips whitespace and takes the next byte; false at the end of the input.
bool takeMaterialByte(ByteInput& in, std::uint8_t& byte) {
    for (;;) {
        const int c = in.take();
        if (c == ByteInput::end) return false;
        if (!isTextSpace(c)) {
            byte = static_cast<std::uint8_t>(c);
            return true;
        }
    }
}

}  // namespace

bool KeyMaterial::addsNothing() const {
    for (std::size_t i = 0; i < key.size(); ++i) {
        // Key byte i pairs with key-block byte i mod 256, so with a 300-byte key, byte 299 is
        // compared with keyBlock[43].
        if (key[i] != keyBlock[i % keyBlock.size()]) return false;
    }
    return true;
}

std::size_t readKeyMaterial(ByteInput& input, KeyMaterial& material) {
    // Once the input ends, every later byte keeps its default.
    std::size_t count = 0;
    for (std::uint8_t& byte : material.key) {
        // The count stops at the first missing byte: a 4-byte file against a 10-byte key returns
        // 4.
        if (!takeMaterialByte(input, byte)) return count;
        ++count;
    }
    for (std::uint8_t& byte : material.keyBlock) {
        if (!takeMaterialByte(input, byte)) return count;
        ++count;
    }
    return count;
}

std::size_t readKeyMaterial(std::istream& input, KeyMaterial& material) {
    ByteInput bytes(streamSource(input));
    return readKeyMaterial(bytes, material);
}

KeyMaterial loadKeyMaterial(std::uint32_t keyLength, std::uint8_t defaultKeyByte) {
    KeyMaterial material;
    material.key.assign(keyLength, defaultKeyByte);
    material.keyBlock.fill(defaultKeyByte);
    KeyFileReport& report = material.keyFile;
    // Set before the file is checked, so the report is complete even when no file is named.
    report.bytesNeeded = material.key.size() + material.keyBlock.size();

    const char* fileName = std::getenv("MORVELKEY");
    if (fileName == nullptr || *fileName == '\0') return material;
    report.fileName = fileName;
    InputFile file(fileName);
    if (!file.isOpen()) {
        report.openError = file.openError();
        return material;
    }
    ByteInput input(file.source());
    report.bytesRead = readKeyMaterial(input, material);
    // A read error ends the reading like end of file, and the bytes taken before it stay in place.
    report.readError = input.error();
    return material;
}

}  // namespace morvel
