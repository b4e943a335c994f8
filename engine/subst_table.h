#pragma once

#include <cstdint>
#include <memory>

namespace morvel {

// A 256-byte substitution table built from six parameter bytes.
class SubstTable {
  public:
    SubstTable();
    SubstTable(const SubstTable&) = delete;
    SubstTable& operator=(const SubstTable&) = delete;

    // Fills the table with a permutation of 0..255 that depends only on the six bytes.
    void init(std::uint8_t fillStart, std::uint8_t fillStep, std::uint8_t swapStart,
              std::uint8_t swapStep, std::uint8_t partnerStart, std::uint8_t partnerStep);
    // Rewrites the table from permutationTable; afterwards it need not be a permutation.
    void manipulate(std::uint8_t target, std::uint8_t targetStep, std::uint8_t source,
                    std::uint8_t sourceStep);
    // Takes the entries of another table: what init() gives when both have the
    // same six bytes, at the cost of a copy.
    void assign(const SubstTable& other);
    std::uint8_t at(std::uint8_t index) const { return entries_[index]; }
    const std::uint8_t* entries() const { return entries_.get(); }

  private:
    std::unique_ptr<std::uint8_t[]> entries_;
};

}  // namespace morvel
