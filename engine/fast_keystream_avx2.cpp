// The fast keystream kernel compiled for processors with AVX2; this source alone
// gets those instructions, and the generator picks it only where the processor
// reports them.

#include "fast_keystream_kernel.h"

#if defined(__AVX2__)
#include <immintrin.h>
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

}  // namespace

KernelSet avx2Kernels() {
    return kernelSet<VectorSelector>();
}

const bool avx2KernelsBuilt = true;

#else

// Built without AVX2 support: the path is not offered.
KernelSet avx2Kernels() {
    return {};
}

const bool avx2KernelsBuilt = false;

#endif

}  // namespace morvel::fast
