// Every keystream path against the step-by-step path: a parameter set within
// the limits (either dialect) and a sequence of reads, seeks, path switches,
// re-keys and state comparisons, all decoded from the input. Each path runs in
// its own cipher state beside a step-by-step one; any difference in a byte, a
// position, an exception or the state the accessors show aborts. The keystream
// seen at each position is also kept, so that a seek that lands on the wrong
// byte is found even when every path makes the same mistake.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "fuzz_support.h"
#include "morvel_cipher.h"

namespace {

using morvel::Dialect;
using morvel::KeyMaterial;
using morvel::KeystreamPath;
using morvel::MorvelCipher;
using morvel::ParameterSet;
using morvel::fuzz::expect;
using morvel::fuzz::InputReader;

// Bounds that keep one input to a few milliseconds on the step-by-step path.
constexpr std::uint32_t maxPosition = 1u << 15;
constexpr std::size_t maxOperations = 48;
constexpr std::uint64_t maxStepsPerRun = 1u << 13;

using Bytes = std::vector<std::uint8_t>;

// The limits of a usable parameter set, written from their definition, for
// comparison with checkLimits(): lengths from 1 (in the tools up to 32768, so
// that length - 1 fits a signed 16-bit index; in the window program up to
// 2^31), taps above the length by less than 32768 in the tools and 2^31 in the
// window program, and a key length of at most 65535 in the tools and below
// 2^32 in the window program.
bool withinLimits(const ParameterSet& params, Dialect dialect) {
    const bool tools = dialect == Dialect::Tools;
    const std::uint64_t longest = tools ? 32768 : std::uint64_t{1} << 31;
    const std::uint64_t tapExcess = tools ? 32768 : std::uint64_t{1} << 31;
    std::uint64_t keyLength = 0;
    for (std::size_t r = 0; r < 8; ++r) {
        const std::uint64_t length = params.lengths[r];
        if (length == 0 || length > longest) return false;
        for (const std::uint64_t tap : params.taps[r]) {
            if (tap > length && tap - length >= tapExcess) return false;
        }
        keyLength += length;
    }
    return tools ? keyLength <= 0xFFFF : keyLength < (std::uint64_t{1} << 32);
}

std::uint32_t largestTapExcess(Dialect dialect) {
    return dialect == Dialect::Tools ? 32767 : 0x7FFFFFFF;
}

std::uint32_t decodeLength(InputReader& in) {
    const std::uint8_t b = in.byte();
    if (b < 48) return 1 + b % 4;  // rings of one to four cells have code of their own
    if (b < 248) return 1 + b % 96;
    return 1 + in.u16() % 2100;  // longer than a kernel block
}

// Taps 0 to 3 (the fast generator treats taps below 3 apart), the length, just
// above it, up to the largest value within the limits, and anywhere within the
// length; `v` (0..31) says where.
std::uint32_t tapOfKind(unsigned kind, std::uint32_t v, std::uint32_t length, Dialect dialect) {
    switch (kind) {
        case 0:
        case 1:
        case 2:
        case 3:
            return kind;
        case 4:
            return length;
        case 5:
            return length + 1 + v;
        case 6:
            return length + largestTapExcess(dialect) - v;
        default:
            return static_cast<std::uint32_t>(std::uint64_t{v} * (length + 1) / 32);
    }
}

// A register's three taps from one byte: the kinds from overlapping bit
// fields, so that equal taps are frequent.
void decodeTaps(std::uint8_t b, std::uint32_t length, Dialect dialect,
                std::array<std::uint32_t, 3>& taps) {
    for (unsigned k = 0; k < 3; ++k) {
        const unsigned kind = (b >> (k == 0 ? 0 : k == 1 ? 3 : 5)) & 7;
        const std::uint32_t v = ((b >> k) * 7u + k * 5u) & 31u;
        taps[k] = tapOfKind(kind, v, length, dialect);
    }
}

// One field just outside the limits; checkLimits() refuses every such set
// before anything is allocated, so large values cost nothing.
void breakLimits(InputReader& in, ParameterSet& params, Dialect dialect) {
    const std::size_t r = in.byte() % 8;
    switch (in.byte() % 4) {
        case 0:
            params.lengths[r] = 0;
            break;
        case 1:
            params.taps[r][in.byte() % 3] = params.lengths[r] + largestTapExcess(dialect) + 1;
            break;
        case 2:
            params.lengths[r] = dialect == Dialect::Tools ? 32769 : 0x80000001u;
            break;
        default:
            // In the tools the lengths may each be within bounds and their sum not.
            params.lengths.fill(dialect == Dialect::Tools ? 8192 : 0x20000000u);
            break;
    }
}

// A parameter set in a few bytes, so that short inputs reach the operations.
ParameterSet decodeParameters(InputReader& in, Dialect dialect, std::uint8_t flags) {
    ParameterSet params;
    for (auto& length : params.lengths) length = decodeLength(in);
    for (std::size_t r = 0; r < 8; ++r)
        decodeTaps(in.byte(), params.lengths[r], dialect, params.taps[r]);
    if (flags & 0x02) {
        // One value throughout, or bytes from a generator.
        const std::uint8_t b = in.byte();
        std::uint32_t x = 0x9E3779B9u * (b | 1u);
        for (auto& table : params.tableParams) {
            for (auto& byte : table) {
                x = x * 1664525u + 1013904223u;
                byte = (b & 1) ? b : static_cast<std::uint8_t>(x >> 24);
            }
        }
    }
    // Only exactly 1 switches table manipulation on; 65537 must not look like 1.
    const std::int32_t switches[] = {1, 0, -1, dialect == Dialect::Window ? 65537 : 2};
    params.tabManip = switches[(flags >> 2) & 3];
    params.prerun = (flags & 0x10) ? in.byte() % 4 : in.byte();
    return params;
}

KeyMaterial makeKeyMaterial(std::uint32_t keyLength, std::uint16_t choice) {
    const std::uint32_t seed = choice * 0x9E3779B1u;
    KeyMaterial material;
    material.key.resize(keyLength);
    if ((choice & 0xFF) == 0) {
        // One byte throughout, as the built-in key material is.
        std::fill(material.key.begin(), material.key.end(), static_cast<std::uint8_t>(choice >> 8));
        material.keyBlock.fill(static_cast<std::uint8_t>(choice >> 8));
        return material;
    }
    std::uint32_t x = seed;
    auto next = [&x] {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return static_cast<std::uint8_t>(x >> 24);
    };
    for (auto& byte : material.key) byte = next();
    for (auto& byte : material.keyBlock) byte = next();
    return material;
}

// What an operation threw, so that the paths can be held to the same outcome.
enum class Outcome { Done, LogicError, InvalidArgument, ParameterError };

template <typename Operation>
Outcome outcomeOf(Operation operation) {
    try {
        operation();
    } catch (const morvel::ParameterError&) {
        return Outcome::ParameterError;
    } catch (const std::invalid_argument&) {
        return Outcome::InvalidArgument;
    } catch (const std::logic_error&) {
        return Outcome::LogicError;
    }
    return Outcome::Done;
}

class Comparison {
  public:
    Comparison(Dialect dialect, const ParameterSet& params) : reference_(dialect, params) {
        reference_.setKeystreamPath(KeystreamPath::Stepwise);
        for (const KeystreamPath path : morvel::fuzz::availablePaths()) {
            if (path == KeystreamPath::Stepwise) continue;  // the reference is one
            subjects_.push_back(std::make_unique<MorvelCipher>(dialect, params));
            subjects_.back()->setKeystreamPath(path);
        }
    }

