/*
 * Shared checks for keystream tests: the keystream paths this processor runs, a reference cipher
 * keyed from the same parameters and material, and comparisons of engine state against that
 * reference. sameState compares the position first, then hands the eight registers and the
 * selector to sameRegistersAndOrder, then compares the eleven tables entry by entry. Every
 * comparison stops at the first difference and returns a failure naming it, so a test sees one
 * mismatch rather than thousands. sameRegistersAndOrder takes register pointers and a selector
 * instead of a cipher, so any holder of those can be compared.
 */
#include "keystream_checks.h"

namespace morvel {

// Keeps the order of allKeystreamPaths, dropping the paths keystreamPathAvailable rejects.
std::vector<KeystreamPath> availablePaths() {
    std::vector<KeystreamPath> paths;
    for (KeystreamPath path : allKeystreamPaths) {
        if (keystreamPathAvailable(path)) paths.push_back(path);
    }
    return paths;
}

reference::Cipher keyedReference(const ParameterSet& params, const KeyMaterial& material) {
    // Parameters::from converts the engine's set; the same key and block then key the reference.
    reference::Cipher cipher(reference::Parameters::from(params));
    cipher.setKey(material.key, material.keyBlock);
    return cipher;
}

testing::AssertionResult sameRegistersAndOrder(const std::array<const ShiftRegister*, 8>& registers,
                                               const BitSelector& selector,
                                               const reference::Cipher& expected) {
    for (int r = 0; r < 8; ++r) {
        const ShiftRegister& actual = *registers[r];
        const reference::Register& want = expected.registers[r];
        // Lengths are compared first so the cell loop below, bounded by the actual length, never
        // indexes past want.cells.
        if (actual.length() != want.cells.size()) {
            return testing::AssertionFailure() << "register " << r << " has " << actual.length()
                                               << " cells, not " << want.cells.size();
        }
        if (actual.outputIndex() != want.outputIndex) {
            return testing::AssertionFailure()
                   << "register " << r << " output index " << actual.outputIndex() << ", not "
                   << want.outputIndex;
        }
        for (int k = 0; k < 3; ++k) {
            if (actual.tapIndex(k) != want.tapIndex[k]) {
                return testing::AssertionFailure()
                       << "register " << r << " tap index " << k << " is " << actual.tapIndex(k)
                       << ", not " << want.tapIndex[k];
            }
        }
        for (std::uint32_t k = 0; k < actual.length(); ++k) {
            if (actual.at(k) != want.cells[k]) {
                // int{} makes byte values print as numbers rather than characters.
                return testing::AssertionFailure()
                       << "register " << r << " cell " << k << " holds " << int{actual.at(k)}
                       << ", not " << int{want.cells[k]};
            }
        }
    }
    for (int i = 0; i < 8; ++i) {
        if (selector.order(i) != expected.order[i]) {
            return testing::AssertionFailure()
                   << "selector order " << i << " is " << int{selector.order(i)} << ", not "
                   << int{expected.order[i]};
        }
    }
    return testing::AssertionSuccess();
}

testing::AssertionResult sameState(const MorvelCipher& cipher, const reference::Cipher& expected) {
    if (cipher.position() != expected.position) {
        return testing::AssertionFailure()
               << "position " << cipher.position() << ", not " << expected.position;
    }
    std::array<const ShiftRegister*, 8> registers;
    for (int r = 0; r < 8; ++r) registers[r] = &cipher.shiftRegister(r);
    if (auto same = sameRegistersAndOrder(registers, cipher.selector(), expected); !same) {
        return same;
    }
    // Eleven tables of 256 entries each; k is narrowed to a byte because the table accessor takes
    // one.
    for (int t = 0; t < 11; ++t) {
        for (int k = 0; k < 256; ++k) {
            const std::uint8_t actual = cipher.table(t).at(static_cast<std::uint8_t>(k));
            if (actual != expected.tables[t][k]) {
                return testing::AssertionFailure()
                       << "table " << t << " entry " << k << " is " << int{actual} << ", not "
                       << int{expected.tables[t][k]};
            }
        }
    }
    return testing::AssertionSuccess();
}

}  // namespace morvel
