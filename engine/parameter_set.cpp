#include "parameter_set.h"

#include <cstdlib>
#include <cstring>
#include <istream>
#include <string_view>
#include <utility>

#include "shown_text.h"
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

constexpr int endOfInput = ByteInput::end;
// The longest word kept: every keyword is shorter, and a longer word is read
// to its end without being kept, so reading any file takes fixed memory.
constexpr std::size_t maxWordLength = 255;

// A value of the parameter set, named only when the reading stops in it.
struct FieldName {
    const char* keyword;
    int first = -1;
    int second = -1;

    std::string text() const {
        std::string name = keyword;
        for (const int index : {first, second}) {
            if (index < 0) continue;
            // Appended piece by piece: g++ 12 warns falsely on "[" + ... + "]".
            name.append(1, '[').append(std::to_string(index)).append(1, ']');
        }
        return name;
    }
};

using Cause = ReadingStop::Cause;

// Formatted reading of a parameter file, byte by byte.
class ParameterReader {
  public:
    ParameterReader(ByteInput& input, Dialect dialect) : in_(input), dialect_(dialect) {
        word_.reserve(maxWordLength);
    }

    ParameterReading read(ParameterSet& params) {
        ParameterReading reading;
        readAll(params, reading);
        if (!stop_ && in_.error() != 0) stopAt(Cause::ReadError, nullptr);
        reading.stop = std::move(stop_);
        return reading;
    }

  private:
    void readAll(ParameterSet& params, ParameterReading& reading) {
        while (readWord()) {
            if (word_[0] == '#') {
                if (!skipComment()) return;
            } else if (word_ == "lengths") {
                reading.lengthsGiven = true;
                for (int r = 0; r < 8; ++r) {
                    if (!readUnsigned(params.lengths[r], {"lengths", r})) return;
                }
            } else if (word_ == "taps") {
                for (int r = 0; r < 8; ++r) {
                    for (int k = 0; k < 3; ++k) {
                        if (!readUnsigned(params.taps[r][k], {"taps", r, k})) return;
                    }
                }
            } else if (word_ == "tables") {
                for (int t = 0; t < 11; ++t) {
                    for (int k = 0; k < 6; ++k) {
                        if (!readCharacter(params.tableParams[t][k], {"tables", t, k})) return;
                    }
                }
            } else if (word_ == "tab_manip") {
                if (!readSigned(params.tabManip, {"tab_manip"})) return;
            } else if (word_ == "prerun") {
                if (!readUnsigned(params.prerun, {"prerun"})) return;
            }
            // Any other word is ignored, however long it is.
        }
    }

    int peek() { return in_.peek(); }

    // Takes one byte, counting lines and keeping the current word: the bytes
    // since the last whitespace, up to maxWordLength of them.
    int take() {
        const int c = in_.take();
        if (c == '\n') ++line_;
        if (isTextSpace(c)) {
            word_.clear();
        } else if (c != endOfInput && word_.size() < maxWordLength) {
            word_.push_back(static_cast<char>(c));
        }
        return c;
    }

    bool atWordEnd() { return peek() == endOfInput || isTextSpace(peek()); }

    void skipSpace() {
        while (isTextSpace(peek())) take();
    }

    bool readWord() {
        skipSpace();
        word_.clear();
        while (!atWordEnd()) take();
        return !word_.empty();
    }

    // The rest of a comment line, counted from the end of the opening word, is
    // discarded in pieces of at most 255 characters, counted as a text-mode
    // reader sees the line: a carriage return right before the line feed is
    // none. The window program goes on reading words after a piece that met no
    // line feed; the tools stop there.
    bool skipComment() {
        constexpr int piece = 255;
        for (int count = 0; count < piece;) {
            const int c = take();
            if (c == '\n') return true;
            if (c == endOfInput) return false;
            if (c != '\r' || peek() != '\n') ++count;
        }
        if (dialect_ == Dialect::Window) return true;
        stopAt(Cause::LongComment, nullptr);
        return false;
    }

    // Records where and why the reading stops. Stopping in a value, it reads
    // the word it stopped in to its end (as far as a word is kept), for the
    // message.
    void stopAt(Cause cause, const FieldName* field) {
        if (field != nullptr && in_.error() == 0) {
            if (cause == Cause::NotANumber && !numberStarted_ && peek() == endOfInput) {
                cause = Cause::EndOfFile;
            }
            while (word_.size() < maxWordLength && !atWordEnd()) take();
        }
        if (in_.error() != 0) cause = Cause::ReadError;
        stop_.cause = cause;
        stop_.line = line_;
        stop_.error = in_.error();
        if (field != nullptr) {
            stop_.field = field->text();
            if (cause != Cause::ReadError && cause != Cause::EndOfFile) stop_.word = word_;
        }
    }

