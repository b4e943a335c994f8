#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <stdexcept>
#include <string>

#include "byte_input.h"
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

// Where and why the reading of a parameter file ended before the end of the
// file. Reading stops at the first value that cannot be read, at a comment line
// too long for the tools, and at a read error, which is met like the end of the
// file; what was stored before stays.
struct ReadingStop {
    enum class Cause {
        None,         // the reading ran to the end of the file
        NotANumber,   // a word where a number belongs
        AboveRange,   // tools: a number above 65535
        BelowRange,   // tools: a tab_manip below -32768
        EndOfFile,    // the file ends where a value belongs
        LongComment,  // tools: a comment line of 255 or more characters
        ReadError,    // the file could not be read further
    };
    Cause cause = Cause::None;
    std::uint32_t line = 0;  // from 1, counted by line feeds
    std::string word;        // the word it stopped in (at most 255 bytes), if any
    std::string field;       // the value being read, as "lengths[3]"; empty between values
    int error = 0;           // errno of a read error

    explicit operator bool() const { return cause != Cause::None; }
    bool operator==(const ReadingStop&) const = default;
};

// One line: "reading stopped at line 2, word '23,' as lengths[1]: not a number",
// "reading stopped at the end of the file, before taps[4][0]".
std::string describe(const ReadingStop& stop);

// What reading a parameter file found besides its values.
struct ParameterReading {
    std::string fileName;       // the file that was read; empty: the built-in set applies
    ReadingStop stop;           // where the reading ended early, if it did
    bool lengthsGiven = false;  // the reading met the keyword "lengths"
};

// Reads a parameter file in the given dialect into `params`. Never throws on
// account of the input; only memory of a fixed size is taken, however long
// the file or its words are.
ParameterReading readParameters(ByteInput& input, Dialect dialect, ParameterSet& params);
ParameterReading readParameters(std::istream& input, Dialect dialect, ParameterSet& params);

// Reads the parameter file that MORVELPAR names into `params`, or stores
// defaultParameters() when the variable is unset or empty or the file cannot
// be opened. A file that opens replaces the whole set, even when it sets nothing.
ParameterReading loadParameterSet(Dialect dialect, ParameterSet& params);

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
