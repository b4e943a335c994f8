#pragma once

// The inner loop of the fast keystream generator, shared by its code paths.
// Each path includes this file in a source of its own, compiled with its own
// instruction set, and instantiates the loop with a selector type that lives
// in that source's anonymous namespace, so no instantiation is shared between
// paths. Nothing here may call a non-template inline function for that reason.

#include <cstddef>
#include <cstdint>

namespace morvel::fast {

// The most bytes one kernel call produces; a register steps at most twice per
// byte, so its history needs room for 2 * blockBytes + 2 more entries.
inline constexpr std::size_t blockBytes = 1024;

// What one selected byte decides.
struct SelectEntry {
    std::uint8_t shuffle[8];  // the selector's slot i takes the old slot shuffle[i]
    std::uint8_t key;         // the keystream byte
    std::uint8_t mask;        // bit i set: register i steps twice
    std::uint8_t unused[6];
};

// One register as the kernel sees it. A register of length L with effective taps
// t (1..L) hands out y[m] = y[m-L] ^ x[m+1-t0] ^ x[m+1-t1] ^ x[m+1-t2], where x[m]
// is the input of step m: the ring moves in lock-step, so the history of outputs
// y and inputs x is all the state. Both lie in one buffer, inputs at a fixed
// distance after outputs; the cursor points at the current output.
struct Lane {
    std::uint8_t* cursor;
    std::ptrdiff_t roundOffset;   // 1 - L: the output one round before the next step's
    std::ptrdiff_t tapOffset[3];  // inputs distance + 2 - max(t, 2)
    std::ptrdiff_t inputOffset;   // inputs distance
    // The inputs of the current byte's own steps are not in the history yet:
    // taps 1 and 2 read them from registers, the history reads are masked off.
    std::uint8_t tapFirst[3];   // 0xFF where the first step reads tap k from history (t >= 2)
    std::uint8_t tapSecond[3];  // 0xFF where the second step does (t >= 3)
    std::uint8_t longRing;      // 0xFF for L >= 2; with L = 1 the second step reads the first
    std::uint8_t tapOne;        // 0xFF when an odd number of taps are 1
    std::uint8_t tapTwo;        // 0xFF when an odd number of taps are 2
};

struct KernelState {
    alignas(64) std::uint8_t inputTables[8][256];  // tables 0..7
    alignas(64) std::uint16_t inputWords[8][256];  // the same entries, doubled: both steps' input share
    alignas(64) SelectEntry select[256];
    Lane lanes[8];
    std::uint8_t outputs[8];  // each register's current output
    std::uint64_t selector;   // byte i is 1 << order[i]
};

enum class Mode { Discard, Generate, Apply };

// Produces n <= blockBytes bytes; every lane has room for 2n + 2 more steps.
template <class Selector, Mode mode>
void runKernel(KernelState& s, const std::uint8_t* in, std::uint8_t* out, std::size_t n) {
    std::uint8_t* cursor[8];
    std::uint8_t outputs[8];
    for (int i = 0; i < 8; ++i) {
        cursor[i] = s.lanes[i].cursor;
        outputs[i] = s.outputs[i];
    }
    typename Selector::State selector = Selector::load(s.selector);

    for (std::size_t k = 0; k < n; ++k) {
        std::uint64_t packed = 0;
        for (int i = 0; i < 8; ++i) packed |= static_cast<std::uint64_t>(outputs[i]) << (8 * i);
        const SelectEntry& entry = s.select[Selector::pick(selector, packed)];
        selector = Selector::advance(selector, entry);
        const unsigned mask = entry.mask;

        std::uint8_t next[8];
#pragma GCC unroll 8
        for (int i = 0; i < 8; ++i) {
            const Lane& lane = s.lanes[i];
            std::uint8_t* const c = cursor[i];
            std::uint8_t* const x = c + lane.inputOffset;
            const unsigned u = s.inputTables[i][outputs[(i + 7) & 7]];
            const unsigned x1 = u ^ outputs[i];
            // Both steps are computed; the mask bit chooses how far the cursor moves.
            const unsigned y1 = (c[lane.roundOffset] ^ (c[lane.tapOffset[0]] & lane.tapFirst[0]) ^
                                 (c[lane.tapOffset[1]] & lane.tapFirst[1]) ^
                                 (c[lane.tapOffset[2]] & lane.tapFirst[2]) ^ (x1 & lane.tapOne)) &
                                0xFFu;
            const unsigned x2 = u ^ y1;
            const unsigned y2 =
                ((c[lane.roundOffset + 1] & lane.longRing) ^ (y1 & ~lane.longRing & 0xFFu) ^
                 (c[lane.tapOffset[0] + 1] & lane.tapSecond[0]) ^
                 (c[lane.tapOffset[1] + 1] & lane.tapSecond[1]) ^
                 (c[lane.tapOffset[2] + 1] & lane.tapSecond[2]) ^ (x2 & lane.tapOne) ^
                 (x1 & lane.tapTwo)) &
                0xFFu;
            c[1] = static_cast<std::uint8_t>(y1);
            c[2] = static_cast<std::uint8_t>(y2);
            x[1] = static_cast<std::uint8_t>(x1);
            x[2] = static_cast<std::uint8_t>(x2);
            const unsigned twice = (mask >> i) & 1u;
            next[i] = static_cast<std::uint8_t>(twice ? y2 : y1);
            cursor[i] = c + 1 + twice;
        }
        for (int i = 0; i < 8; ++i) outputs[i] = next[i];

        if constexpr (mode == Mode::Generate) out[k] = entry.key;
        if constexpr (mode == Mode::Apply) out[k] = static_cast<std::uint8_t>(in[k] ^ entry.key);
    }

    for (int i = 0; i < 8; ++i) {
        s.lanes[i].cursor = cursor[i];
        s.outputs[i] = outputs[i];
    }
    s.selector = Selector::save(selector);
}

// The same step for states whose taps are all 3 or more, the common shape: then
// both steps of a byte read only inputs made in earlier bytes, so a register's
// two candidate outputs are one 16-bit sum of four 16-bit history reads, and
// the two outputs and the two inputs are each stored with one 16-bit write.
template <class Selector, Mode mode>
void runPlainKernel(KernelState& s, const std::uint8_t* in, std::uint8_t* out, std::size_t n) {
    std::uint8_t* cursor[8];
    unsigned outputs[8];
    for (int i = 0; i < 8; ++i) {
        cursor[i] = s.lanes[i].cursor;
        outputs[i] = s.outputs[i];
    }
    const std::ptrdiff_t inputOffset = s.lanes[0].inputOffset;
    typename Selector::State selector = Selector::load(s.selector);

    for (std::size_t k = 0; k < n; ++k) {
        std::uint64_t packed = 0;
        for (int i = 0; i < 8; ++i) packed |= static_cast<std::uint64_t>(outputs[i]) << (8 * i);
        const SelectEntry& entry = s.select[Selector::pick(selector, packed)];
        selector = Selector::advance(selector, entry);
        const unsigned mask = entry.mask;

        // Last register first, so that each register still sees its predecessor's
        // output from before the byte; register 0 sees register 7's, saved here.
        const unsigned lastOutput = outputs[7];
#pragma GCC unroll 8
        for (int i = 7; i >= 0; --i) {
            const Lane& lane = s.lanes[i];
            std::uint8_t* const c = cursor[i];
            const unsigned inputWord = s.inputWords[i][i == 0 ? lastOutput : outputs[i - 1]];
            std::uint16_t r0, r1, r2, r3;
            __builtin_memcpy(&r0, c + lane.roundOffset, 2);
            __builtin_memcpy(&r1, c + lane.tapOffset[0], 2);
            __builtin_memcpy(&r2, c + lane.tapOffset[1], 2);
            __builtin_memcpy(&r3, c + lane.tapOffset[2], 2);
            const auto both = static_cast<std::uint16_t>(r0 ^ r1 ^ r2 ^ r3);
            const auto inputs =
                static_cast<std::uint16_t>(inputWord ^ outputs[i] ^ (unsigned{both} << 8));
            __builtin_memcpy(c + 1, &both, 2);
            __builtin_memcpy(c + inputOffset + 1, &inputs, 2);
            // Arithmetic, not a branch: the mask bits are as good as random.
            const unsigned twice = (mask >> i) & 1u;
            outputs[i] = (unsigned{both} >> (8 * twice)) & 0xFFu;
            cursor[i] = c + 1 + twice;
        }

        if constexpr (mode == Mode::Generate) out[k] = entry.key;
        if constexpr (mode == Mode::Apply) out[k] = static_cast<std::uint8_t>(in[k] ^ entry.key);
    }

    for (int i = 0; i < 8; ++i) {
        s.lanes[i].cursor = cursor[i];
        s.outputs[i] = static_cast<std::uint8_t>(outputs[i]);
    }
    s.selector = Selector::save(selector);
}

using Kernel = void (*)(KernelState&, const std::uint8_t* in, std::uint8_t* out, std::size_t n);

struct KernelSet {
    Kernel discard;
    Kernel generate;
    Kernel apply;
    Kernel plainDiscard;
    Kernel plainGenerate;
    Kernel plainApply;
};

KernelSet portableKernels();
KernelSet avx2Kernels();

}  // namespace morvel::fast
