#pragma once

// Parameter sets and key material shared by the keystream benchmarks.

#include <cstddef>
#include <cstdint>

#include "morvel_cipher.h"

namespace morvel::bench {

// Key bytes and key block from fixed patterns, for any key length.
inline KeyMaterial keyFor(std::uint32_t keyLength) {
    KeyMaterial m;
    m.key.resize(keyLength);
    for (std::size_t i = 0; i < m.key.size(); ++i) m.key[i] = static_cast<std::uint8_t>(i * 13 + 1);
    for (std::size_t i = 0; i < 256; ++i) m.keyBlock[i] = static_cast<std::uint8_t>(i * 101 + 7);
    return m;
}

// Eight long registers (primes from 1009 to 4001), table parameters in every
// table, table manipulation on.
inline ParameterSet longRegisters() {
    ParameterSet p;
    p.lengths = {1009, 1511, 2003, 2503, 3001, 3511, 3907, 4001};
    for (std::size_t r = 0; r < 8; ++r) {
        const std::uint32_t length = p.lengths[r];
        p.taps[r] = {length, length / 2 + 1, length / 5 + 1};
    }
    for (std::size_t t = 0; t < 11; ++t) {
        for (std::size_t k = 0; k < 6; ++k)
            p.tableParams[t][k] = static_cast<std::uint8_t>(t * 37 + k * 11);
    }
    p.tabManip = 1;
    p.prerun = 64;
    return p;
}

}  // namespace morvel::bench
