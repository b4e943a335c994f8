#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "bit_selector.h"
#include "keystream_path.h"
#include "shift_register.h"
#include "subst_table.h"

namespace morvel {

// The three tap values of each register, as the parameter set holds them.
using RegisterTaps = std::array<std::array<std::uint32_t, 3>, 8>;

// The keystream steps at the cipher's own speed. Each register is kept as the
// history of the values it hands out and the inputs it takes, so that a step
// is a fixed recurrence over that history; whatever a selected byte decides is
// found with one lookup. It takes the state over from the primitives once their
// registers are loaded and gives exactly the bytes the primitives would give.
class FastKeystream {
  public:
    // Path must be Portable or Avx2, and available.
    explicit FastKeystream(KeystreamPath path);
    FastKeystream(const FastKeystream&) = delete;
    FastKeystream& operator=(const FastKeystream&) = delete;
    ~FastKeystream();

    KeystreamPath path() const { return path_; }

    // Takes over the whole state: register cells and indices, tables, selector order.
    // Tap values above a register's length act like the length.
    void load(const ShiftRegister (&registers)[8], const RegisterTaps& taps,
              const SubstTable (&tables)[11], const BitSelector& selector);
    // Takes over table t (0..7) again after it has been rewritten.
    void reloadTable(int t, const SubstTable& table);
    // Puts new cell contents into every register, register 0 first, cell 0 first;
    // indices, tables and selector stay as they are.
    void reloadCells(const std::uint8_t* cells);

    std::uint8_t next();
    void generate(std::uint8_t* out, std::size_t n);
    // data[i] ^= the next keystream byte, for i = 0..n-1.
    void apply(std::uint8_t* data, std::size_t n);
    void discard(std::uint64_t n);

    // Writes the state back into the primitives exactly as if they had made every
    // step themselves (cells, output and tap indices, selector order).
    void store(ShiftRegister (&registers)[8], const RegisterTaps& taps, BitSelector& selector);

  private:
    // The histories, the lookups and the loops: fast_keystream.cpp.
    struct Core;

    void run(const std::uint8_t* in, std::uint8_t* out, std::size_t n);
    // Hands out bytes made ahead for next(); returns how many.
    std::size_t takeAhead(const std::uint8_t* in, std::uint8_t* out, std::size_t n);
    // Brings the state back to the last byte handed out when bytes were made ahead.
    void settle();

    KeystreamPath path_;
    std::unique_ptr<Core> core_;
    // next() makes bytes in small batches: one kernel call per byte would cost
    // more than the byte. The state runs ahead of the caller meanwhile.
    static constexpr std::size_t aheadBytes = 128;
    std::uint8_t ahead_[aheadBytes] = {};
    std::size_t aheadNext_ = 0;
    std::size_t aheadEnd_ = 0;
};

}  // namespace morvel
