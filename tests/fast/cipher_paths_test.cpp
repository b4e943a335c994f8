// Every keystream path against the reference transcription, on hundreds of
// random parameter sets within the limits: key set-up with and without table
// manipulation (tables with equal parameters among them), every way of drawing
// bytes, seek forward and backward, changes of path between bytes, and the
// state the accessors show. Set the environment variable MORVEL_LONG_TESTS=1
// for the long run (a few MiB per parameter set).

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "keystream_checks.h"
#include "morvel_cipher.h"

namespace morvel {
namespace {

bool longRun() {
    const char* value = std::getenv("MORVEL_LONG_TESTS");
    return value != nullptr && *value != '\0' && *value != '0';
}

// The smallest taps of the loops over groups of bytes, and one more.
constexpr std::uint32_t groupTaps[] = {7, 8, 9, 10, 16, 17, 18, 32, 33, 34};

// Lengths from 1 to a few hundred; taps 0, 1, 2, the length, above the length,
// anywhere between, and equal taps. A third of the sets has all taps 3 or
// more, another third all taps at least one of groupTaps (some exactly that,
// some registers exactly that long): the shapes the generator runs fastest.
// Table parameters are often shared between tables, as in the built-in set,
// where all eleven are equal.
ParameterSet randomParameters(std::mt19937& rng, Dialect dialect) {
    ParameterSet p;
    const unsigned shape = rng() % 3;
    const std::uint32_t smallest = shape == 0   ? 0
                                   : shape == 1 ? 3
                                                : groupTaps[rng() % std::size(groupTaps)];
    const std::uint32_t beyond = dialect == Dialect::Tools ? 32767 : 0x7FFFFFFF;
    for (int r = 0; r < 8; ++r) {
        std::uint32_t length = (rng() % 5 == 0) ? 1 + rng() % 4 : 1 + rng() % 400;
        if (smallest > 0 && rng() % 4 == 0) length = smallest;
        length = std::max(length, smallest);
        p.lengths[r] = length;
        for (auto& tap : p.taps[r]) {
            switch (rng() % 7) {
                case 0:
                    tap = smallest > 0 ? smallest : 0;
                    break;
                case 1:
                    tap = smallest > 0 ? 0 : 1;
                    break;
                case 2:
                    tap = smallest > 0 ? length + 1 + rng() % beyond : 2;
                    break;
                case 3:
                    tap = length;
                    break;
                case 4:
                    tap = length + 1 + rng() % beyond;
                    break;
                default:
                    tap = smallest + rng() % (length - smallest + 1);
            }
        }
        if (rng() % 4 == 0) p.taps[r][1] = p.taps[r][0];
        if (rng() % 8 == 0) p.taps[r][2] = p.taps[r][0];
    }
    for (auto& table : p.tableParams) {
        for (auto& byte : table) byte = static_cast<std::uint8_t>(rng());
    }
    switch (rng() % 4) {
        case 0:  // all eleven alike
            p.tableParams.fill(p.tableParams[rng() % 2 == 0 ? 0 : 10]);
            break;
        case 1:  // a few take the bytes of another, manipulated or not
            for (int copies = 1 + rng() % 5; copies > 0; --copies) {
                p.tableParams[rng() % 11] = p.tableParams[rng() % 11];
            }
            break;
        default:
            break;
    }
    const std::int32_t switches[] = {1, 1, 0, 2, -1};
    p.tabManip = switches[rng() % 5];
    p.prerun = rng() % 3 == 0 ? 0 : rng() % 200;
    return p;
}

KeyMaterial randomKey(std::mt19937& rng, const ParameterSet& params) {
    KeyMaterial key{std::vector<std::uint8_t>(params.keyLength()), {}};
    for (auto& byte : key.key) byte = static_cast<std::uint8_t>(rng());
    for (auto& byte : key.keyBlock) byte = static_cast<std::uint8_t>(rng());
    return key;
}

// Draws n keystream bytes in one of four ways; applyKeystream() works on a
// pattern that is taken off again.
enum class Draw { NextByte, Generate, Apply, Seek };

std::vector<std::uint8_t> draw(MorvelCipher& cipher, Draw how, std::size_t n) {
    std::vector<std::uint8_t> out(n, 0xC3);
    switch (how) {
        case Draw::NextByte:
            for (auto& byte : out) byte = cipher.nextByte();
            break;
        case Draw::Apply:
            cipher.applyKeystream(out.data(), n);
            for (auto& byte : out) byte ^= 0xC3;
            break;
        default:
            cipher.generate(out.data(), n);
    }
    return out;
}

std::vector<std::uint8_t> draw(reference::Cipher& cipher, std::size_t n) {
    std::vector<std::uint8_t> out(n);
    for (auto& byte : out) byte = cipher.nextByte();
    return out;
}

struct Operation {
    Draw how;
    std::size_t bytes;
    std::uint32_t target;  // of a seek, before its bytes
};

Operation randomOperation(std::mt19937& rng, std::uint32_t position, std::size_t largest) {
    const Draw ways[] = {Draw::NextByte, Draw::Generate, Draw::Generate, Draw::Apply,
                         Draw::Apply,    Draw::Apply,    Draw::Seek,     Draw::Seek};
    const Draw how = ways[rng() % 8];
    const std::size_t bytes = how == Draw::NextByte ? 1 + rng() % 3 : rng() % (largest + 1);
    const std::uint32_t target =
        how == Draw::Seek ? static_cast<std::uint32_t>(rng() % (position + bytes + 1)) : 0;
    return {how, how == Draw::Seek ? 64 : bytes, target};
}

TEST(CipherPaths, EveryPathFollowsTheReference) {
    const int sets = longRun() ? 400 : 300;
    const std::size_t bytesPerSet = longRun() ? (3u << 20) : 8000;
    std::mt19937 rng(20261216);
    for (int set = 0; set < sets; ++set) {
        const Dialect dialect = set % 3 == 0 ? Dialect::Tools : Dialect::Window;
        const ParameterSet params =
            set % 50 == 0 ? defaultParameters() : randomParameters(rng, dialect);
        SCOPED_TRACE(testing::Message() << "parameter set " << set);
        ASSERT_NO_THROW(checkLimits(params, dialect));
        const KeyMaterial key = randomKey(rng, params);

        reference::Cipher expected = keyedReference(params, key);
        std::vector<std::unique_ptr<MorvelCipher>> ciphers;
        for (const KeystreamPath path : availablePaths()) {
            ciphers.push_back(std::make_unique<MorvelCipher>(dialect, params));
            ciphers.back()->setKeystreamPath(path);
            ciphers.back()->setKey(key);
            ASSERT_TRUE(sameState(*ciphers.back(), expected)) << keystreamPathName(path);
        }

        for (std::size_t produced = 0; produced < bytesPerSet;) {
            const Operation op = randomOperation(rng, expected.position, bytesPerSet / 4);
            if (op.how == Draw::Seek) expected.seek(key.key, key.keyBlock, op.target);
            const auto bytes = draw(expected, op.bytes);
            for (auto& cipher : ciphers) {
                if (op.how == Draw::Seek) cipher->seek(key, op.target);
                ASSERT_EQ(draw(*cipher, op.how, op.bytes), bytes)
                    << "the " << keystreamPathName(cipher->keystreamPath()) << " path, way "
                    << static_cast<int>(op.how) << ", up to position " << expected.position;
            }
            produced += op.bytes;
        }
        for (auto& cipher : ciphers) {
            ASSERT_TRUE(sameState(*cipher, expected)) << keystreamPathName(cipher->keystreamPath());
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
        KeyMaterial key{std::vector<std::uint8_t>(params.keyLength()), {}};
        for (std::size_t i = 0; i < key.key.size(); ++i)
            key.key[i] = static_cast<std::uint8_t>(i * 7);
        reference::Cipher expected = keyedReference(params, key);
        const auto bytes = draw(expected, 40000);
        for (const KeystreamPath path : availablePaths()) {
            MorvelCipher cipher(Dialect::Window, params);
            cipher.setKeystreamPath(path);
            cipher.setKey(key);
            ASSERT_EQ(draw(cipher, Draw::Generate, bytes.size()), bytes) << keystreamPathName(path);
            EXPECT_TRUE(sameState(cipher, expected)) << keystreamPathName(path);
        }
    }
}

// Each loop over groups of bytes at its smallest taps, with registers exactly
// that long, equal taps, taps 0 and above the length, and registers long enough
// that their histories move back to the buffer's front; every way of drawing.
TEST(CipherPaths, GroupLoopsAtTheirEdges) {
    struct Case {
        const char* shape;
        std::array<std::uint32_t, 8> lengths;
        std::array<std::array<std::uint32_t, 3>, 8> taps;
    };
    const Case cases[] = {
        {"taps 7 and more",
         {7, 7, 8, 9, 23, 29, 31, 37},
         {{{7, 7, 7},
           {0, 7, 7},
           {7, 8, 9},
           {9, 7, 8},
           {23, 16, 8},
           {29, 20, 10},
           {31, 22, 11},
           {40, 13, 7}}}},
        {"taps 8 and more",
         {8, 8, 9, 23, 29, 31, 8, 53},
         {{{8, 8, 8},
           {0, 8, 9},
           {9, 8, 8},
           {23, 16, 8},
           {29, 20, 10},
           {31, 8, 11},
           {8, 8, 0},
           {53, 36, 18}}}},
        {"taps 9 and more",
         {9, 9, 10, 16, 17, 40, 100, 9},
         {{{9, 9, 0},
           {0, 9, 100},
           {10, 9, 9},
           {16, 9, 12},
           {17, 9, 16},
           {40, 9, 9},
           {100, 50, 9},
           {9, 9, 9}}}},
        {"taps 17 and more",
         {17, 17, 18, 32, 33, 60, 5000, 4096},
         {{{17, 17, 17},
           {0, 17, 20},
           {18, 17, 17},
           {32, 17, 31},
           {33, 17, 32},
           {60, 30, 17},
           {5000, 2500, 17},
           {4096, 0, 17}}}},
        {"taps 33 and more",
         {33, 33, 34, 40, 4097, 6000, 8191, 33},
         {{{33, 33, 33},
           {0, 33, 0},
           {34, 33, 33},
           {40, 33, 100},
           {4097, 33, 2000},
           {6000, 3000, 33},
           {8191, 33, 33},
           {33, 0, 34}}}},
    };
    std::mt19937 rng(4242);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shape);
        ParameterSet params;
        params.lengths = c.lengths;
        params.taps = c.taps;
        for (auto& table : params.tableParams) {
            for (auto& byte : table) byte = static_cast<std::uint8_t>(rng());
        }
        params.tabManip = 1;
        params.prerun = 20;
        const KeyMaterial key = randomKey(rng, params);
        reference::Cipher expected = keyedReference(params, key);
        std::vector<std::unique_ptr<MorvelCipher>> ciphers;
        for (const KeystreamPath path : availablePaths()) {
            ciphers.push_back(std::make_unique<MorvelCipher>(Dialect::Window, params));
            ciphers.back()->setKeystreamPath(path);
            ciphers.back()->setKey(key);
        }
        for (std::size_t produced = 0; produced < 60000;) {
            const Operation op = randomOperation(rng, expected.position, 15000);
            if (op.how == Draw::Seek) expected.seek(key.key, key.keyBlock, op.target);
            const auto bytes = draw(expected, op.bytes);
            for (auto& cipher : ciphers) {
                if (op.how == Draw::Seek) cipher->seek(key, op.target);
                ASSERT_EQ(draw(*cipher, op.how, op.bytes), bytes)
                    << "the " << keystreamPathName(cipher->keystreamPath()) << " path, way "
                    << static_cast<int>(op.how) << ", up to position " << expected.position;
            }
            produced += op.bytes;
        }
        for (auto& cipher : ciphers) {
            EXPECT_TRUE(sameState(*cipher, expected)) << keystreamPathName(cipher->keystreamPath());
        }
    }
}

// Changing the path before key set-up, right after it and between any two bytes
// carries the state over; the accessors show it on every path.
TEST(CipherPaths, PathCanChangeBetweenBytes) {
    const std::vector<KeystreamPath> paths = availablePaths();
    std::mt19937 rng(99);
    for (int set = 0; set < 30; ++set) {
        SCOPED_TRACE(testing::Message() << "parameter set " << set);
        const ParameterSet params = randomParameters(rng, Dialect::Window);
        const KeyMaterial key = randomKey(rng, params);
        MorvelCipher switching(Dialect::Window, params);
        switching.setKeystreamPath(paths[rng() % paths.size()]);
        switching.setKey(key);
        reference::Cipher expected = keyedReference(params, key);
        for (int round = 0; round < 12; ++round) {
            const KeystreamPath path = paths[rng() % paths.size()];
            switching.setKeystreamPath(path);
            ASSERT_EQ(switching.keystreamPath(), path);
            if (round % 4 == 0) {
                ASSERT_TRUE(sameState(switching, expected));
            }
            const Operation op = randomOperation(rng, expected.position, 600);
            if (op.how == Draw::Seek) {
                expected.seek(key.key, key.keyBlock, op.target);
                switching.seek(key, op.target);
            }
            ASSERT_EQ(draw(switching, op.how, op.bytes), draw(expected, op.bytes))
                << "round " << round << " on the " << keystreamPathName(path) << " path";
        }
        EXPECT_TRUE(sameState(switching, expected));
    }
}

}  // namespace
}  // namespace morvel
