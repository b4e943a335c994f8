#pragma once

// The inner loops of the fast keystream generator, shared by its code paths
// (how they work: docs/fast-keystream.md).
// Each path includes this file in a source of its own, compiled with its own
// instruction set, and instantiates the loop with a selector type that lives
// in that source's anonymous namespace, so no instantiation is shared between
// paths. For that reason every function here is a template on such a type or
// static: an inline function of external linkage would be one function for
// both paths, built with either path's instructions.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace morvel::fast {

// The most bytes one kernel call produces; a register steps at most twice per
// byte, so its history needs room for 2 * blockBytes entries and a few more.
inline constexpr std::size_t blockBytes = 1024;

// What one selected byte decides.
struct SelectEntry {
    std::uint8_t shuffle[8];  // the selector's slot i takes the old slot shuffle[i]
    std::uint8_t key;         // the keystream byte
    std::uint8_t mask;        // bit i set: register i steps twice
    std::uint8_t unused[6];
    std::uint8_t advance[8];  // steps of register i: 1 or 2
    std::uint8_t choose[8];   // 2i + (advance[i] - 1): register i's new output among the pairs
};

// One register as the kernel sees it. A register of length L with effective taps
// t (1..L) hands out y[m] = y[m-L] ^ x[m+1-t0] ^ x[m+1-t1] ^ x[m+1-t2], where x[m]
// is the input of step m: the ring moves in lock-step, so the history of outputs
// y and inputs x is all the state. Both lie in one buffer, inputs at a fixed
// distance after outputs; the cursor points at the current output. A byte's two
// possible steps read two neighbouring entries, so each read takes both at once.
struct Lane {
    std::uint8_t* cursor;
    std::ptrdiff_t roundOffset;   // 1 - L: the outputs one round before the next steps'
    std::ptrdiff_t tapOffset[3];  // inputs distance + 2 - t: the inputs the next steps read
    // The inputs and outputs of the current byte's own steps are not in the
    // history yet: with taps 1 or 2 or length 1 the step adds them itself.
    enum Kind : std::uint8_t {
        special = 0,    // only that the history past the position is kept 0
        one = 1,        // an odd number of taps 1
        two = 2,        // an odd number of taps 2
        shortRing = 4,  // length 1
        wide = 8,       // every tap 3 or more: nothing to add
    };
    std::uint8_t kind;
};

// What one selected byte decides, for the window loop: rows of 8 bytes, so that
// the selected byte times 8 reaches each without a shift. The last row of
// shuffle and choose lets every row be read as 16 bytes.
struct WindowTables {
    std::uint8_t shuffle[257][8];  // as in SelectEntry
    std::uint8_t choose[257][8];   // i + 8 * (steps - 1): register i's new output
    std::uint8_t keys[256];
    // Where in KernelState::stepBits the step counts of registers 0..3 and 4..7 are.
    std::uint16_t stepRows[256][2];
};

// For the window loop: how each register's taps read the inputs of the group
// just made, which are still in vector registers. Indexed by half (registers
// 0..3, 4..7), tap, register within the half; shift counts in bits, 64 or
// more giving zero.
struct RecentTaps {
    std::uint64_t right[2][3][4];  // 8 * (9 - t) for t <= 9
    std::uint64_t left[2][3][4];   // 8 * (t - 9) for t > 9
    std::uint64_t top[2][3][4];    // 8 * (t - 1): the bytes below come from the history
    bool used[2][3];               // some tap of the half reads the group's inputs
    // All ones for a register with an odd number of taps 2 * groupBytes: its
    // window's last byte takes the group's first input.
    alignas(32) std::uint64_t edge[2][4];
};

