#include "parameter_set.h"

#include <istream>
#include <streambuf>
#include <string_view>
#include <utility>

#include "text_space.h"

namespace morvel {

std::uint32_t ParameterSet::keyLength() const {
    std::uint32_t sum = 0;
    for (const std::uint32_t length : lengths) sum += length;
    return sum;
}

// The built-in set: the eight primes from 23 to 53 as register lengths (distinct,
// co-prime periods, a key of 304 bytes); for a register of length L the taps
// L, ceil(2L/3) and ceil(L/3), three distinct cells spread over the ring; table
// manipulation on; a pre-run of 64 bytes. It holds no table parameters.
const ParameterSet& defaultParameters() {
    static const ParameterSet params = [] {
        ParameterSet p;
        p.lengths = {23, 29, 31, 37, 41, 43, 47, 53};
        for (std::size_t r = 0; r < 8; ++r) {
            const std::uint32_t length = p.lengths[r];
            p.taps[r] = {length, (2 * length + 2) / 3, (length + 2) / 3};
        }
        p.tabManip = 1;
        p.prerun = 64;
        return p;
    }();
    return params;
}

namespace {

constexpr int endOfFile = std::char_traits<char>::eof();

// Formatted reading of a parameter file, byte by byte from the stream buffer.
class ParameterReader {
  public:
    ParameterReader(std::streambuf& buffer, Dialect dialect) : in_(buffer), dialect_(dialect) {}

    void read(ParameterSet& params) {
        std::string word;
        while (readWord(word)) {
            if (word[0] == '#') {
                if (!skipComment()) return;
            } else if (word == "lengths") {
                for (auto& length : params.lengths) {
                    if (!readUnsigned(length)) return;
                }
            } else if (word == "taps") {
                for (auto& registerTaps : params.taps) {
                    for (auto& tap : registerTaps) {
                        if (!readUnsigned(tap)) return;
                    }
                }
            } else if (word == "tables") {
                for (auto& table : params.tableParams) {
                    for (auto& byte : table) {
                        if (!readCharacter(byte)) return;
                    }
                }
            } else if (word == "tab_manip") {
                if (!readSigned(params.tabManip)) return;
            } else if (word == "prerun") {
                if (!readUnsigned(params.prerun)) return;
            }
            // Any other word is ignored, however long it is.
        }
    }

  private:
    int peek() { return in_.sgetc(); }
    int take() { return in_.sbumpc(); }

    void skipSpace() {
        while (isTextSpace(peek())) take();
    }

    bool readWord(std::string& word) {
        skipSpace();
        word.clear();
        for (int c = peek(); c != endOfFile && !isTextSpace(c); c = peek()) {
            word.push_back(static_cast<char>(take()));
        }
        return !word.empty();
    }

    // The rest of a comment line, counted from the end of the opening word, is
    // discarded in pieces of at most 255 characters. The window program goes on
    // reading words after a piece that met no line feed; the tools stop there.
    bool skipComment() {
        constexpr int piece = 255;
        for (int count = 0; count < piece; ++count) {
            const int c = take();
            if (c == '\n') return true;
            if (c == endOfFile) return false;
        }
        return dialect_ == Dialect::Window;
    }

    bool readCharacter(std::uint8_t& byte) {
        skipSpace();
        const int c = take();
        if (c == endOfFile) return false;
        byte = static_cast<std::uint8_t>(c);
        return true;
    }

    static int digitValue(int c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return 99;
    }

