#pragma once

// Chief header of the MORVEL keystream cipher engine.

#include <array>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <span>

#include "base64_group.h"
#include "bit_selector.h"
#include "dialect.h"
#include "key_material.h"
#include "keystream_path.h"
#include "parameter_set.h"
#include "permutation.h"
#include "shift_register.h"
#include "subst_table.h"

namespace morvel {

class FastKeystream;

using KeySpan = std::span<const std::uint8_t>;
using KeyBlockSpan = std::span<const std::uint8_t, 256>;

// The cipher state: parameter set, eight shift registers, eleven substitution
// tables, one bit selector and the keystream position.
class MorvelCipher {
  public:
    // Reads the parameter file named by MORVELPAR in the given dialect, or takes
    // defaultParameters() when none can be opened. Never refuses and never
    // throws on account of the file: call checkLimits() before setKey().
    explicit MorvelCipher(Dialect dialect);
    // A cipher state with the given parameter set; reads no environment.
    MorvelCipher(Dialect dialect, const ParameterSet& params);
    MorvelCipher(const MorvelCipher&) = delete;
    MorvelCipher& operator=(const MorvelCipher&) = delete;
    ~MorvelCipher();

    // Reads an opened parameter file over the current parameter set.
    void loadParameters(std::istream& input);
    // Which parameter file the set was read from (none: the built-in set), and
    // where its reading stopped early.
    const ParameterReading& parameterReading() const { return reading_; }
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

    // How the keystream is produced; every path gives the same bytes. A new
    // cipher state takes defaultKeystreamPath(). The path can change at any time,
    // also between bytes (std::invalid_argument for a path this processor lacks).
    KeystreamPath keystreamPath() const { return path_; }
    void setKeystreamPath(KeystreamPath path);

    // Read access for tests that compare states: the state after the last byte
    // handed out, also when the fast generator made the steps. On the fast paths
    // the returned object shows the state as of the call; call again after more
    // bytes.
    const ShiftRegister& shiftRegister(int i) const {
        syncPrimitives();
        return registers_[i];
    }
    const SubstTable& table(int i) const { return tables_[i]; }
    const BitSelector& selector() const {
        syncPrimitives();
        return selector_;
    }

  private:
    // What the bytes of produce() are for.
    enum class Use {
        Discard,  // nothing is written
        Write,    // data[i] = byte i
        Combine,  // data[i] ^= byte i
    };
    // The one way bytes are made: n steps on the chosen path. Moves no position,
    // so key set-up uses it for the bytes it keeps to itself.
    void produce(Use use, std::uint8_t* data, std::uint64_t n);
    // Hands out the next n keystream bytes: the one place where bytes move the
    // position. Throws std::logic_error before setKey().
    void handOut(Use use, std::uint8_t* data, std::size_t n);
    // One step of the primitives.
    std::uint8_t step();
    // Writes the fast generator's state back into the primitives when they lag.
    void syncPrimitives() const;

    void initTables();
    // Sets every register's cells, register 0's first.
    void loadCells(const std::uint8_t* cells);
    void runSetUp(KeySpan key, KeyBlockSpan keyBlock);
    // Throws std::invalid_argument unless the key holds keyLength() bytes.
    void checkKeySize(KeySpan key) const;

    Dialect dialect_;
    ParameterSet params_;  // lengths, taps, tableParams, tabManip, prerun
    ParameterReading reading_;
    SubstTable tables_[11];
    // Which tables hold exactly what init() makes of their bytes: set by
    // initialisation, cleared by manipulation.
    std::array<bool, 11> tableAsInit_{};
    // The primitives may lag behind the fast generator until they are read.
    mutable BitSelector selector_;
    mutable ShiftRegister registers_[8];
    std::uint8_t outputs_[8] = {};
    std::uint8_t lastByte_ = 0;
    std::uint32_t position_ = 0;
    std::uint32_t keyLength_ = 0;
    bool keyed_ = false;
    KeystreamPath path_ = KeystreamPath::Stepwise;
    std::unique_ptr<FastKeystream> fast_;  // set on the fast paths
    mutable bool primitivesCurrent_ = true;
};

}  // namespace morvel
