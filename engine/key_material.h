#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "byte_input.h"

namespace morvel {

// What the loader found of the key file that MORVELKEY names. The loader never
// reports; the programs decide what to say about it.
struct KeyFileReport {
    std::string fileName;         // MORVELKEY's value; empty when it is unset or empty
    int openError = 0;            // errno when the file could not be opened
    int readError = 0;            // errno of a read error, met like the end of the file
    std::size_t bytesRead = 0;    // material bytes taken from the file
    std::size_t bytesNeeded = 0;  // key length + 256: what a complete key file holds
};

struct KeyMaterial {
    std::vector<std::uint8_t> key;           // keyLength bytes
    std::array<std::uint8_t, 256> keyBlock;  // combined with key byte i at i mod 256
    KeyFileReport keyFile{};                 // set by loadKeyMaterial

    // True when the key material adds nothing to the keystream: only key byte i
    // combined with key-block byte i mod 256 reaches the registers, and every
    // such pair is equal, as with default bytes alone.
    bool addsNothing() const;
};

// Fills key and key block with defaultKeyByte, then reads the key file named by
// MORVELKEY (if set and readable) over them: non-whitespace bytes, key first.
// A read error ends the file. Throws std::bad_alloc when the key cannot be
// allocated, and nothing on account of the file.
KeyMaterial loadKeyMaterial(std::uint32_t keyLength, std::uint8_t defaultKeyByte);

// The same reading from an opened input; returns the number of material bytes
// taken.
std::size_t readKeyMaterial(ByteInput& input, KeyMaterial& material);
std::size_t readKeyMaterial(std::istream& input, KeyMaterial& material);

}  // namespace morvel