struct KernelState {
    // Tables 0..7, each entry doubled in the low 16 bits: one read gives the
    // value for both candidate steps.
    alignas(64) std::uint32_t inputWords[8][256];
    // Tables 0..7 again, entry of table i in byte i % 4: four lookups combine
    // by exclusive or into one word.
    alignas(64) std::uint32_t inputBytes[8][256];
    alignas(64) SelectEntry select[256];
    alignas(64) WindowTables window;
    // For the four mask bits of four registers: 8 * steps of each in a 64-bit
    // lane, then 16 - 8 * steps.
    alignas(64) std::uint64_t stepBits[16][2][4];
    alignas(32) RecentTaps recent;
    Lane lanes[8];
    std::ptrdiff_t inputOffset;  // from an output to the input of the same step
    std::uint8_t outputs[8];     // each register's current output
    std::uint64_t selector;      // byte i is 1 << order[i]
};

enum class Mode { Discard, Generate, Apply };

// Two neighbouring history bytes, read and written as one unaligned 16-bit word;
// memcpy is the portable way to say so and compiles to a single move. Static:
// each path's source keeps its own copy, built with its own instructions.
static inline unsigned loadPair(const std::uint8_t* p) {
    std::uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
static inline void storePair(std::uint8_t* p, std::uint16_t v) {
    std::memcpy(p, &v, sizeof v);
}
static inline std::uint64_t loadWord(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Produces n <= blockBytes bytes; every lane has room for 2n + 8 more entries.
// With plain set, every tap must be 3 or more: then both steps of a byte read
// only inputs of earlier bytes, and no correction is needed.
template <class Selector, Mode mode, bool plain>
void runKernel(KernelState& s, const std::uint8_t* in, std::uint8_t* out, std::size_t n) {
    std::uint64_t outputs = 0;  // byte i: register i's current output
    for (int i = 0; i < 8; ++i) outputs |= static_cast<std::uint64_t>(s.outputs[i]) << (8 * i);
    typename Selector::Outputs chosen = Selector::fromBits(outputs);
    const std::ptrdiff_t inputOffset = s.inputOffset;
    typename Selector::State selector = Selector::load(s.selector);

    for (std::size_t k = 0; k < n; ++k) {
        const SelectEntry& entry = s.select[Selector::pick(selector, chosen)];
        selector = Selector::advance(selector, entry);
        std::uint64_t next = 0;
        std::uint64_t pairsLow = 0;   // both candidate outputs of registers 0..3
        std::uint64_t pairsHigh = 0;  // and of registers 4..7
#pragma GCC unroll 8
        for (int i = 0; i < 8; ++i) {
            // The cursors stay in memory: eight of them do not fit in registers.
            Lane& lane = s.lanes[i];
            std::uint8_t* const c = lane.cursor;
            const unsigned own = static_cast<std::uint8_t>(outputs >> (8 * i));
            const unsigned preceding = static_cast<std::uint8_t>(outputs >> (8 * ((i + 7) & 7)));
            const unsigned inputWord = s.inputWords[i][preceding];
            const unsigned advance = entry.advance[i];
            const unsigned history =
                loadPair(c + lane.roundOffset) ^ loadPair(c + lane.tapOffset[0]) ^
                loadPair(c + lane.tapOffset[1]) ^ loadPair(c + lane.tapOffset[2]);
            // both: low byte the output after one step, high byte after two. From
            // here on arithmetic, not branches: the mask bits are as good as random.
            const auto finish = [&](unsigned both, auto keep) {
                // The empty statements settle the sums here: left to itself the
                // compiler keeps every register's sum on the stack until the end of
                // the byte.
                if constexpr (Selector::choosesPairs) {
                    std::uint64_t& pairs = i < 4 ? pairsLow : pairsHigh;
                    pairs |= static_cast<std::uint64_t>(both & 0xFFFFu) << (16 * (i % 4));
                    asm("" : "+r"(pairs));
                } else {
                    next |= static_cast<std::uint64_t>((both >> (8 * advance - 8)) & 0xFFu)
                            << (8 * i);
                    asm("" : "+r"(next));
                }
                lane.cursor = c + advance;
                storePair(c + 1, static_cast<std::uint16_t>(both & keep));
                storePair(c + inputOffset + 1,
                          static_cast<std::uint16_t>((inputWord ^ own ^ (both << 8)) & keep));
            };
            // A register with taps 1 or 2 or of length 1: the history past its
            // position holds 0, so reads of the current byte's own steps give 0,
            // and the inputs and outputs of those steps are added here.
            const auto special = [&](auto one, auto two, auto shortRing) {
                const unsigned x1 = (inputWord ^ own) & 0xFFu;
                unsigned y1 = history & 0xFFu;
                unsigned y2 = (history >> 8) & 0xFFu;
                if constexpr (one) y1 ^= x1;
                if constexpr (one) y2 ^= (inputWord ^ y1) & 0xFFu;
                if constexpr (two) y2 ^= x1;
                if constexpr (shortRing) y2 ^= y1;
                // One step: the second entries stay 0.
                finish(y1 | (y2 << 8), 0xFFu | ((advance & 2u) * 0x7F80u));
            };
            using Yes = std::true_type;
            using No = std::false_type;
            // A branch per register, not per byte: it always goes the same way.
            // Compares, not a switch: a jump table costs more than the step.
            const unsigned kind = plain ? unsigned{Lane::wide} : unsigned{lane.kind};
            if (kind == Lane::wide) {
                finish(history, std::integral_constant<unsigned, 0xFFFF>{});
            } else if (kind == Lane::one) {
                special(Yes{}, No{}, No{});
            } else if (kind == Lane::two) {
                special(No{}, Yes{}, No{});
            } else if (kind == (Lane::one | Lane::two)) {
                special(Yes{}, Yes{}, No{});
            } else if (kind == (Lane::one | Lane::shortRing)) {
                special(Yes{}, No{}, Yes{});
            } else {
                special(No{}, No{}, No{});
            }
        }
        chosen = Selector::choosesPairs ? Selector::choose(pairsLow, pairsHigh, entry)
                                        : Selector::fromBits(next);
        outputs = Selector::bits(chosen);

        if constexpr (mode == Mode::Generate) out[k] = entry.key;
        if constexpr (mode == Mode::Apply) out[k] = static_cast<std::uint8_t>(in[k] ^ entry.key);
    }

    for (int i = 0; i < 8; ++i) s.outputs[i] = static_cast<std::uint8_t>(outputs >> (8 * i));
    s.selector = Selector::save(selector);
}

using Kernel = void (*)(KernelState&, const std::uint8_t* in, std::uint8_t* out, std::size_t n);

// The window loop's shapes: bytes per group, how many outputs of each register
// it computes ahead and stores (0: it reads the history terms for every
// window), and the smallest tap each shape needs.
struct WindowShape {
    int groupBytes;
    int aheadBytes;
    std::uint32_t smallestTap;
};
inline constexpr WindowShape windowShapes[4] = {{3, 0, 7}, {4, 0, 8}, {4, 16, 17}, {4, 32, 33}};

// Indexed by mode, then by plain; windows by mode, then by shape (null where
// the path has no window loop).
struct KernelSet {
    Kernel kernels[3][2];
    Kernel windows[3][4];
};

template <class Selector>
constexpr KernelSet kernelSet() {
    return {
        {{&runKernel<Selector, Mode::Discard, false>, &runKernel<Selector, Mode::Discard, true>},
         {&runKernel<Selector, Mode::Generate, false>, &runKernel<Selector, Mode::Generate, true>},
         {&runKernel<Selector, Mode::Apply, false>, &runKernel<Selector, Mode::Apply, true>}},
        {}};
}

KernelSet portableKernels();
// Call only where the processor has AVX2 and BMI2.
KernelSet avx2Kernels();
// Whether this build has the AVX2 kernels; plain data, safe on any processor.
extern const bool avx2KernelsBuilt;
// The same kernels built for AVX-512 (F, BW, VL, VBMI) as well.
KernelSet avx512Kernels();
extern const bool avx512KernelsBuilt;

}  // namespace morvel::fast
