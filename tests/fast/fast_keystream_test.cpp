// The fast generator against the primitives driven step by step, on random
// states: registers of any length, taps 0, 1, 2, the length and beyond it,
// equal taps, tables that are not permutations.

#include "fast_keystream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

namespace morvel {
namespace {

std::vector<KeystreamPath> fastPaths() {
    std::vector<KeystreamPath> paths;
    for (KeystreamPath path : {KeystreamPath::Portable, KeystreamPath::Avx2}) {
        if (keystreamPathAvailable(path)) paths.push_back(path);
    }
    return paths;
}

// The primitives, driven one step at a time as the cipher defines a step.
struct Primitives {
    ShiftRegister registers[8];
    SubstTable tables[11];
    BitSelector selector;
    RegisterTaps taps{};

    std::uint8_t step() {
        std::uint8_t outputs[8];
        for (int i = 0; i < 8; ++i) outputs[i] = registers[i].output();
        const std::uint8_t selected = selector.select(outputs);
        const std::uint8_t control = tables[9].at(selected);
        const std::uint8_t key = tables[8].at(selected);
        const std::uint8_t mask = tables[10].at(control);
        selector.permute(control);
        for (int i = 0; i < 8; ++i) {
            const std::uint8_t u = tables[i].at(outputs[(i + 7) % 8]);
            registers[i].clock(static_cast<std::uint8_t>(u ^ outputs[i]), 1);
            if (mask & (1u << i)) {
                registers[i].clock(static_cast<std::uint8_t>(u ^ registers[i].output()), 1);
            }
        }
        return key;
    }
};

std::uint32_t randomTap(std::mt19937& rng, std::uint32_t length) {
    switch (rng() % 7) {
        case 0:
            return 0;
        case 1:
            return 1;
        case 2:
            return 2;
        case 3:
            return length;
        case 4:
            return length + 1 + rng() % 1000;  // acts like the length
        default:
            return rng() % (length + 1);
    }
}

// A random state: cells, taps and table parameters random, some tables rewritten
// so that they hold repeated values, the selector moved away from its start.
// Every other state has all taps 3 or more, the shape the generator runs fastest.
void randomState(std::mt19937& rng, Primitives& p) {
    const bool wideTaps = rng() % 2 == 0;
    for (int r = 0; r < 8; ++r) {
        std::uint32_t length = (rng() % 4 == 0) ? 1 + rng() % 3 : 1 + rng() % 300;
        if (wideTaps) length = std::max<std::uint32_t>(length, 3);
        auto& taps = p.taps[r];
        for (auto& tap : taps) tap = wideTaps ? 3 + rng() % (length - 2) : randomTap(rng, length);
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

void expectSameState(const Primitives& expected, const Primitives& actual) {
    for (int r = 0; r < 8; ++r) {
        const ShiftRegister& e = expected.registers[r];
        const ShiftRegister& a = actual.registers[r];
        ASSERT_EQ(e.outputIndex(), a.outputIndex()) << "register " << r;
        for (int k = 0; k < 3; ++k) ASSERT_EQ(e.tapIndex(k), a.tapIndex(k)) << "register " << r;
        for (std::uint32_t k = 0; k < e.length(); ++k) {
            ASSERT_EQ(e.at(k), a.at(k)) << "register " << r << " cell " << k;
        }
    }
    for (int i = 0; i < 8; ++i) ASSERT_EQ(expected.selector.order(i), actual.selector.order(i));
}

// Every way of drawing bytes, in random runs, against the same number of steps.
TEST(FastKeystream, GivesTheBytesOfTheStepwisePrimitives) {
    for (KeystreamPath path : fastPaths()) {
        std::mt19937 rng(12345);
        for (int round = 0; round < 100; ++round) {
            SCOPED_TRACE(testing::Message() << keystreamPathName(path) << " state " << round);
            Primitives reference;
            randomState(rng, reference);
            FastKeystream fast(path);
            fast.load(reference.registers, reference.taps, reference.tables, reference.selector);

            std::vector<std::uint8_t> buffer;
            for (int run = 0; run < 12; ++run) {
                const std::size_t n = (run % 3 == 0) ? rng() % 4 : rng() % 3000;
                std::vector<std::uint8_t> expected(n);
                for (auto& byte : expected) byte = reference.step();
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
                        buffer = expected;
                }
                ASSERT_EQ(expected, buffer) << "run " << run;
            }

            // Written back, the state is the primitives' own, and they go on from it.
            Primitives stored;
            stored.taps = reference.taps;
            for (int r = 0; r < 8; ++r) {
                const auto& taps = reference.taps[r];
                stored.registers[r].create(reference.registers[r].length(), taps[0], taps[1],
                                           taps[2]);
            }
            fast.store(stored.registers, stored.taps, stored.selector);
            expectSameState(reference, stored);
            for (int t = 0; t < 11; ++t) stored.tables[t].init(0, 0, 0, 0, 0, 0);
            for (int k = 0; k < 100; ++k) ASSERT_EQ(reference.step(), fast.next());
        }
    }
}

// Key set-up changes tables 0..7 and all cells between runs of steps.
TEST(FastKeystream, FollowsNewTablesAndNewCells) {
    for (KeystreamPath path : fastPaths()) {
        SCOPED_TRACE(keystreamPathName(path));
        std::mt19937 rng(777);
        for (int round = 0; round < 40; ++round) {
            Primitives reference;
            randomState(rng, reference);
            FastKeystream fast(path);
            fast.load(reference.registers, reference.taps, reference.tables, reference.selector);
            for (int t = 0; t < 8; ++t) {
                ASSERT_EQ(reference.step(), fast.next());
                reference.tables[t].manipulate(static_cast<std::uint8_t>(rng()), 3, 7,
                                               static_cast<std::uint8_t>(rng()));
                fast.reloadTable(t, reference.tables[t]);
            }
            fast.discard(5000);
            for (int k = 0; k < 5000; ++k) reference.step();

            std::vector<std::uint8_t> cells;
            for (auto& reg : reference.registers) {
                for (std::uint32_t k = 0; k < reg.length(); ++k) {
                    cells.push_back(static_cast<std::uint8_t>(rng()));
                    reg.set(k, cells.back());
                }
            }
            fast.reloadCells(cells.data());
            std::vector<std::uint8_t> expected(700);
            for (auto& byte : expected) byte = reference.step();
            std::vector<std::uint8_t> actual(700);
            fast.generate(actual.data(), actual.size());
            ASSERT_EQ(expected, actual) << "round " << round;
        }
    }
}

TEST(FastKeystream, PathCanBeForcedByTheEnvironment) {
    struct Case {
        const char* value;
        KeystreamPath expected;
    };
    const KeystreamPath best =
        keystreamPathAvailable(KeystreamPath::Avx2) ? KeystreamPath::Avx2 : KeystreamPath::Portable;
    const Case cases[] = {
        {"portable", KeystreamPath::Portable},
        {"stepwise", KeystreamPath::Stepwise},
        {"avx2", best},  // only where the processor has it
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