    bool readCharacter(std::uint8_t& byte, const FieldName& field) {
        skipSpace();
        const int c = take();
        if (c == endOfInput) {
            stopAt(Cause::EndOfFile, &field);
            return false;
        }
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
    // 65535 cannot be read. Cause::None when a number was read.
    Cause readNumber(bool& negative, std::uint32_t& magnitude) {
        skipSpace();
        numberStarted_ = peek() != endOfInput;
        negative = false;
        if (peek() == '+' || peek() == '-') negative = take() == '-';
        if (digitValue(peek()) > 9) return Cause::NotANumber;

        unsigned base = 10;
        if (dialect_ == Dialect::Tools && peek() == '0') {
            take();
            if (peek() == 'x' || peek() == 'X') {
                take();
                base = 16;
                // "0x" must be followed by a hexadecimal digit.
                if (digitValue(peek()) >= 16) return Cause::NotANumber;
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
                return Cause::AboveRange;
            }
        }
        magnitude = static_cast<std::uint32_t>(value);
        return Cause::None;
    }

    bool readUnsigned(std::uint32_t& field, const FieldName& name) {
        bool negative = false;
        std::uint32_t magnitude = 0;
        if (const Cause cause = readNumber(negative, magnitude); cause != Cause::None) {
            stopAt(cause, &name);
            return false;
        }
        std::uint32_t value = negative ? 0u - magnitude : magnitude;
        if (dialect_ == Dialect::Tools) value &= 0xFFFFu;  // the field's 16 bits
        field = value;
        return true;
    }

    bool readSigned(std::int32_t& field, const FieldName& name) {
        bool negative = false;
        std::uint32_t magnitude = 0;
        if (const Cause cause = readNumber(negative, magnitude); cause != Cause::None) {
            stopAt(cause, &name);
            return false;
        }
        if (dialect_ == Dialect::Tools) {
            if (negative && magnitude > 32768) {
                stopAt(Cause::BelowRange, &name);
                return false;
            }
            const std::uint16_t bits =
                static_cast<std::uint16_t>(negative ? 0u - magnitude : magnitude);
            field = static_cast<std::int16_t>(bits);
        } else {
            field = static_cast<std::int32_t>(negative ? 0u - magnitude : magnitude);
        }
        return true;
    }

    ByteInput& in_;
    Dialect dialect_;
    std::string word_;
    std::uint32_t line_ = 1;
    bool numberStarted_ = false;  // the last number read found a byte where it starts
    ReadingStop stop_;
};

std::string describe(const std::string& field, std::uint64_t value, const std::string& reason) {
    return field + " = " + std::to_string(value) + ": " + reason;
}

// A word as a message shows it: at most 40 bytes, control bytes as \xNN.
std::string shownWord(const std::string& word) {
    constexpr std::size_t shownLength = 40;
    std::string text = escapeControlBytes(std::string_view(word).substr(0, shownLength));
    if (word.size() > shownLength) text += "...";
    return text;
}

std::string causeText(const ReadingStop& stop) {
    switch (stop.cause) {
        case Cause::NotANumber:
            return "not a number";
        case Cause::AboveRange:
            return "more than 65535";
        case Cause::BelowRange:
            return "less than -32768";
        case Cause::LongComment:
            return "a comment line of more than 254 characters";
        case Cause::ReadError:
            return std::strerror(stop.error);
        case Cause::EndOfFile:
        case Cause::None:
            break;
    }
    return {};
}

}  // namespace

std::string describe(const ReadingStop& stop) {
    if (stop.cause == Cause::None) return "the reading ran to the end of the file";
    if (stop.cause == Cause::EndOfFile) {
        std::string text = "reading stopped at the end of the file";
        if (!stop.field.empty()) text += ", before " + stop.field;
        return text;
    }
    std::string text = "reading stopped at line " + std::to_string(stop.line);
    if (!stop.word.empty()) {
        text += ", word '" + shownWord(stop.word) + "'";
        if (!stop.field.empty()) text += " as " + stop.field;
    }
    return text + ": " + causeText(stop);
}

ParameterReading readParameters(ByteInput& input, Dialect dialect, ParameterSet& params) {
    return ParameterReader(input, dialect).read(params);
}

ParameterReading readParameters(std::istream& input, Dialect dialect, ParameterSet& params) {
    ByteInput bytes(streamSource(input));
    return readParameters(bytes, dialect, params);
}

ParameterReading loadParameterSet(Dialect dialect, ParameterSet& params) {
    const char* fileName = std::getenv("MORVELPAR");
    if (fileName != nullptr && *fileName != '\0') {
        InputFile file(fileName);
        if (file.isOpen()) {
            params = ParameterSet{};
            ByteInput input(file.source());
            ParameterReading reading = readParameters(input, dialect, params);
            reading.fileName = fileName;
            return reading;
        }
    }
    params = defaultParameters();
    return {};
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
