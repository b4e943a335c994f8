// The cipher on its fast paths against the same cipher driven step by step by
// its primitives, on random parameter sets within the limits: key set-up with
// and without table manipulation, every way of drawing bytes, seek forward and
// backward, and the state the primitives show afterwards. Set the environment
// variable MORVEL_LONG_TESTS=1 for the long run (a few MiB per parameter set).

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "morvel_cipher.h"

namespace morvel {
namespace {

bool longRun() {
    const char* value = std::getenv("MORVEL_LONG_TESTS");
    return value != nullptr && *value != '\0' && *value != '0';
}

// Lengths from 1 to a few hundred; taps 0, 1, 2, the length, above the length,
// anywhere between, and equal taps. Every other set has all taps 3 or more,
// the shape the generator runs fastest.
ParameterSet randomParameters(std::mt19937& rng, Dialect dialect) {
    ParameterSet p;
    const bool wideTaps = rng() % 2 == 0;
    for (int r = 0; r < 8; ++r) {
        std::uint32_t length = (rng() % 5 == 0) ? 1 + rng() % 4 : 1 + rng() % 400;
        if (wideTaps) length = std::max<std::uint32_t>(length, 3);
        p.lengths[r] = length;
        const std::uint32_t beyond = dialect == Dialect::Tools ? 32767 : 0x7FFFFFFF;
        for (auto& tap : p.taps[r]) {
            if (wideTaps) {
                tap = 3 + rng() % (length - 2);
                continue;
            }
            switch (rng() % 7) {
                case 0:
                    tap = 0;
                    break;
                case 1:
                    tap = 1;
                    break;
                case 2:
                    tap = 2;
                    break;
                case 3:
                    tap = length;
                    break;
                case 4:
                    tap = length + 1 + rng() % beyond;
                    break;
                default:
                    tap = rng() % (length + 1);
            }
        }
        if (rng() % 4 == 0) p.taps[r][1] = p.taps[r][0];
        if (rng() % 8 == 0) p.taps[r][2] = p.taps[r][0];
    }
    for (auto& table : p.tableParams) {
        for (auto& byte : table) byte = static_cast<std::uint8_t>(rng());
    }
    const std::int32_t switches[] = {1, 1, 0, 2, -1};
    p.tabManip = switches[rng() % 5];
    p.prerun = rng() % 3 == 0 ? 0 : rng() % 200;
    return p;
}

std::vector<KeystreamPath> fastPaths() {
    std::vector<KeystreamPath> paths;
    for (KeystreamPath path : {KeystreamPath::Portable, KeystreamPath::Avx2}) {
        if (keystreamPathAvailable(path)) paths.push_back(path);
    }
    return paths;
}

void expectSameState(const MorvelCipher& expected, const MorvelCipher& actual) {
    ASSERT_EQ(expected.position(), actual.position());
    for (int r = 0; r < 8; ++r) {
        const ShiftRegister& e = expected.shiftRegister(r);
        const ShiftRegister& a = actual.shiftRegister(r);
        ASSERT_EQ(e.outputIndex(), a.outputIndex()) << "register " << r;
        for (int k = 0; k < 3; ++k) ASSERT_EQ(e.tapIndex(k), a.tapIndex(k)) << "register " << r;
        for (std::uint32_t k = 0; k < e.length(); ++k) {
            ASSERT_EQ(e.at(k), a.at(k)) << "register " << r << " cell " << k;
        }
    }
    for (int t = 0; t < 11; ++t) {
        for (int k = 0; k < 256; ++k) ASSERT_EQ(expected.table(t).at(k), actual.table(t).at(k));
    }
    for (int i = 0; i < 8; ++i) ASSERT_EQ(expected.selector().order(i), actual.selector().order(i));
}

TEST(CipherPaths, FastPathsGiveTheStepwiseKeystream) {
    const int sets = longRun() ? 400 : 300;
    const std::size_t bytesPerSet = longRun() ? (3u << 20) : 8000;
    std::mt19937 rng(20261216);
    for (int set = 0; set < sets; ++set) {
        const Dialect dialect = set % 3 == 0 ? Dialect::Tools : Dialect::Window;
        const ParameterSet params = randomParameters(rng, dialect);
        SCOPED_TRACE(testing::Message() << "parameter set " << set);

        std::vector<std::unique_ptr<MorvelCipher>> ciphers;
        ciphers.push_back(std::make_unique<MorvelCipher>(dialect, params));
        ciphers.back()->setKeystreamPath(KeystreamPath::Stepwise);
        for (KeystreamPath path : fastPaths()) {
            ciphers.push_back(std::make_unique<MorvelCipher>(dialect, params));
            ciphers.back()->setKeystreamPath(path);
        }
        MorvelCipher& reference = *ciphers[0];
        ASSERT_NO_THROW(reference.checkLimits());

        KeyMaterial key{std::vector<std::uint8_t>(reference.keyLength()), {}};
        for (auto& byte : key.key) byte = static_cast<std::uint8_t>(rng());
        for (auto& byte : key.keyBlock) byte = static_cast<std::uint8_t>(rng());
        for (auto& cipher : ciphers) cipher->setKey(key);
        for (std::size_t c = 1; c < ciphers.size(); ++c) {
            SCOPED_TRACE(keystreamPathName(ciphers[c]->keystreamPath()));
            expectSameState(reference, *ciphers[c]);
        }

        std::size_t produced = 0;
        std::vector<std::uint8_t> expected;
        std::vector<std::uint8_t> actual;
        while (produced < bytesPerSet) {
            const unsigned operation = rng() % 8;
            const std::size_t n = operation == 0 ? 1 + rng() % 3 : rng() % (bytesPerSet / 4 + 1);
            const std::uint32_t target =
                operation >= 6 ? static_cast<std::uint32_t>(rng() % (reference.position() + n + 1))
                               : 0;
            for (std::size_t c = 0; c < ciphers.size(); ++c) {
                MorvelCipher& cipher = *ciphers[c];
                std::vector<std::uint8_t>& out = c == 0 ? expected : actual;
                out.assign(n, 0xC3);
                switch (operation) {
                    case 0:
                        for (auto& byte : out) byte = cipher.nextByte();
                        break;
                    case 1:
                    case 2:
                        cipher.generate(out.data(), n);
                        break;
                    case 3:
                    case 4:
                    case 5:
                        cipher.applyKeystream(out.data(), n);
                        for (auto& byte : out) byte ^= 0xC3;
                        break;
                    default:
                        // Forward or backward at a random point, then a few bytes.
                        cipher.seek(key, target);
                        out.resize(64);
                        cipher.generate(out.data(), out.size());
                }
                if (c > 0) {
                    ASSERT_EQ(expected, actual)
                        << keystreamPathName(cipher.keystreamPath()) << " operation " << operation
                        << " at position " << reference.position();
                }
            }
            produced += n;
        }
        if (set % 16 == 0) {
            for (std::size_t c = 1; c < ciphers.size(); ++c)
                expectSameState(reference, *ciphers[c]);
        }
    }
}

// Registers longer than the generator's usual history window, next to very short
// ones, over enough bytes that every history is moved back to its buffer's front
// several times.
TEST(CipherPaths, RegistersLongerThanTheHistoryWindow) {
    struct Case {
        std::array<std::uint32_t, 8> lengths;
        std::array<std::array<std::uint32_t, 3>, 8> taps;
    };
    const Case cases[] = {
        {{5003, 1, 2, 4099, 3, 7001, 5, 9},
         {{{5003, 2501, 3},
           {1, 1, 0},
           {2, 1, 2},
           {4099, 4099, 17},
           {3, 2, 1},
           {1, 2, 7001},
           {0, 5, 4},
           {8, 8, 8}}}},
        {{4096, 4097, 8191, 3, 4, 5, 6, 12000},
         {{{4096, 2048, 3},
           {4097, 3, 4},
           {8191, 4000, 5},
           {3, 3, 3},
           {4, 3, 4},
           {5, 4, 3},
           {6, 5, 4},
           {12000, 6000, 9}}}},
    };
    for (const Case& c : cases) {
        ParameterSet params;
        params.lengths = c.lengths;
        params.taps = c.taps;
        params.tabManip = 1;
        params.prerun = 10;
        MorvelCipher reference(Dialect::Window, params);
        reference.setKeystreamPath(KeystreamPath::Stepwise);
        KeyMaterial key{std::vector<std::uint8_t>(reference.keyLength()), {}};
        for (std::size_t i = 0; i < key.key.size(); ++i)
            key.key[i] = static_cast<std::uint8_t>(i * 7);
        reference.setKey(key);
        std::vector<std::uint8_t> expected(40000);
        reference.generate(expected.data(), expected.size());
        for (KeystreamPath path : fastPaths()) {
            MorvelCipher cipher(Dialect::Window, params);
            cipher.setKeystreamPath(path);
            cipher.setKey(key);
            std::vector<std::uint8_t> actual(expected.size());
            cipher.generate(actual.data(), actual.size());
            ASSERT_EQ(expected, actual) << keystreamPathName(path);
            expectSameState(reference, cipher);
        }
    }
}

// Switching paths between bytes carries the state over in both directions.
TEST(CipherPaths, PathCanChangeBetweenBytes) {
    std::mt19937 rng(99);
    for (int set = 0; set < 20; ++set) {
        const ParameterSet params = randomParameters(rng, Dialect::Window);
        MorvelCipher reference(Dialect::Window, params);
        reference.setKeystreamPath(KeystreamPath::Stepwise);
        MorvelCipher switching(Dialect::Window, params);
        KeyMaterial key{std::vector<std::uint8_t>(reference.keyLength(), 0x11), {}};
        reference.setKey(key);
        switching.setKey(key);
        const KeystreamPath order[] = {KeystreamPath::Stepwise, KeystreamPath::Portable,
                                       KeystreamPath::Avx2, KeystreamPath::Portable,
                                       KeystreamPath::Stepwise};
        for (KeystreamPath path : order) {
            if (!keystreamPathAvailable(path)) continue;
            switching.setKeystreamPath(path);
            for (int k = 0; k < 500; ++k) ASSERT_EQ(reference.nextByte(), switching.nextByte());
        }
        expectSameState(reference, switching);
    }
}

}  // namespace
}  // namespace morvel
