#include "shift_register.h"

#include <algorithm>

namespace morvel {

namespace {

// Indices are signed 32-bit and wrap in two's complement, so a tap value above
// the length gives a negative index that the first step turns into length - 1.
std::int32_t wrapIndex(std::uint32_t value) {
    return static_cast<std::int32_t>(value);
}

// One step down the ring. The decrement is taken in 64 bits so that the lowest
// index a tap can start from (-2^31 for a register of 2^31 cells) still wraps.
std::int32_t stepDown(std::int32_t index, std::uint32_t length) {
    const std::int64_t next = static_cast<std::int64_t>(index) - 1;
    return next < 0 ? static_cast<std::int32_t>(length - 1) : static_cast<std::int32_t>(next);
}

}  // namespace

void ShiftRegister::create(std::uint32_t length, std::uint32_t tap0, std::uint32_t tap1,
                           std::uint32_t tap2) {
    cells_ = std::make_unique_for_overwrite<std::uint8_t[]>(length);
    reset(length, tap0, tap1, tap2);
}

void ShiftRegister::reset(std::uint32_t length, std::uint32_t tap0, std::uint32_t tap1,
                          std::uint32_t tap2) {
    length_ = length;
    outputIndex_ = wrapIndex(length - 1);
    tapIndex_[0] = wrapIndex(length - tap0);
    tapIndex_[1] = wrapIndex(length - tap1);
    tapIndex_[2] = wrapIndex(length - tap2);
}

void ShiftRegister::setCells(const std::uint8_t* values) {
    std::copy_n(values, length_, cells_.get());
}

void ShiftRegister::clock(std::uint8_t input, std::uint32_t count) {
    for (std::uint32_t step = 0; step < count; ++step) {
        lastInput_ = input;
        outputIndex_ = stepDown(outputIndex_, length_);
        tapIndex_[0] = stepDown(tapIndex_[0], length_);
        tapIndex_[1] = stepDown(tapIndex_[1], length_);
        tapIndex_[2] = stepDown(tapIndex_[2], length_);
        // Equal taps cancel: the exclusive ors go one after another on purpose.
        cells_[tapIndex_[0]] ^= lastInput_;
        cells_[tapIndex_[1]] ^= lastInput_;
        cells_[tapIndex_[2]] ^= lastInput_;
    }
}

}  // namespace morvel
