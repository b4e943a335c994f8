#pragma once

// Chief header of the MORVEL keystream cipher engine.

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <span>

#include "base64_group.h"
#include "bit_selector.h"
#include "dialect.h"
#include "key_material.h"
#include "parameter_set.h"
#include "permutation.h"
#include "shift_register.h"
#include "subst_table.h"

namespace morvel {

using KeySpan = std::span<const std::uint8_t>;
using KeyBlockSpan = std::span<const std::uint8_t, 256>;

// The cipher state: parameter set, eight shift registers, eleven substitution
// tables, one bit selector and the keystream position.
class MorvelCipher {
public:
    // Reads the parameter file named by MORVELPAR in the given dialect, or takes
    // defaultParameters() when none can be opened. Never refuses: call
    // checkLimits() before setKey().
    explicit MorvelCipher(Dialect dialect);
    // A cipher state with the given parameter set; reads no environment.
    MorvelCipher(Dialect dialect, const ParameterSet& params);
    MorvelCipher(const MorvelCipher&) = delete;
    MorvelCipher& operator=(const MorvelCipher&) = delete;
    ~MorvelCipher();

    // Reads an opened parameter file over the current parameter set.
    void loadParameters(std::istream& input);
    // Throws ParameterError when the parameter set is outside the dialect's limits.
    void checkLimits() const;

    // Key set-up; afterwards the next byte is keystream byte 0. Throws
    // ParameterError when the parameter set is outside the limits and
    // std::invalid_argument unless the key holds keyLength() bytes.
    void setKey(KeySpan key, KeyBlockSpan keyBlock);
    void setKey(const KeyMaterial& material) { setKey(material.key, material.keyBlock); }

    // The next keystream byte. Throws std::logic_error before setKey().
    std::uint8_t nextByte();
    // Combines data[0..n) with the next n keystream bytes by exclusive or, exactly
    // as n calls of nextByte() would.
    void applyKeystream(std::uint8_t* data, std::size_t n);
    // Writes the next n keystream bytes.
    void generate(std::uint8_t* out, std::size_t n);

    // Afterwards the next byte is keystream byte n, exactly as if n bytes had been
    // taken right after setKey(): forward by discarding, backward by re-keying.
    // Reads the key only when it re-keys. Throws std::logic_error before setKey().
    void seek(KeySpan key, KeyBlockSpan keyBlock, std::uint32_t n);
    void seek(const KeyMaterial& material, std::uint32_t n) {
        seek(material.key, material.keyBlock, n);
    }

    Dialect dialect() const { return dialect_; }
    const ParameterSet& parameters() const { return params_; }
    std::uint32_t keyLength() const { return keyLength_; }
    std::uint32_t position() const { return position_; }

    // Read access for tests that compare states.
    const ShiftRegister& shiftRegister(int i) const { return registers_[i]; }
    const SubstTable& table(int i) const { return tables_[i]; }
    const BitSelector& selector() const { return selector_; }

private:
    void loadRegisters(KeySpan key, KeyBlockSpan keyBlock);
    void runSetUp(KeySpan key, KeyBlockSpan keyBlock);
    // Throws std::invalid_argument unless the key holds keyLength() bytes.
    void checkKeySize(KeySpan key) const;
    // One keystream step, without the check that setKey() has run.
    std::uint8_t step();

    Dialect dialect_;
    ParameterSet params_;  // lengths, taps, tableParams, tabManip, prerun
    SubstTable tables_[11];
    BitSelector selector_;
    ShiftRegister registers_[8];
    std::uint8_t outputs_[8] = {};
    std::uint8_t lastByte_ = 0;
    std::uint32_t position_ = 0;
    std::uint32_t keyLength_ = 0;
    bool keyed_ = false;
};

}  // namespace morvel
