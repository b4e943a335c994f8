#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <stdexcept>
#include <string>

#include "dialect.h"

namespace morvel {

// The shape of the cipher. Values are held in 32 bits for both dialects; the
// tools' dialect stores what its 16-bit fields would hold (-1 reads as 65535,
// tab_manip is sign-extended from 16 bits).
struct ParameterSet {
    std::array<std::uint32_t, 8> lengths{};
    std::array<std::array<std::uint32_t, 3>, 8> taps{};
    std::array<std::array<std::uint8_t, 6>, 11> tableParams{};
    std::int32_t tabManip = 0;
    std::uint32_t prerun = 0;

    // Sum of the eight lengths, modulo 2^32.
    std::uint32_t keyLength() const;
    bool operator==(const ParameterSet&) const = default;
};

// The built-in parameter set, used when no parameter file can be opened.
const ParameterSet& defaultParameters();

// Reads a parameter file in the given dialect into `params`. Reading stops
// silently at the first value that cannot be read; what was stored stays.
void readParameters(std::istream& input, Dialect dialect, ParameterSet& params);

// A parameter set outside the limits the engine can run: names the field and its value.
class ParameterError : public std::runtime_error {
  public:
    ParameterError(std::string field, std::uint64_t value, const std::string& reason);
    const std::string& field() const { return field_; }
    std::uint64_t value() const { return value_; }

  private:
    std::string field_;
    std::uint64_t value_;
};

// Throws ParameterError for the first field outside the dialect's limits.
void checkLimits(const ParameterSet& params, Dialect dialect);

}  // namespace morvel