    // Reads an optional sign and the digits of a number. The magnitude is kept
    // modulo 2^32 in the window dialect; in the tools' dialect a magnitude above
    // 65535 cannot be read.
    bool readNumber(bool& negative, std::uint32_t& magnitude) {
        skipSpace();
        negative = false;
        if (peek() == '+' || peek() == '-') negative = take() == '-';
        if (digitValue(peek()) > 9) return false;

        unsigned base = 10;
        if (dialect_ == Dialect::Tools && peek() == '0') {
            take();
            if (peek() == 'x' || peek() == 'X') {
                take();
                base = 16;
                // "0x" must be followed by a hexadecimal digit.
                if (digitValue(peek()) >= 16) return false;
            } else {
                base = 8;
            }
        }

        std::uint64_t value = 0;
        for (int digit = digitValue(peek()); digit < static_cast<int>(base);
             digit = digitValue(peek())) {
            take();
            value = value * base + static_cast<unsigned>(digit);
            if (dialect_ == Dialect::Window) {
                value &= 0xFFFFFFFFu;
            } else if (value > 0xFFFF) {
                return false;
            }
        }
        magnitude = static_cast<std::uint32_t>(value);
        return true;
    }

    bool readUnsigned(std::uint32_t& field) {
        bool negative = false;
        std::uint32_t magnitude = 0;
        if (!readNumber(negative, magnitude)) return false;
        std::uint32_t value = negative ? 0u - magnitude : magnitude;
        if (dialect_ == Dialect::Tools) value &= 0xFFFFu;  // the field's 16 bits
        field = value;
        return true;
    }

    bool readSigned(std::int32_t& field) {
        bool negative = false;
        std::uint32_t magnitude = 0;
        if (!readNumber(negative, magnitude)) return false;
        if (dialect_ == Dialect::Tools) {
            if (negative && magnitude > 32768) return false;
            const std::uint16_t bits =
                static_cast<std::uint16_t>(negative ? 0u - magnitude : magnitude);
            field = static_cast<std::int16_t>(bits);
        } else {
            field = static_cast<std::int32_t>(negative ? 0u - magnitude : magnitude);
        }
        return true;
    }

    std::streambuf& in_;
    Dialect dialect_;
};

std::string describe(const std::string& field, std::uint64_t value, const std::string& reason) {
    return field + " = " + std::to_string(value) + ": " + reason;
}

}  // namespace

void readParameters(std::istream& input, Dialect dialect, ParameterSet& params) {
    std::streambuf* buffer = input.rdbuf();
    if (buffer == nullptr) return;
    ParameterReader(*buffer, dialect).read(params);
}

ParameterError::ParameterError(std::string field, std::uint64_t value, const std::string& reason)
    : std::runtime_error(describe(field, value, reason)), field_(std::move(field)), value_(value) {}

void checkLimits(const ParameterSet& params, Dialect dialect) {
    const bool tools = dialect == Dialect::Tools;
    // Register indices are signed, of 16 bits in the tools and 32 in the window
    // program: length - 1 must fit, and a tap may exceed the length by less than
    // half the index range.
    const std::uint64_t maxLength = tools ? 32768u : 0x80000000u;
    const std::uint64_t maxTapExcess = tools ? 32767u : 0x7FFFFFFFu;

    std::uint64_t keyLength = 0;
    for (std::size_t r = 0; r < 8; ++r) {
        const std::uint64_t length = params.lengths[r];
        const std::string name = "lengths[" + std::to_string(r) + "]";
        if (length == 0) throw ParameterError(name, length, "a register needs at least one cell");
        if (length > maxLength) {
            throw ParameterError(
                name, length,
                "a register may have at most " + std::to_string(maxLength) + " cells");
        }
        for (std::size_t k = 0; k < 3; ++k) {
            const std::uint64_t tap = params.taps[r][k];
            if (tap > length + maxTapExcess) {
                throw ParameterError(
                    "taps[" + std::to_string(r) + "][" + std::to_string(k) + "]", tap,
                    "a tap may exceed its register length (" + std::to_string(length) +
                        ") by at most " + std::to_string(maxTapExcess));
            }
        }
        keyLength += length;
    }
    const std::uint64_t maxKeyLength = tools ? 0xFFFFu : 0xFFFFFFFFu;
    if (keyLength > maxKeyLength) {
        throw ParameterError(
            "key length", keyLength,
            "the register lengths may add up to at most " + std::to_string(maxKeyLength));
    }
}

}  // namespace morvel
