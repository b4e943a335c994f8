#pragma once

#include <cstdint>
#include <memory>

namespace morvel {

// A ring of byte cells read at a position that moves down one cell per step;
// the input enters by exclusive or into three tap cells.
class ShiftRegister {
  public:
    ShiftRegister() = default;
    ShiftRegister(const ShiftRegister&) = delete;
    ShiftRegister& operator=(const ShiftRegister&) = delete;

    // Takes `length` cells (content undefined) and sets the indices as reset() does.
    void create(std::uint32_t length, std::uint32_t tap0, std::uint32_t tap1, std::uint32_t tap2);
    // Sets the indices anew and keeps the cells; `length` must be the one given to create().
    void reset(std::uint32_t length, std::uint32_t tap0, std::uint32_t tap1, std::uint32_t tap2);
    void set(std::uint32_t index, std::uint8_t value) { cells_[index] = value; }
    // set(k, values[k]) for every cell k.
    void setCells(const std::uint8_t* values);
    std::uint8_t output() const { return cells_[outputIndex_]; }
    // `count` steps with the same input byte; a count of 0 changes nothing.
    void clock(std::uint8_t input, std::uint32_t count);

    std::uint32_t length() const { return length_; }
    std::int32_t outputIndex() const { return outputIndex_; }
    std::int32_t tapIndex(int k) const { return tapIndex_[k]; }
    std::uint8_t at(std::uint32_t index) const { return cells_[index]; }
    const std::uint8_t* cells() const { return cells_.get(); }

  private:
    std::uint32_t length_ = 0;
    std::int32_t outputIndex_ = 0;
    std::int32_t tapIndex_[3] = {0, 0, 0};
    std::uint8_t lastInput_ = 0;
    std::unique_ptr<std::uint8_t[]> cells_;
};

}  // namespace morvel
