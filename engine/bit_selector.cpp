/*
 * Builds each keystream byte from one bit of each of eight register outputs, in an order that
 * permute reshuffles and reset restores. select reads whatever order the latest permute calls
 * left.
 */
#include "bit_selector.h"

#include "permutation.h"

namespace morvel {

BitSelector::BitSelector() : order_(std::make_unique_for_overwrite<std::uint8_t[]>(8)) {
    reset();
}

void BitSelector::reset() {
    const auto start = initialOrder();
    for (int i = 0; i < 8; ++i) order_[i] = start[i];
}

std::uint8_t BitSelector::select(const std::uint8_t outputs[8]) {
    result_ = 0;
    for (int i = 0; i < 8; ++i) {
        result_ = static_cast<std::uint8_t>(result_ + (outputs[i] & (1u << order_[i])));
    }
    return result_;
}

// Each exchange sees the order as the earlier exchanges of this call left it.
void BitSelector::permute(std::uint8_t control) {
    for (int i = 0; i < 7; ++i) {
        if (control & (1u << i)) {
            swapTemp_ = order_[i];
            order_[i] = order_[i + 1];
            order_[i + 1] = swapTemp_;
        }
    }
    // The wrap exchange comes last, so with control 0x81 the value first in slot 1 moves to slot 0
    // and then to slot 7.
    if (control & 0x80) {
        swapTemp_ = order_[7];
        order_[7] = order_[0];
        order_[0] = swapTemp_;
    }
}

}  // namespace morvel
