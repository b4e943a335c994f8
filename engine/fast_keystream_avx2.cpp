// The fast keystream kernel compiled for processors with AVX2; this source alone
// gets those instructions, and the generator picks it only where the processor
// reports them.

#include <type_traits>

#include "fast_keystream_kernel.h"

#if defined(__AVX2__)
#include <immintrin.h>
#endif

// The AVX-512 source includes this one under its own names.
#if !defined(MORVEL_VECTOR_KERNELS)
#define MORVEL_VECTOR_KERNELS avx2Kernels
#define MORVEL_VECTOR_KERNELS_BUILT avx2KernelsBuilt
#endif

namespace morvel::fast {

#if defined(__AVX2__)

namespace {

// The selector bits in a vector register: one byte shuffle reorders them, and a
// sum of absolute differences adds the eight picked bytes.
struct VectorSelector {
    using State = __m128i;
    static State load(std::uint64_t bits) {
        return _mm_cvtsi64_si128(static_cast<long long>(bits));
    }
    static std::uint64_t save(State state) {
        return static_cast<std::uint64_t>(_mm_cvtsi128_si64(state));
    }
    // The outputs stay in a vector register too, so selecting needs no move.
    using Outputs = __m128i;
    static Outputs fromBits(std::uint64_t bits) {
        return _mm_cvtsi64_si128(static_cast<long long>(bits));
    }
    static std::uint64_t bits(Outputs outputs) {
        return static_cast<std::uint64_t>(_mm_cvtsi128_si64(outputs));
    }
    static unsigned pick(State state, Outputs outputs) {
        const __m128i picked = _mm_and_si128(outputs, state);
        return static_cast<unsigned>(_mm_cvtsi128_si32(_mm_sad_epu8(picked, _mm_setzero_si128())));
    }
    static State advance(State state, const SelectEntry& entry) {
        return _mm_shuffle_epi8(state,
                                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(entry.shuffle)));
    }
    // One byte shuffle picks every register's new output from its two candidates.
    static constexpr bool choosesPairs = true;
    static Outputs choose(std::uint64_t low, std::uint64_t high, const SelectEntry& entry) {
        const __m128i pairs =
            _mm_set_epi64x(static_cast<long long>(high), static_cast<long long>(low));
        return _mm_shuffle_epi8(pairs,
                                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(entry.choose)));
    }
};

// The window loop (docs/fast-keystream.md, "Groups of bytes"). When every tap
// is at least 2 * groupBytes + 1, the next 2 * groupBytes outputs of a register
// depend only on inputs made before the group (a tap of exactly 2 * groupBytes
// adds only the group's first input, to the window's last byte, after the first
// byte): each register's window of coming outputs is computed once per group,
// and inside the group all eight registers move together in vector registers.
// Register i's window is 64-bit lane i of windowLow (0..3) or windowHigh
// (4..7), its next output in the lowest byte; the inputs it takes in the group
// go into a queue laid out the same way, newest in the lowest byte, written to
// the history once at the end of the group.
//
// Nothing at a group's end waits for memory: the history for the next window
// is read a whole group ahead, 16 bytes from the least distance the registers
// can move, and at the end each register's window is cut from it at the
// distance it did move; inputs of the group just made come from the queues.
template <int groupBytes, int aheadBytes>
struct WindowLoop {
    using Cursors = std::uint8_t* [8];

    // Groups between two computations of outputs ahead; each lasts while the
    // windows cut from it stay inside the outputs computed.
    static constexpr int period =
        aheadBytes == 0 ? 0 : (aheadBytes - 2 * groupBytes) / (2 * groupBytes);

    // The next aheadBytes outputs of every register into its history; the taps
    // are far enough that these read only inputs already made.
    static void computeAhead(const KernelState& s, const Cursors& cursors) {
#pragma GCC unroll 8
        for (int i = 0; i < 8; ++i) {
            const Lane& lane = s.lanes[i];
            std::uint8_t* const c = cursors[i];
            if constexpr (aheadBytes == 32) {
                const auto load = [](const std::uint8_t* p) {
                    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
                };
                _mm256_storeu_si256(
                    reinterpret_cast<__m256i*>(c + 1),
                    _mm256_xor_si256(
                        _mm256_xor_si256(load(c + lane.roundOffset), load(c + lane.tapOffset[0])),
                        _mm256_xor_si256(load(c + lane.tapOffset[1]),
                                         load(c + lane.tapOffset[2]))));
            } else {
                const auto load = [](const std::uint8_t* p) {
                    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                };
                _mm_storeu_si128(
                    reinterpret_cast<__m128i*>(c + 1),
                    _mm_xor_si128(
                        _mm_xor_si128(load(c + lane.roundOffset), load(c + lane.tapOffset[0])),
                        _mm_xor_si128(load(c + lane.tapOffset[1]), load(c + lane.tapOffset[2]))));
            }
        }
    }