    // Before setKey() every way of drawing keystream is refused alike.
    void checkUnkeyed() {
        std::uint8_t byte = 0;
        for (auto& subject : subjects_) {
            const KeystreamPath path = subject->keystreamPath();
            expect(outcomeOf([&] { subject->nextByte(); }) == Outcome::LogicError,
                   "nextByte before setKey", path);
            expect(outcomeOf([&] { subject->generate(&byte, 1); }) == Outcome::LogicError,
                   "generate before setKey", path);
            expect(outcomeOf([&] { subject->applyKeystream(&byte, 1); }) == Outcome::LogicError,
                   "applyKeystream before setKey", path);
            expect(outcomeOf([&] { subject->seek(material_, 0); }) == Outcome::LogicError,
                   "seek before setKey", path);
            expect(subject->position() == 0, "position before setKey", path);
        }
    }

    // A set outside the limits: refused by checkLimits() and setKey() on every
    // path, and the state stays unkeyed. True when the set is within them.
    bool checkLimits(const ParameterSet& params, Dialect dialect) {
        const bool within = withinLimits(params, dialect);
        const Outcome checked = outcomeOf([&] { reference_.checkLimits(); });
        expect(checked == (within ? Outcome::Done : Outcome::ParameterError), "checkLimits",
               KeystreamPath::Stepwise);
        if (within) return true;
        // No key: the limits are checked before the key's size.
        const std::uint8_t noKey[1] = {};
        const std::uint8_t block[256] = {};
        for (auto& subject : subjects_) {
            const KeystreamPath path = subject->keystreamPath();
            expect(outcomeOf([&] {
                       subject->setKey(morvel::KeySpan(noKey, 0), morvel::KeyBlockSpan(block));
                   }) == Outcome::ParameterError,
                   "setKey outside the limits", path);
            expect(outcomeOf([&] { subject->nextByte(); }) == Outcome::LogicError,
                   "nextByte after a refused setKey", path);
        }
        return false;
    }

