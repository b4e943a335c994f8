#pragma once

// The MORVEL keystream written out a second time, step by step and apart from
// the engine: the tests' reference for every keystream path, and the generator
// of the known-answer vectors. Plain on purpose: no shortcut, no speed.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace reference {

using Table = std::array<std::uint8_t, 256>;
using KeyBlock = std::array<std::uint8_t, 256>;

struct Parameters {
    std::array<std::uint32_t, 8> lengths{};
    std::array<std::array<std::uint32_t, 3>, 8> taps{};
    std::array<std::array<std::uint8_t, 6>, 11> tableParams{};
    std::int32_t tabManip = 0;
    std::uint32_t prerun = 0;

    std::uint32_t keyLength() const;

    // Copied from any parameter set with these fields, such as the engine's.
    template <class Other>
    static Parameters from(const Other& other) {
        Parameters p;
        p.lengths = other.lengths;
        p.taps = other.taps;
        p.tableParams = other.tableParams;
        p.tabManip = other.tabManip;
        p.prerun = other.prerun;
        return p;
    }
};

// The permutation of 0..255 behind the tables, computed by its rule.
const Table& permutation();
inline constexpr std::array<std::uint8_t, 8> initialOrder = {3, 0, 5, 2, 7, 4, 1, 6};

// A ring of cells read at outputIndex; input enters at the three tap indices.
struct Register {
    std::vector<std::uint8_t> cells;
    std::int32_t outputIndex = 0;
    std::array<std::int32_t, 3> tapIndex{};

    // The indices as key set-up starts them; the cells stay.
    void startIndices(const std::array<std::uint32_t, 3>& taps);
    std::uint8_t output() const { return cells[outputIndex]; }
    void clock(std::uint8_t input);
};

Table initTable(const std::array<std::uint8_t, 6>& bytes);
void manipulate(Table& table, std::uint8_t target, std::uint8_t targetStep, std::uint8_t source,
                std::uint8_t sourceStep);

// The whole cipher state, open to the tests that compare with it or set it.
struct Cipher {
    explicit Cipher(const Parameters& parameters) : params(parameters) {}

    void setKey(std::span<const std::uint8_t> key, const KeyBlock& keyBlock);
    std::uint8_t nextByte();
    // Backward by keying again, forward by discarding.
    void seek(std::span<const std::uint8_t> key, const KeyBlock& keyBlock, std::uint32_t n);
    // One step, without counting it.
    std::uint8_t step();

    Parameters params;
    std::array<Register, 8> registers;
    std::array<Table, 11> tables{};
    std::array<std::uint8_t, 8> order = initialOrder;
    std::uint32_t position = 0;
};

}  // namespace reference