    // The 16 history bytes ahead of registers a and b, in the two 128-bit lanes.
    // Inputs ahead of a register's position read as 0.
    static __m256i aheadPair(const KernelState& s, const Cursors& cursors, int a, int b) {
        const Lane& laneA = s.lanes[a];
        const Lane& laneB = s.lanes[b];
        const std::uint8_t* const atA = cursors[a] + groupBytes;
        const std::uint8_t* const atB = cursors[b] + groupBytes;
        const auto term = [&](std::ptrdiff_t offsetA, std::ptrdiff_t offsetB) {
            return _mm256_inserti128_si256(
                _mm256_castsi128_si256(
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(atA + offsetA))),
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(atB + offsetB)), 1);
        };
        // Computed ahead: the outputs themselves.
        if constexpr (aheadBytes > 0) return term(1, 1);
        return _mm256_xor_si256(_mm256_xor_si256(term(laneA.roundOffset, laneB.roundOffset),
                                                 term(laneA.tapOffset[0], laneB.tapOffset[0])),
                                _mm256_xor_si256(term(laneA.tapOffset[1], laneB.tapOffset[1]),
                                                 term(laneA.tapOffset[2], laneB.tapOffset[2])));
    }

    struct Ahead {
        __m256i pairs[4];  // registers 0 and 2, 1 and 3, 4 and 6, 5 and 7
    };

    static Ahead ahead(const KernelState& s, const Cursors& cursors) {
        return {{aheadPair(s, cursors, 0, 2), aheadPair(s, cursors, 1, 3),
                 aheadPair(s, cursors, 4, 6), aheadPair(s, cursors, 5, 7)}};
    }

    // The windows cut from the bytes read ahead, by how far each register moved
    // since then (in bits, at least 8 * groupBytes).
    static void cut(const Ahead& ahead, __m256i movedLow, __m256i movedHigh, __m256i& low,
                    __m256i& high) {
        const __m256i least = _mm256_set1_epi64x(8 * groupBytes);
        const __m256i sixtyFour = _mm256_set1_epi64x(64);
        const auto funnel = [&](__m256i first, __m256i second, __m256i moved) {
            // Lane i: bytes 0..7 and 8..15 read ahead for register i; shifts of 64
            // bits and more give 0.
            const __m256i bits = _mm256_sub_epi64(moved, least);
            return _mm256_or_si256(_mm256_srlv_epi64(_mm256_unpacklo_epi64(first, second), bits),
                                   _mm256_sllv_epi64(_mm256_unpackhi_epi64(first, second),
                                                     _mm256_sub_epi64(sixtyFour, bits)));
        };
        low = funnel(ahead.pairs[0], ahead.pairs[1], movedLow);
        high = funnel(ahead.pairs[2], ahead.pairs[3], movedHigh);
    }

    // Adds to four registers' windows what their taps read among the inputs of
    // the group just made: history holds the last eight inputs, oldest in the
    // lowest byte; movedBits is 8 * steps in the group.
    static __m256i addRecent(const RecentTaps& recent, int half, __m256i window, __m256i history,
                             __m256i movedBits) {
        const __m256i ones = _mm256_set1_epi64x(-1);
        for (int k = 0; k < 3; ++k) {
            if (!recent.used[half][k]) continue;
            const auto load = [](const std::uint64_t* v) {
                return _mm256_load_si256(reinterpret_cast<const __m256i*>(v));
            };
            const __m256i shifted =
                _mm256_or_si256(_mm256_srlv_epi64(history, load(recent.right[half][k])),
                                _mm256_sllv_epi64(history, load(recent.left[half][k])));
            // The count is -8 when a tap of 2 * groupBytes saw every step: all fresh.
            const __m256i count = _mm256_sub_epi64(load(recent.top[half][k]), movedBits);
            const __m256i fresh = _mm256_or_si256(
                _mm256_sllv_epi64(ones, count), _mm256_cmpgt_epi64(_mm256_setzero_si256(), count));
            window = _mm256_xor_si256(window, _mm256_and_si256(shifted, fresh));
        }
        return window;
    }

    // The candidates of every register from the windows: one step at byte i,
    // two steps at byte 8 + i.
    static __m128i candidates(__m256i windowLow, __m256i windowHigh) {
#if defined(__AVX512VBMI__)
        // One two-source byte permute: register i's window starts at byte 8 * i.
        const __m256i from =
            _mm256_setr_epi8(0, 8, 16, 24, 32, 40, 48, 56, 1, 9, 17, 25, 33, 41, 49, 57, 0, 0, 0, 0,
                             0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
        return _mm256_castsi256_si128(_mm256_permutex2var_epi8(windowLow, from, windowHigh));
#else
        const __m256i fromLow =
            _mm256_setr_epi8(0, 8, -1, -1, -1, -1, -1, -1, 1, 9, -1, -1, -1, -1, -1, -1,  //
                             -1, -1, 0, 8, -1, -1, -1, -1, -1, -1, 1, 9, -1, -1, -1, -1);
        const __m256i fromHigh =
            _mm256_setr_epi8(-1, -1, -1, -1, 0, 8, -1, -1, -1, -1, -1, -1, 1, 9, -1, -1,  //
                             -1, -1, -1, -1, -1, -1, 0, 8, -1, -1, -1, -1, -1, -1, 1, 9);
        const __m256i both = _mm256_or_si256(_mm256_shuffle_epi8(windowLow, fromLow),
                                             _mm256_shuffle_epi8(windowHigh, fromHigh));
        return _mm_or_si128(_mm256_castsi256_si128(both), _mm256_extracti128_si256(both, 1));
#endif
    }

    // Byte order reversed in every 64-bit lane: queue order to history order.
    static __m256i reversed(__m256i lanes) {
        const __m256i reverse =
            _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8,  //
                             7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
        return _mm256_shuffle_epi8(lanes, reverse);
    }

    // Eight bytes to each of four places, lane i to where[first + i] + offset.
    static void store4(const Cursors& where, int first, std::ptrdiff_t offset, __m256i lanes) {
        const __m128i low = _mm256_castsi256_si128(lanes);
        const __m128i high = _mm256_extracti128_si256(lanes, 1);
        // The high halves through vmovhps: a builtin, so the store may be unaligned.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(where[first] + offset), low);
        _mm_storeh_pi(reinterpret_cast<__m64*>(where[first + 1] + offset), _mm_castsi128_ps(low));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(where[first + 2] + offset), high);
        _mm_storeh_pi(reinterpret_cast<__m64*>(where[first + 3] + offset), _mm_castsi128_ps(high));
    }

    // The last eight inputs of registers first..first+3, newest first.
    static __m256i loadQueues(const Cursors& cursors, int first, std::ptrdiff_t inputOffset) {
        const std::ptrdiff_t back = inputOffset - 7;
        return reversed(
            _mm256_setr_epi64x(static_cast<long long>(loadWord(cursors[first] + back)),
                               static_cast<long long>(loadWord(cursors[first + 1] + back)),
                               static_cast<long long>(loadWord(cursors[first + 2] + back)),
                               static_cast<long long>(loadWord(cursors[first + 3] + back))));
    }
};