    void setKey(KeyMaterial material) {
        if (material.key != material_.key || material.keyBlock != material_.keyBlock) {
            seen_.clear();
        }
        material_ = std::move(material);
        reference_.setKey(material_);
        for (auto& subject : subjects_) subject->setKey(material_);
        steps_ += material_.key.size() + 2 * std::uint64_t{reference_.parameters().prerun} + 32;
        position_ = 0;
        checkPositions();
    }

    bool exhausted() const { return steps_ >= maxStepsPerRun; }

    // One byte an operation: the low three bits say which, the high five
    // (`arg`) how; a few take one more byte.
    void run(InputReader& in) {
        for (std::size_t operation = 0; operation < maxOperations && !in.empty() && !exhausted();
             ++operation) {
            const std::uint8_t code = in.byte();
            const unsigned arg = code >> 3;
            switch (code & 7) {
                case 0:
                    nextBytes(1 + arg * 5);  // across the fast paths' batches of 128
                    break;
                case 1:
                    apply(static_cast<std::uint8_t>(arg), count(arg));
                    break;
                case 2:
                    generate(count(arg));
                    break;
                case 3:
                    seek(in, arg);
                    break;
                case 4:
                    switchPath(arg & 3, arg >> 2);
                    break;
                case 5:
                    compareStates();
                    break;
                case 6:
                    setKey((arg & 1) ? makeKeyMaterial(reference_.keyLength(), in.u16())
                                     : material_);
                    break;
                default:
                    longRun(arg);
                    break;
            }
        }
        compareStates();
    }

  private:
    // Up to a few hundred bytes, or past a kernel block.
    std::size_t count(unsigned arg) const {
        return room(arg < 24 ? arg * 11 : 1000 + (arg - 24) * 150);
    }

    // Keeps the position within the record of seen bytes.
    std::size_t room(std::size_t n) const {
        return std::min<std::size_t>(n, maxPosition - position_);
    }

