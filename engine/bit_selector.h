#pragma once

#include <cstdint>
#include <memory>

namespace morvel {

// Builds a byte from one bit of each register output, in an order that the
// control byte of every step reshuffles.
class BitSelector {
  public:
    BitSelector();
    BitSelector(const BitSelector&) = delete;
    BitSelector& operator=(const BitSelector&) = delete;

    // Restores initialOrder.
    void reset();
    // Bit order[i] of the result is bit order[i] of outputs[i].
    std::uint8_t select(const std::uint8_t outputs[8]);
    // For i = 0..6, swaps order[i] and order[i+1] when bit i of control is set; then
    // swaps order[7] and order[0] when bit 7 is set.
    void permute(std::uint8_t control);
    std::uint8_t order(int i) const { return order_[i]; }

  private:
    std::unique_ptr<std::uint8_t[]> order_;
    std::uint8_t result_ = 0;
    std::uint8_t swapTemp_ = 0;
};

}  // namespace morvel
