// The fast generator on its own against the reference transcription, from
// random states: registers of any length, taps 0, 1, 2, the length and beyond
// it, equal taps, tables that are not permutations, a selector away from its
// initial order.

#include "fast_keystream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "keystream_checks.h"

namespace morvel {
namespace {

std::vector<KeystreamPath> fastPaths() {
    std::vector<KeystreamPath> paths = availablePaths();
    std::erase(paths, KeystreamPath::Stepwise);
    return paths;
}

// A state held by the primitives, as the fast generator takes it over.
struct Primitives {
    ShiftRegister registers[8];
    SubstTable tables[11];
    BitSelector selector;
    RegisterTaps taps{};
};

// Taps 0, 1, 2, the length, above it, or anywhere between; with a smallest tap,
// only taps that act as that one or more.
std::uint32_t randomTap(std::mt19937& rng, std::uint32_t length, std::uint32_t smallest) {
    switch (rng() % 7) {
        case 0:
            return smallest > 0 ? smallest : 0;
        case 1:
            return smallest > 0 ? 0 : 1;
        case 2:
            return smallest > 0 ? length : 2;
        case 3:
            return length;
        case 4:
            return length + 1 + rng() % 1000;  // acts like the length
        default:
            return smallest + rng() % (length - smallest + 1);
    }
}

// Cells, taps and table parameters random, some tables rewritten so that they
// hold repeated values, the selector moved away from its start. A third of the
// states has all taps 3 or more, another third all taps at least the smallest
// of one of the loops over groups of bytes, some registers exactly that long:
// the shapes the generator runs fastest.
void randomState(std::mt19937& rng, Primitives& p) {
    const std::uint32_t groupTaps[] = {7, 8, 9, 16, 17, 32, 33};
    const unsigned shape = rng() % 3;
    const std::uint32_t smallest = shape == 0   ? 0
                                   : shape == 1 ? 3
                                                : groupTaps[rng() % std::size(groupTaps)];
    for (int r = 0; r < 8; ++r) {
        std::uint32_t length = (rng() % 4 == 0) ? 1 + rng() % 3 : 1 + rng() % 300;
        if (smallest > 0 && rng() % 4 == 0) length = smallest;
        length = std::max(length, smallest);
        auto& taps = p.taps[r];
        for (auto& tap : taps) tap = randomTap(rng, length, smallest);
        if (rng() % 4 == 0) taps[1] = taps[0];
        if (rng() % 8 == 0) taps[2] = taps[0];
        p.registers[r].create(length, taps[0], taps[1], taps[2]);
        for (std::uint32_t k = 0; k < length; ++k)
            p.registers[r].set(k, static_cast<std::uint8_t>(rng()));
    }
    for (int t = 0; t < 11; ++t) {
        auto b = [&rng] { return static_cast<std::uint8_t>(rng()); };
        p.tables[t].init(b(), b(), b(), b(), b(), b());
        if (t < 8 && rng() % 2 == 0) p.tables[t].manipulate(b(), b(), b(), b());
    }
    for (unsigned i = rng() % 5; i > 0; --i) p.selector.permute(static_cast<std::uint8_t>(rng()));
}

void copyTable(const SubstTable& table, reference::Table& into) {
    std::copy_n(table.entries(), 256, into.begin());
}

// The same state in the reference, copied field by field.
reference::Cipher referenceOf(const Primitives& p) {
    reference::Cipher r{reference::Parameters{}};
    for (int i = 0; i < 8; ++i) {
        const ShiftRegister& reg = p.registers[i];
        for (std::uint32_t k = 0; k < reg.length(); ++k) r.registers[i].cells.push_back(reg.at(k));
        r.registers[i].outputIndex = reg.outputIndex();
        for (int k = 0; k < 3; ++k) r.registers[i].tapIndex[k] = reg.tapIndex(k);
        r.order[i] = p.selector.order(i);
    }
    for (int t = 0; t < 11; ++t) copyTable(p.tables[t], r.tables[t]);
    return r;
}

// Every way of drawing bytes, in random runs; written back, the state is the
// reference's, and the generator goes on from it.
TEST(FastKeystream, GivesTheReferenceBytes) {
    for (const KeystreamPath path : fastPaths()) {
        std::mt19937 rng(12345);
        // One generator for all states: each load() takes over a whole new state.
        FastKeystream fast(path);
        for (int round = 0; round < 100; ++round) {
            SCOPED_TRACE(testing::Message() << keystreamPathName(path) << " state " << round);
            Primitives primitives;
            randomState(rng, primitives);
            reference::Cipher expected = referenceOf(primitives);
            fast.load(primitives.registers, primitives.taps, primitives.tables,
                      primitives.selector);

            std::vector<std::uint8_t> buffer;
            for (int run = 0; run < 12; ++run) {
                const std::size_t n = (run % 3 == 0) ? rng() % 4 : rng() % 3000;
                std::vector<std::uint8_t> bytes(n);
                for (auto& byte : bytes) byte = expected.step();
                buffer.assign(n, 0x5A);
                switch (rng() % 4) {
                    case 0:
                        for (auto& byte : buffer) byte = fast.next();
                        break;
                    case 1:
                        fast.generate(buffer.data(), n);
                        break;
                    case 2:
                        fast.apply(buffer.data(), n);
                        for (auto& byte : buffer) byte ^= 0x5A;
                        break;
                    default:
                        fast.discard(n);
                        buffer = bytes;
                }
                ASSERT_EQ(bytes, buffer) << "run " << run;
            }

            Primitives stored;
            for (int r = 0; r < 8; ++r) {
                const auto& taps = primitives.taps[r];
                stored.registers[r].create(primitives.registers[r].length(), taps[0], taps[1],
                                           taps[2]);
            }
            fast.store(stored.registers, primitives.taps, stored.selector);
            std::array<const ShiftRegister*, 8> registers;
            for (int r = 0; r < 8; ++r) registers[r] = &stored.registers[r];
            EXPECT_TRUE(sameRegistersAndOrder(registers, stored.selector, expected));
            for (int k = 0; k < 100; ++k) ASSERT_EQ(expected.step(), fast.next());
        }
    }
}

// Key set-up rewrites tables 0..7 and all cells between runs of steps.
TEST(FastKeystream, FollowsNewTablesAndNewCells) {
    for (const KeystreamPath path : fastPaths()) {
        SCOPED_TRACE(keystreamPathName(path));
        std::mt19937 rng(777);
        for (int round = 0; round < 40; ++round) {
            Primitives primitives;
            randomState(rng, primitives);
            reference::Cipher expected = referenceOf(primitives);
            FastKeystream fast(path);
            fast.load(primitives.registers, primitives.taps, primitives.tables,
                      primitives.selector);
            for (int t = 0; t < 8; ++t) {
                ASSERT_EQ(expected.step(), fast.next());
                primitives.tables[t].manipulate(static_cast<std::uint8_t>(rng()), 3, 7,
                                                static_cast<std::uint8_t>(rng()));
                copyTable(primitives.tables[t], expected.tables[t]);
                fast.reloadTable(t, primitives.tables[t]);
            }
            fast.discard(5000);
            for (int k = 0; k < 5000; ++k) expected.step();

            std::vector<std::uint8_t> cells;
            for (auto& reg : expected.registers) {
                for (auto& cell : reg.cells) {
                    cell = static_cast<std::uint8_t>(rng());
                    cells.push_back(cell);
                }
            }
            fast.reloadCells(cells.data());
            std::vector<std::uint8_t> bytes(700);
            for (auto& byte : bytes) byte = expected.step();
            std::vector<std::uint8_t> actual(bytes.size());
            fast.generate(actual.data(), actual.size());
            ASSERT_EQ(bytes, actual) << "round " << round;
        }
    }
}

TEST(FastKeystream, PathCanBeForcedByTheEnvironment) {
    struct Case {
        const char* value;
        KeystreamPath expected;
    };
    const KeystreamPath best = keystreamPathAvailable(KeystreamPath::Avx512) ? KeystreamPath::Avx512
                               : keystreamPathAvailable(KeystreamPath::Avx2)
                                   ? KeystreamPath::Avx2
                                   : KeystreamPath::Portable;
    // A path the processor lacks gives the fastest one.
    const auto where = [best](KeystreamPath path) {
        return keystreamPathAvailable(path) ? path : best;
    };
    const Case cases[] = {
        {"portable", KeystreamPath::Portable},
        {"stepwise", KeystreamPath::Stepwise},
        {"avx2", where(KeystreamPath::Avx2)},
        {"avx512", where(KeystreamPath::Avx512)},
        {"fastest please", best},
        {"", best},
    };
    const char* saved = std::getenv("MORVEL_KEYSTREAM_PATH");
    const std::string restore = saved ? saved : "";
    for (const Case& c : cases) {
        setenv("MORVEL_KEYSTREAM_PATH", c.value, 1);
        EXPECT_EQ(c.expected, defaultKeystreamPath()) << "'" << c.value << "'";
    }
    unsetenv("MORVEL_KEYSTREAM_PATH");
    EXPECT_EQ(best, defaultKeystreamPath());
    if (saved) setenv("MORVEL_KEYSTREAM_PATH", restore.c_str(), 1);
}

}  // namespace
}  // namespace morvel