template <Mode mode, int groupBytes, int aheadBytes>
void runWindowKernel(KernelState& s, const std::uint8_t* in, std::uint8_t* out, std::size_t n) {
    using Loop = WindowLoop<groupBytes, aheadBytes>;
    const __m128i zero = _mm_setzero_si128();
    const WindowTables& tables = s.window;
    const std::ptrdiff_t inputOffset = s.inputOffset;

    alignas(32) typename Loop::Cursors cursors;
    for (int i = 0; i < 8; ++i) {
        cursors[i] = s.lanes[i].cursor;
        // The byte loop may have left a second input past the position.
        cursors[i][inputOffset + 1] = 0;
    }
    __m128i outputs = _mm_cvtsi64_si128(static_cast<long long>(loadWord(s.outputs)));
    __m128i selector = _mm_cvtsi64_si128(static_cast<long long>(s.selector));
    __m256i queueLow = Loop::loadQueues(cursors, 0, inputOffset);
    __m256i queueHigh = Loop::loadQueues(cursors, 4, inputOffset);

    if constexpr (aheadBytes > 0) Loop::computeAhead(s, cursors);
    // The first windows straight from the history, as if the registers had just
    // made the least steps of a group.
    __m256i windowLow;
    __m256i windowHigh;
    {
        typename Loop::Cursors back;
        for (int i = 0; i < 8; ++i) back[i] = cursors[i] - groupBytes;
        const __m256i least = _mm256_set1_epi64x(8 * groupBytes);
        Loop::cut(Loop::ahead(s, back), least, least, windowLow, windowHigh);
    }
    typename Loop::Ahead ahead{};
    if constexpr (aheadBytes > 0) ahead = Loop::ahead(s, cursors);
    __m128i pairs = Loop::candidates(windowLow, windowHigh);
    int sinceAhead = 0;

    for (std::size_t g = 0; g + groupBytes <= n; g += groupBytes) {
        // 8 * steps of each register in this group.
        __m256i movedLow = _mm256_setzero_si256();
        __m256i movedHigh = _mm256_setzero_si256();

#pragma GCC unroll 8
        for (int k = 0; k < groupBytes; ++k) {
            const std::size_t picked = static_cast<unsigned>(
                _mm_cvtsi128_si32(_mm_sad_epu8(_mm_and_si128(outputs, selector), zero)));
            // 16-byte reads: the bytes after each row only reach lanes never used.
            selector = _mm_shuffle_epi8(
                selector,
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(tables.shuffle[picked])));
            const __m128i chosen = _mm_shuffle_epi8(
                pairs, _mm_loadu_si128(reinterpret_cast<const __m128i*>(tables.choose[picked])));
            const std::size_t at = g + static_cast<std::size_t>(k);
            if constexpr (mode == Mode::Generate) out[at] = tables.keys[picked];
            if constexpr (mode == Mode::Apply)
                out[at] = static_cast<std::uint8_t>(in[at] ^ tables.keys[picked]);

            // Step counts as shift amounts, read whole from a small table.
            const auto stepRow = [&s, &tables, picked](int half, int which) {
                return _mm256_load_si256(
                    reinterpret_cast<const __m256i*>(reinterpret_cast<const char*>(s.stepBits) +
                                                     tables.stepRows[picked][half] + 32 * which));
            };
            const __m256i shiftLow = stepRow(0, 0);
            const __m256i shiftHigh = stepRow(1, 0);
            movedLow = _mm256_add_epi64(movedLow, shiftLow);
            movedHigh = _mm256_add_epi64(movedHigh, shiftHigh);

            // The inputs of this byte's steps: u ^ own output, then u ^ first candidate.
            // The eight lookups run on the integer side, which has room to spare.
            // Through memory: each index is then a byte load, not shifts.
            alignas(16) std::uint8_t own[16];
            _mm_store_si128(reinterpret_cast<__m128i*>(own), outputs);
            asm("" : "+m"(own));
            const auto look = [&s, &own](int i) { return s.inputBytes[i][own[(i + 7) & 7]]; };
            const std::uint64_t looked =
                (look(0) ^ look(1) ^ look(2) ^ look(3)) |
                static_cast<std::uint64_t>(look(4) ^ look(5) ^ look(6) ^ look(7)) << 32;
            const __m128i u = _mm_cvtsi64_si128(static_cast<long long>(looked));
            // Word i: second input in the low byte, first in the high byte.
            const __m128i inputs =
                _mm_xor_si128(_mm_unpacklo_epi8(u, u), _mm_unpacklo_epi8(pairs, outputs));
            const __m256i inputsLow = _mm256_cvtepu16_epi64(inputs);
            const __m256i inputsHigh = _mm256_cvtepu16_epi64(_mm_unpackhi_epi64(inputs, inputs));
            // One step takes only the first input.
            queueLow = _mm256_or_si256(_mm256_sllv_epi64(queueLow, shiftLow),
                                       _mm256_srlv_epi64(inputsLow, stepRow(0, 1)));
            queueHigh = _mm256_or_si256(_mm256_sllv_epi64(queueHigh, shiftHigh),
                                        _mm256_srlv_epi64(inputsHigh, stepRow(1, 1)));

            if constexpr (aheadBytes == 0) {
                if (k == 0) {
                    // The group's first input reaches the last byte of a window
                    // through a tap of 2 * groupBytes; the window then goes to the
                    // history, whole, for the taps of later groups.
                    const __m256i firstLow = _mm256_and_si256(
                        _mm256_and_si256(inputsLow, _mm256_set1_epi64x(0xFF00)),
                        _mm256_load_si256(reinterpret_cast<const __m256i*>(s.recent.edge[0])));
                    const __m256i firstHigh = _mm256_and_si256(
                        _mm256_and_si256(inputsHigh, _mm256_set1_epi64x(0xFF00)),
                        _mm256_load_si256(reinterpret_cast<const __m256i*>(s.recent.edge[1])));
                    windowLow = _mm256_xor_si256(windowLow, _mm256_slli_epi64(firstLow, 48));
                    windowHigh = _mm256_xor_si256(windowHigh, _mm256_slli_epi64(firstHigh, 48));
                    Loop::store4(cursors, 0, 1, windowLow);
                    Loop::store4(cursors, 4, 1, windowHigh);
                    // After the outputs just stored: short registers read them.
                    ahead = Loop::ahead(s, cursors);
                }
            }
            if (k + 1 < groupBytes) {
                windowLow = _mm256_srlv_epi64(windowLow, shiftLow);
                windowHigh = _mm256_srlv_epi64(windowHigh, shiftHigh);
                pairs = Loop::candidates(windowLow, windowHigh);
            }
            outputs = chosen;
        }

        // The cursors move in two vector additions.
        {
            __m256i* const at = reinterpret_cast<__m256i*>(cursors);
            _mm256_store_si256(
                at, _mm256_add_epi64(_mm256_load_si256(at), _mm256_srli_epi64(movedLow, 3)));
            _mm256_store_si256(at + 1, _mm256_add_epi64(_mm256_load_si256(at + 1),
                                                        _mm256_srli_epi64(movedHigh, 3)));
        }
        Loop::cut(ahead, movedLow, movedHigh, windowLow, windowHigh);
        const __m256i historyLow = Loop::reversed(queueLow);
        const __m256i historyHigh = Loop::reversed(queueHigh);
        if constexpr (aheadBytes == 0) {
            windowLow = Loop::addRecent(s.recent, 0, windowLow, historyLow, movedLow);
            windowHigh = Loop::addRecent(s.recent, 1, windowHigh, historyHigh, movedHigh);
        }
        pairs = Loop::candidates(windowLow, windowHigh);
        Loop::store4(cursors, 0, inputOffset - 7, historyLow);
        Loop::store4(cursors, 4, inputOffset - 7, historyHigh);
        if constexpr (aheadBytes > 0) {
            if (++sinceAhead == Loop::period) {
                sinceAhead = 0;
                Loop::computeAhead(s, cursors);
            }
            ahead = Loop::ahead(s, cursors);
        }
    }

    for (int i = 0; i < 8; ++i) s.lanes[i].cursor = cursors[i];
    _mm_storel_epi64(reinterpret_cast<__m128i*>(s.outputs), outputs);
    s.selector = static_cast<std::uint64_t>(_mm_cvtsi128_si64(selector));
}

}  // namespace

