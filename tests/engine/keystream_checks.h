#pragma once

// What the engine's tests and the fast generator's tests share: the keystream
// paths this processor has, and the comparison of a state with the reference
// transcription.

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "morvel_cipher.h"
#include "reference_cipher.h"

namespace morvel {

// Every path this processor can run, the step-by-step one first.
std::vector<KeystreamPath> availablePaths();

// The reference for a cipher of these parameters and key, keyed.
reference::Cipher keyedReference(const ParameterSet& params, const KeyMaterial& material);

// Register cells and indices, selector order, tables and position as the
// state accessors show them; the failure names the first difference.
testing::AssertionResult sameState(const MorvelCipher& cipher, const reference::Cipher& expected);
// Register cells and indices and the selector order.
testing::AssertionResult sameRegistersAndOrder(const std::array<const ShiftRegister*, 8>& registers,
                                               const BitSelector& selector,
                                               const reference::Cipher& expected);

}  // namespace morvel