    // Holds keystream bytes [position, position + n) of the reference against
    // what was seen there before, then moves the position on.
    void record(const std::uint8_t* keystream, std::size_t n) {
        if (seen_.size() < position_ + n) seen_.resize(position_ + n, -1);
        for (std::size_t i = 0; i < n; ++i) {
            std::int16_t& seen = seen_[position_ + i];
            expect(seen < 0 || seen == keystream[i], "keystream byte differs from before",
                   KeystreamPath::Stepwise, position_ + i);
            seen = keystream[i];
        }
        position_ += static_cast<std::uint32_t>(n);
        steps_ += n;
        checkPositions();
    }

    void checkPositions() const {
        expect(reference_.position() == position_, "position", KeystreamPath::Stepwise,
               reference_.position());
        for (const auto& subject : subjects_) {
            expect(subject->position() == position_, "position", subject->keystreamPath(),
                   subject->position());
        }
    }

    void compareBytes(const Bytes& expected, const Bytes& actual, const MorvelCipher& subject,
                      const char* what) const {
        const auto differs = std::mismatch(expected.begin(), expected.end(), actual.begin());
        expect(differs.first == expected.end(), what, subject.keystreamPath(),
               position_ + static_cast<std::size_t>(differs.first - expected.begin()));
    }

    void nextBytes(std::size_t n) {
        n = room(n);
        Bytes expected(n);
        for (auto& byte : expected) byte = reference_.nextByte();
        for (auto& subject : subjects_) {
            Bytes actual(n);
            for (auto& byte : actual) byte = subject->nextByte();
            compareBytes(expected, actual, *subject, "nextByte");
        }
        record(expected.data(), n);
    }

    void apply(std::uint8_t pattern, std::size_t n) {
        Bytes data(n);
        for (std::size_t i = 0; i < n; ++i) data[i] = static_cast<std::uint8_t>(i * 167 + pattern);
        Bytes expected = data;
        reference_.applyKeystream(expected.data(), n);
        for (auto& subject : subjects_) {
            Bytes actual = data;
            subject->applyKeystream(actual.data(), n);
            compareBytes(expected, actual, *subject, "applyKeystream");
        }
        for (std::size_t i = 0; i < n; ++i) data[i] ^= expected[i];
        record(data.data(), n);
    }

    void generate(std::size_t n) {
        Bytes expected(n);
        reference_.generate(expected.data(), n);
        for (auto& subject : subjects_) {
            Bytes actual(n, 0xEE);
            subject->generate(actual.data(), n);
            compareBytes(expected, actual, *subject, "generate");
        }
        record(expected.data(), n);
    }

    // To the start, forward (to the same position too), backward, or anywhere;
    // sometimes with a key of the wrong size, which only a re-key may notice.
    void seek(InputReader& in, unsigned arg) {
        const std::uint32_t distance = in.byte() + 256u * (arg >> 3);
        std::uint32_t target = 0;
        switch (arg & 3) {
            case 0:
                break;
            case 1:
                target = position_ + static_cast<std::uint32_t>(room(distance));
                break;
            case 2:
                target = position_ - std::min(position_, 1 + distance);
                break;
            default:
                target = (distance * 8) % maxPosition;
                break;
        }
        const bool wrongKey = (arg & 4) != 0;
        const morvel::KeySpan key =
            wrongKey ? morvel::KeySpan(material_.key.data(), 0) : morvel::KeySpan(material_.key);
        const Outcome expected =
            outcomeOf([&] { reference_.seek(key, material_.keyBlock, target); });
        for (auto& subject : subjects_) {
            expect(outcomeOf([&] { subject->seek(key, material_.keyBlock, target); }) == expected,
                   "seek outcome", subject->keystreamPath(), target);
        }
        if (expected != Outcome::Done) {
            // Only a re-key reads the key.
            expect(wrongKey && target < position_, "seek refused", KeystreamPath::Stepwise, target);
            checkPositions();
            return;
        }
        steps_ +=
            target >= position_
                ? target - position_
                : material_.key.size() + 2 * std::uint64_t{reference_.parameters().prerun} + target;
        position_ = target;
        checkPositions();
    }

