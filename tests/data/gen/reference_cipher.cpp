/*
 * Computes a keystream byte per step from eight byte rings, eleven 256-entry tables and an
 * eight-entry bit selector held in Cipher. setKey rebuilds all of them from the parameters, loads
 * key bytes XORed with the key block, runs the pre-run, rewrites tables 0 to 7 when tabManip is 1,
 * runs the pre-run again and refills the cells with the next keyLength bytes. nextByte counts
 * steps in position, and seek re-keys before moving backward.
 */
#include "reference_cipher.h"

#include <numeric>
#include <utility>

namespace reference {

std::uint32_t Parameters::keyLength() const {
    return std::accumulate(lengths.begin(), lengths.end(), std::uint32_t{0});
}

// The identity shuffled by Fisher-Yates from the top with Marsaglia's xorshift32,
// seeded with "MORV".
const Table& permutation() {
    static const Table table = [] {
        Table t;
        std::iota(t.begin(), t.end(), 0);
        std::uint32_t x = 0x4D4F5256;
        for (unsigned i = 255; i >= 1; --i) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            // x % (i + 1) picks a slot in 0..i, and only swaps are made, so the table stays a
            // permutation.
            std::swap(t[i], t[x % (i + 1)]);
        }
        return t;
    }();
    return table;
}

void Register::startIndices(const std::array<std::uint32_t, 3>& taps) {
    const auto length = static_cast<std::uint32_t>(cells.size());
    // 32-bit two's complement: a tap above the length gives a negative index.
    outputIndex = static_cast<std::int32_t>(length - 1);
    for (int k = 0; k < 3; ++k) tapIndex[k] = static_cast<std::int32_t>(length - taps[k]);
}

void Register::clock(std::uint8_t input) {
    const auto last = static_cast<std::int32_t>(cells.size() - 1);
    // Indices move down before the XOR and wrap to the last cell, which is also where a negative
    // tap index goes.
    auto down = [last](std::int32_t& index) { index = index <= 0 ? last : index - 1; };
    down(outputIndex);
    for (auto& index : tapIndex) down(index);
    for (const auto index : tapIndex) cells[index] ^= input;
}

Table initTable(const std::array<std::uint8_t, 6>& bytes) {
    const Table& perm = permutation();
    Table t{};
    std::uint8_t p = bytes[0];
    for (unsigned i = 0; i < 256; ++i) {
        t[p] = static_cast<std::uint8_t>(~perm[i]);
        // An odd step visits every slot exactly once: bytes[1] = 4 steps by 5.
        p = static_cast<std::uint8_t>(p + (bytes[1] | 1));
    }
    std::uint8_t a = bytes[2];
    std::uint8_t b = bytes[4];
    for (unsigned i = 0; i < 256; ++i) {
        std::swap(t[a], t[perm[b]]);
        a = static_cast<std::uint8_t>(a + (bytes[3] | 1));
        b = static_cast<std::uint8_t>(b + (bytes[5] | 1));
    }
    return t;
}

void manipulate(Table& table, std::uint8_t target, std::uint8_t targetStep, std::uint8_t source,
                std::uint8_t sourceStep) {
    std::uint8_t s = target;
    std::uint8_t r = source;
    for (unsigned i = 0; i < 256; ++i) {
        const std::uint8_t old = table[s];
        const std::uint8_t q = permutation()[r];
        table[s] = q;
        table[q] = old;
        s = static_cast<std::uint8_t>(s + (targetStep | 1));
        r = static_cast<std::uint8_t>(r + (sourceStep | 1));
    }
}

std::uint8_t Cipher::step() {
    std::array<std::uint8_t, 8> outputs;
    for (int i = 0; i < 8; ++i) outputs[i] = registers[i].output();
    unsigned selected = 0;
    // order stays a permutation of 0..7, so each register supplies a different bit and selected is
    // at most 255.
    for (int i = 0; i < 8; ++i) selected += outputs[i] & (1u << order[i]);
    const std::uint8_t control = tables[9][selected & 0xFF];
    const std::uint8_t byte = tables[8][selected & 0xFF];
    const std::uint8_t mask = tables[10][control];
    // Swaps cascade: with control bits 0 and 1 set, the entry first at order[0] ends at order[2].
    for (int i = 0; i < 7; ++i) {
        if (control & (1u << i)) std::swap(order[i], order[i + 1]);
    }
    if (control & 0x80) std::swap(order[7], order[0]);
    for (int i = 0; i < 8; ++i) {
        // outputs is the snapshot from before any clock; register 0 reads register 7's output
        // through table 0.
        const std::uint8_t u = tables[i][outputs[(i + 7) % 8]];
        registers[i].clock(static_cast<std::uint8_t>(u ^ outputs[i]));
        if (mask & (1u << i))
            registers[i].clock(static_cast<std::uint8_t>(u ^ registers[i].output()));
    }
    return byte;
}

std::uint8_t Cipher::nextByte() {
    const std::uint8_t byte = step();
    ++position;
    return byte;
}

void Cipher::setKey(std::span<const std::uint8_t> key, const KeyBlock& keyBlock) {
    for (int r = 0; r < 8; ++r) {
        registers[r].cells.assign(params.lengths[r], 0);
        registers[r].startIndices(params.taps[r]);
    }
    order = initialOrder;
    for (int t = 0; t < 11; ++t) tables[t] = initTable(params.tableParams[t]);

    std::size_t i = 0;
    for (auto& reg : registers) {
        for (auto& cell : reg.cells) {
            // key must hold at least keyLength bytes; block byte j meets key bytes j, j + 256, and
            // so on.
            cell = static_cast<std::uint8_t>(key[i] ^ keyBlock[i % 256]);
            ++i;
        }
    }
    for (std::uint32_t n = 0; n < params.prerun; ++n) step();
    // Each of tables 0 to 7 takes four step bytes, passed in reverse order of output.
    if (params.tabManip == 1) {
        for (int t = 0; t < 8; ++t) {
            const std::uint8_t k1 = step();
            const std::uint8_t k2 = step();
            const std::uint8_t k3 = step();
            const std::uint8_t k4 = step();
            manipulate(tables[t], k4, k3, k2, k1);
        }
    }
    for (std::uint32_t n = 0; n < params.prerun; ++n) step();
    std::vector<std::uint8_t> scratch(params.keyLength());
    for (auto& byte : scratch) byte = step();
    // Indices, selector and tables keep the state the steps left; only the cells are replaced.
    i = 0;
    for (auto& reg : registers) {
        for (auto& cell : reg.cells) cell = scratch[i++];
    }
    position = 0;
}

void Cipher::seek(std::span<const std::uint8_t> key, const KeyBlock& keyBlock, std::uint32_t n) {
    // setKey returns position to 0: going from 10 to 3 re-keys, then takes three bytes.
    if (n < position) setKey(key, keyBlock);
    while (position != n) nextByte();
}

}  // namespace reference
