#include "subst_table.h"

#include <algorithm>
#include <utility>

#include "permutation.h"

namespace morvel {

SubstTable::SubstTable() : entries_(std::make_unique_for_overwrite<std::uint8_t[]>(256)) {}

// Positions and steps are bytes, so every addition wraps modulo 256; a step is
// always made odd, so that it meets all 256 positions.
void SubstTable::init(std::uint8_t fillStart, std::uint8_t fillStep, std::uint8_t swapStart,
                      std::uint8_t swapStep, std::uint8_t partnerStart, std::uint8_t partnerStep) {
    // A local pointer: the byte stores below could otherwise alias entries_ itself.
    std::uint8_t* const entries = entries_.get();
    std::uint8_t p = fillStart;
    const std::uint8_t fill = fillStep | 1;
    for (unsigned i = 0; i < 256; ++i) {
        entries[p] = static_cast<std::uint8_t>(~permutationTable[i]);
        p = static_cast<std::uint8_t>(p + fill);
    }

    std::uint8_t a = swapStart;
    std::uint8_t b = partnerStart;
    const std::uint8_t swap = swapStep | 1;
    const std::uint8_t partner = partnerStep | 1;
    for (unsigned i = 0; i < 256; ++i) {
        const std::uint8_t q = permutationTable[b];
        std::swap(entries[a], entries[q]);
        a = static_cast<std::uint8_t>(a + swap);
        b = static_cast<std::uint8_t>(b + partner);
    }
}

// Not an exchange: the value written at s comes from permutationTable itself,
// and what entries[q] held is lost, so the table may no longer be a permutation.
void SubstTable::manipulate(std::uint8_t target, std::uint8_t targetStep, std::uint8_t source,
                            std::uint8_t sourceStep) {
    std::uint8_t* const entries = entries_.get();
    std::uint8_t s = target;
    std::uint8_t r = source;
    const std::uint8_t targetAdvance = targetStep | 1;
    const std::uint8_t sourceAdvance = sourceStep | 1;
    // Key set-up runs this for eight tables; unrolled, the loop counter costs less.
#pragma GCC unroll 4
    for (unsigned i = 0; i < 256; ++i) {
        const std::uint8_t old = entries[s];
        const std::uint8_t q = permutationTable[r];
        entries[s] = q;
        entries[q] = old;
        s = static_cast<std::uint8_t>(s + targetAdvance);
        r = static_cast<std::uint8_t>(r + sourceAdvance);
    }
}

void SubstTable::assign(const SubstTable& other) {
    std::copy_n(other.entries_.get(), 256, entries_.get());
}

}  // namespace morvel