    void switchPath(unsigned which, unsigned value) {
        if (subjects_.empty()) return;
        MorvelCipher& subject = *subjects_[which % subjects_.size()];
        // One value past the last available path, to see an unknown one refused.
        const int values = static_cast<int>(morvel::fuzz::availablePaths().back()) + 2;
        const auto path = static_cast<KeystreamPath>(static_cast<int>(value) % values);
        const KeystreamPath before = subject.keystreamPath();
        if (morvel::keystreamPathAvailable(path)) {
            subject.setKeystreamPath(path);
            expect(subject.keystreamPath() == path, "path after the switch", path);
        } else {
            expect(outcomeOf([&] { subject.setKeystreamPath(path); }) == Outcome::InvalidArgument,
                   "switch to an unavailable path", before);
            expect(subject.keystreamPath() == before, "path after a refused switch", before);
        }
    }

    // A run past the fast generator's history, drawn one way or discarded by a seek.
    void longRun(unsigned arg) {
        const std::size_t n = room(2048 * (1 + arg % 3) + arg * 37);
        switch ((arg / 3) % 3) {
            case 0:
                generate(n);
                break;
            case 1:
                apply(static_cast<std::uint8_t>(arg), n);
                break;
            default: {
                const auto target = static_cast<std::uint32_t>(position_ + n);
                reference_.seek(material_, target);
                for (auto& subject : subjects_) subject->seek(material_, target);
                position_ = target;
                steps_ += n;
                checkPositions();
                nextBytes(1);
                break;
            }
        }
    }

    // The accessors show the state after the last byte handed out on every path.
    void compareStates() const {
        for (const auto& subject : subjects_) {
            const KeystreamPath path = subject->keystreamPath();
            expect(subject->keyLength() == reference_.keyLength(), "keyLength", path);
            for (int r = 0; r < 8; ++r) {
                const morvel::ShiftRegister& expected = reference_.shiftRegister(r);
                const morvel::ShiftRegister& actual = subject->shiftRegister(r);
                expect(actual.length() == expected.length(), "register length", path, r);
                expect(actual.outputIndex() == expected.outputIndex(), "output index", path, r);
                for (int k = 0; k < 3; ++k) {
                    expect(actual.tapIndex(k) == expected.tapIndex(k), "tap index", path, r);
                }
                for (std::uint32_t k = 0; k < expected.length(); ++k) {
                    expect(actual.at(k) == expected.at(k), "register cell", path, r);
                }
            }
            for (int i = 0; i < 8; ++i) {
                expect(subject->selector().order(i) == reference_.selector().order(i),
                       "selector order", path, i);
            }
            for (int t = 0; t < 11; ++t) {
                expect(std::memcmp(subject->table(t).entries(), reference_.table(t).entries(),
                                   256) == 0,
                       "table", path, t);
            }
        }
    }

    MorvelCipher reference_;
    std::vector<std::unique_ptr<MorvelCipher>> subjects_;
    KeyMaterial material_{};
    std::vector<std::int16_t> seen_;  // keystream byte at each position, -1 where not seen
    std::uint32_t position_ = 0;
    std::uint64_t steps_ = 0;
};

}  // namespace

// Inputs long enough for a parameter set and some dozens of operations from
// the first run on: grown slowly from a few bytes, as libFuzzer would, they
// would spend a short run on parameter sets alone.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    morvel::fuzz::addDefaultFlags(argc, argv, {"-len_control=0", "-max_len=200"});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    InputReader in(data, size);
    const std::uint8_t flags = in.byte();
    const Dialect dialect = (flags & 0x01) ? Dialect::Tools : Dialect::Window;
    ParameterSet params = decodeParameters(in, dialect, flags);
    if ((flags & 0xE0) == 0xE0) breakLimits(in, params, dialect);

    Comparison comparison(dialect, params);
    if (flags & 0x20) comparison.checkUnkeyed();
    if (!comparison.checkLimits(params, dialect)) return 0;
    comparison.setKey(makeKeyMaterial(params.keyLength(), in.u16()));
    comparison.run(in);
    return 0;
}
