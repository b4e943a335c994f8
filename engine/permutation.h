#pragma once

#include <array>
#include <cstdint>

namespace morvel {

// A fixed permutation of 0..255, a constant of the cipher shared by all programs.
extern const std::array<std::uint8_t, 256> permutationTable;

// The bit selector's starting order, a permutation of 0..7 computed by a fixed step.
std::array<std::uint8_t, 8> initialOrder();

}  // namespace morvel