KernelSet MORVEL_VECTOR_KERNELS() {
    KernelSet set = kernelSet<VectorSelector>();
    const auto fill = [&set](auto mode) {
        constexpr Mode m = decltype(mode)::value;
        Kernel* const windows = set.windows[static_cast<int>(m)];
        windows[0] = &runWindowKernel<m, windowShapes[0].groupBytes, windowShapes[0].aheadBytes>;
        windows[1] = &runWindowKernel<m, windowShapes[1].groupBytes, windowShapes[1].aheadBytes>;
        windows[2] = &runWindowKernel<m, windowShapes[2].groupBytes, windowShapes[2].aheadBytes>;
        windows[3] = &runWindowKernel<m, windowShapes[3].groupBytes, windowShapes[3].aheadBytes>;
    };
    fill(std::integral_constant<Mode, Mode::Discard>{});
    fill(std::integral_constant<Mode, Mode::Generate>{});
    fill(std::integral_constant<Mode, Mode::Apply>{});
    return set;
}

const bool MORVEL_VECTOR_KERNELS_BUILT = true;

#else

// Built without AVX2 support: the path is not offered.
KernelSet MORVEL_VECTOR_KERNELS() {
    return {};
}

const bool MORVEL_VECTOR_KERNELS_BUILT = false;

#endif

}  // namespace morvel::fast
