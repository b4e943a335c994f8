// The cipher's building blocks: shift register, substitution table, bit
// selector and the two constants behind them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "morvel_cipher.h"
#include "reference_cipher.h"

namespace morvel {
namespace {

// Returns true only when each of the n values is below n and none repeats, so every value 0..n-1
// appears exactly once; the range test comes first so seen is never indexed out of bounds, e.g.
// {1, 0, 1} fails on its third value because 1 was already seen.
bool isPermutation(const std::uint8_t* values, int n) {
    std::vector<bool> seen(n, false);
    for (int i = 0; i < n; ++i) {
        if (values[i] >= n || seen[values[i]]) return false;
        seen[values[i]] = true;
    }
    return true;
}

// ---- constants ---------------------------------------------------------------

// The reference computes the table by its generating rule.
TEST(Constants, PermutationTableFollowsItsGeneratingRule) {
    // The engine's table must equal the one the reference derives, and must also be a permutation
    // of 0..255.
    EXPECT_EQ(permutationTable, reference::permutation());
    EXPECT_TRUE(isPermutation(permutationTable.data(), 256));
}

TEST(Constants, InitialOrderIsTheFixedStep) {
    // Each entry is the previous one plus 5 modulo 8, starting at 3.
    const std::array<std::uint8_t, 8> expected = {3, 0, 5, 2, 7, 4, 1, 6};
    EXPECT_EQ(initialOrder(), expected);
}

// ---- ShiftRegister -----------------------------------------------------------

std::vector<std::uint8_t> cells(const ShiftRegister& r) {
    std::vector<std::uint8_t> out(r.length());
    for (std::uint32_t i = 0; i < r.length(); ++i) out[i] = r.at(i);
    return out;
}

// Cell i gets seed + 37 * i truncated to a byte (seed 1 gives 1, 38, 75, ...), so neighbouring
// cells differ and a wrong cell shows up in comparisons.
void load(ShiftRegister& r, std::uint8_t seed) {
    for (std::uint32_t i = 0; i < r.length(); ++i) {
        r.set(i, static_cast<std::uint8_t>(seed + i * 37));
    }
}

TEST(ShiftRegister, CreateSetsIndicesWithWrapAround) {
    ShiftRegister r;
    // The expected indices show that create stores length minus each tap without reducing it (10 -
    // 0 = 10, 10 - 3 = 7); only clocking brings tap indices into range, as the next test checks.
    r.create(10, 0, 3, 0xFFFFFFFFu);
    EXPECT_EQ(r.length(), 10u);
    EXPECT_EQ(r.outputIndex(), 9);
    EXPECT_EQ(r.tapIndex(0), 10);
    EXPECT_EQ(r.tapIndex(1), 7);
    EXPECT_EQ(r.tapIndex(2), 11);  // 10 - (2^32 - 1) wraps to 11
    // A tap of 20 on length 10 leaves a negative index of -10 until the first step.
    r.reset(10, 10, 20, 1);
    EXPECT_EQ(r.outputIndex(), 9);
    EXPECT_EQ(r.tapIndex(0), 0);
    EXPECT_EQ(r.tapIndex(1), -10);
    EXPECT_EQ(r.tapIndex(2), 9);
}

// A tap value t in 0..length keeps tapIndex = outputIndex + 1 - t (mod length)
// after every step, and values above the length act like the length.
TEST(ShiftRegister, TapIndicesFollowTheOutputIndex) {
    struct Case {
        std::uint32_t length, tap0, tap1, tap2;
    };
    // The cases cover length 1, taps equal to the length, taps above it, the largest length used
    // here, and a tap of 9 + 0x7FFFFFFF that still fits in 32 bits.
    const Case cases[] = {{1, 0, 1, 1},
                          {3, 1, 2, 3},
                          {7, 0, 7, 4},
                          {5, 6, 1000, 2},
                          {32768, 0, 1, 32768},
                          {32768, 65535, 2, 16384},
                          {9, 9 + 0x7FFFFFFFu, 0, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        ShiftRegister r;
        r.create(c.length, c.tap0, c.tap1, c.tap2);
        load(r, 1);
        const std::uint32_t taps[3] = {c.tap0, c.tap1, c.tap2};
        // Twelve steps take every register but the 32768-cell ones past the wrap of the output
        // index from 0 back to length - 1.
        for (int step = 0; step < 12; ++step) {
            r.clock(static_cast<std::uint8_t>(step), 1);
            ASSERT_GE(r.outputIndex(), 0);
            ASSERT_LT(static_cast<std::uint32_t>(r.outputIndex()), c.length);
            for (int k = 0; k < 3; ++k) {
                // Taps above the length are clamped to it; tap 0 gives (out + 1) mod length, the
                // same cell as a tap equal to the length.
                const std::uint64_t t = std::min<std::uint64_t>(taps[k], c.length);
                // Adding the length before subtracting t keeps the unsigned sum non-negative,
                // since t never exceeds it; e.g. length 7, tap 7, output 5 gives (5 + 1 + 7 - 7) %
                // 7 = 6.
                const std::uint64_t expected = (r.outputIndex() + 1 + c.length - t) % c.length;
                ASSERT_EQ(static_cast<std::uint64_t>(r.tapIndex(k)), expected);
            }
        }
    }
}

TEST(ShiftRegister, TapZeroLengthAndAboveGiveTheSameContents) {
    const std::uint32_t length = 6;
    // Tap 0, the length and every value above it must all behave alike; 6 + 0x7FFFFFFF still fits
    // in 32 bits.
    const std::uint32_t sameAsLength[] = {0, 6, 7, 6 + 32767, 6 + 0x7FFFFFFFu};
    std::vector<std::vector<std::uint8_t>> reference;
    for (const std::uint32_t tap : sameAsLength) {
        SCOPED_TRACE(tap);
        ShiftRegister r;
        r.create(length, tap, 2, 3);
        load(r, 9);
        std::vector<std::vector<std::uint8_t>> history;
        for (int step = 0; step < 20; ++step) {
            // Varying the input byte each step makes any difference in which cell a tap writes
            // show in the history.
            r.clock(static_cast<std::uint8_t>(step * 13 + 1), 1);
            history.push_back(cells(r));
        }
        // The first tap's history becomes the reference that every later tap must reproduce.
        if (reference.empty()) reference = history;
        EXPECT_EQ(history, reference);
    }
}

TEST(ShiftRegister, LengthOneTakesTheInputOncePerStep) {
    ShiftRegister r;
    // With one cell, every tap index and the output index are 0.
    r.create(1, 0, 1, 5);
    r.set(0, 0x0F);
    r.clock(0xF0, 1);
    EXPECT_EQ(r.outputIndex(), 0);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(r.tapIndex(k), 0);
    // 0x0F ^ 0xF0 = 0xFF shows the input is XORed in once, although all three taps name cell 0;
    // the next step gives 0xFF ^ 0x01 = 0xFE.
    EXPECT_EQ(r.output(), 0xFF);
    r.clock(0x01, 1);
    EXPECT_EQ(r.output(), 0xFE);
}

// Which cells one step changes: equal taps cancel, three equal taps act once,
// and the output cell is touched only when a tap names it.
TEST(ShiftRegister, OneStepChangesExactlyTheTapCells) {
    struct Case {
        std::uint32_t tap0, tap1, tap2;
        std::vector<std::uint32_t> changed;  // cells after the first step
    };
    // Length 8: the first step moves the output index to 6; tap t names cell 7 - t.
    const Case cases[] = {
        {2, 3, 4, {5, 4, 3}}, {2, 2, 4, {3}},  // two equal taps cancel
        {0, 8, 5, {2}},                        // 0 and the length name the same cell
        {3, 3, 3, {4}},                        // three equal taps: once
        {1, 5, 6, {6, 2, 1}},                  // tap 1 names the new output cell
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tap0 << " " << c.tap1 << " " << c.tap2);
        ShiftRegister r;
        r.create(8, c.tap0, c.tap1, c.tap2);
        load(r, 3);
        // The snapshot is taken before the step, and the listed cells are XORed with the same
        // input the step uses.
        auto expected = cells(r);
        for (const std::uint32_t cell : c.changed) expected[cell] ^= 0x5A;
        r.clock(0x5A, 1);
        EXPECT_EQ(r.outputIndex(), 6);
        EXPECT_EQ(cells(r), expected);
    }
}

TEST(ShiftRegister, OutputAfterAStepWithTapOneShowsTheInput) {
    ShiftRegister r;
    r.create(5, 1, 2, 3);
    load(r, 40);
    for (int step = 0; step < 10; ++step) {
        const std::uint8_t input = static_cast<std::uint8_t>(step * 29 + 7);
        // The cell that becomes the output after the step: one below the current output index,
        // wrapping from 0 to 4.
        const std::int32_t next = r.outputIndex() == 0 ? 4 : r.outputIndex() - 1;
        const std::uint8_t before = r.at(static_cast<std::uint32_t>(next));
        r.clock(input, 1);
        // The new output is the old cell XOR the input, so the tap-1 write lands on the new output
        // cell before output() reads it.
        EXPECT_EQ(r.output(), static_cast<std::uint8_t>(before ^ input));
    }
}

TEST(ShiftRegister, ClockCountIsRepeatedSingleSteps) {
    ShiftRegister many, single;
    many.create(11, 0, 4, 9);
    single.create(11, 0, 4, 9);
    load(many, 2);
    load(single, 2);
    // A count of 0 must leave cells and output index unchanged.
    many.clock(0x33, 0);
    EXPECT_EQ(cells(many), cells(single));
    EXPECT_EQ(many.outputIndex(), single.outputIndex());
    // Seventeen steps on eleven cells cross the wrap of the output index, so the tap indices are
    // compared too.
    many.clock(0x33, 17);
    for (int i = 0; i < 17; ++i) single.clock(0x33, 1);
    EXPECT_EQ(cells(many), cells(single));
    EXPECT_EQ(many.outputIndex(), single.outputIndex());
    for (int k = 0; k < 3; ++k) EXPECT_EQ(many.tapIndex(k), single.tapIndex(k));
}

// ---- SubstTable --------------------------------------------------------------

std::vector<std::uint8_t> entries(const SubstTable& t) {
    return std::vector<std::uint8_t>(t.entries(), t.entries() + 256);
}

TEST(SubstTable, InitWithZeroBytesPlacesAndExchangesInOrder) {
    // Expected table: entry i starts as 255 - permutationTable[i], then positions i and
    // permutationTable[i] are exchanged for i rising from 0; the order of exchanges matters
    // because later swaps move values that earlier ones placed.
    std::vector<std::uint8_t> expected(256);
    for (int i = 0; i < 256; ++i)
        expected[i] = static_cast<std::uint8_t>(255 - permutationTable[i]);
    for (int i = 0; i < 256; ++i) std::swap(expected[i], expected[permutationTable[i]]);
    SubstTable t;
    t.init(0, 0, 0, 0, 0, 0);
    EXPECT_EQ(entries(t), expected);
}

TEST(SubstTable, InitMakesEvenStepsOddAndAlwaysAPermutation) {
    struct Case {
        std::array<std::uint8_t, 6> even, odd;
    };
    // Between the two arrays only the second, fourth and sixth bytes differ, and only in their
    // lowest bit (0 to 1, 254 to 255), so init must ignore that bit.
    const Case cases[] = {
        {{0, 0, 0, 0, 0, 0}, {0, 1, 0, 1, 0, 1}},
        {{7, 2, 9, 4, 200, 254}, {7, 3, 9, 5, 200, 255}},
        {{255, 128, 1, 16, 3, 100}, {255, 129, 1, 17, 3, 101}},
    };
    for (const Case& c : cases) {
        SubstTable a, b;
        a.init(c.even[0], c.even[1], c.even[2], c.even[3], c.even[4], c.even[5]);
        // b is manipulated first so that the equality also proves init overwrites the whole
        // earlier table.
        b.manipulate(1, 2, 3, 4);  // whatever the table held leaves no trace
        b.init(c.odd[0], c.odd[1], c.odd[2], c.odd[3], c.odd[4], c.odd[5]);
        EXPECT_EQ(entries(a), entries(b));
        EXPECT_TRUE(isPermutation(a.entries(), 256));
    }
}

TEST(SubstTable, ManipulateWritesTableValuesAndLosesOldOnes) {
    struct Case {
        std::uint8_t target, targetStep, source, sourceStep;
    };
    // The cases include all-zero and all-255 arguments for the indices and steps.
    const Case cases[] = {{0, 0, 0, 0}, {17, 4, 200, 9}, {255, 255, 255, 255}};
    for (const Case& c : cases) {
        SubstTable t;
        t.init(5, 6, 7, 8, 9, 10);
        reference::Table model;
        std::copy_n(t.entries(), 256, model.begin());
        reference::manipulate(model, c.target, c.targetStep, c.source, c.sourceStep);
        t.manipulate(c.target, c.targetStep, c.source, c.sourceStep);
        EXPECT_EQ(entries(t), std::vector<std::uint8_t>(model.begin(), model.end()));
        // at(i) must agree with the raw entries for every index.
        for (int i = 0; i < 256; ++i) EXPECT_EQ(t.at(static_cast<std::uint8_t>(i)), model[i]);
    }
    SubstTable t;
    t.init(0, 0, 0, 0, 0, 0);
    t.manipulate(17, 4, 200, 9);
    // manipulate writes values taken from the table over entries rather than exchanging them, so a
    // permutation does not survive it.
    EXPECT_FALSE(isPermutation(t.entries(), 256)) << "values repeat after a manipulation";
}

// Key set-up copies a table rather than initialising another with the same
// bytes; the copy must then go its own way.
TEST(SubstTable, AssignGivesACopyThatChangesOnItsOwn) {
    SubstTable original, copy;
    original.init(9, 8, 7, 6, 5, 4);
    copy.init(0, 0, 0, 0, 0, 0);
    copy.assign(original);
    EXPECT_EQ(entries(copy), entries(original));
    copy.manipulate(1, 2, 3, 4);
    // The original must still match a fresh initialisation from its own bytes after the copy was
    // changed.
    const reference::Table initial = reference::initTable({9, 8, 7, 6, 5, 4});
    EXPECT_EQ(entries(original), std::vector<std::uint8_t>(initial.begin(), initial.end()));
    EXPECT_NE(entries(copy), entries(original));
}

// ---- BitSelector -------------------------------------------------------------

std::array<std::uint8_t, 8> orderOf(const BitSelector& s) {
    std::array<std::uint8_t, 8> o{};
    for (int i = 0; i < 8; ++i) o[i] = s.order(i);
    return o;
}

TEST(BitSelector, SelectTakesBitOrderIOfOutputI) {
    BitSelector s;
    const std::uint8_t ones[8] = {255, 255, 255, 255, 255, 255, 255, 255};
    const std::uint8_t zeros[8] = {};
    // With all outputs 0xFF or all 0x00, the result is the same whatever the order.
    EXPECT_EQ(s.select(ones), 255);
    EXPECT_EQ(s.select(zeros), 0);
    s.permute(0x9D);
    for (int i = 0; i < 8; ++i) {
        std::uint8_t outputs[8] = {};
        outputs[i] = 0xB7;
        // Only output i is non-zero, so just bit order(i) of 0xB7 may survive; e.g. if order(i) is
        // 3 the result is 0, since bit 3 of 0xB7 is clear.
        EXPECT_EQ(s.select(outputs), 0xB7 & (1u << s.order(i)));
    }
}

TEST(BitSelector, PermuteExchangesInSequence) {
    struct Case {
        std::uint8_t control;
        std::array<int, 8> from;  // new order[i] = old order[from[i]]
    };
    // Control 0 leaves the order alone, 128 exchanges positions 0 and 7, 3 rotates the first
    // three, 255 rotates positions 1..7, and 0x41 exchanges positions 0 with 1 and 6 with 7.
    const Case cases[] = {
        {0, {0, 1, 2, 3, 4, 5, 6, 7}},    {128, {7, 1, 2, 3, 4, 5, 6, 0}},
        {3, {1, 2, 0, 3, 4, 5, 6, 7}},    {255, {0, 2, 3, 4, 5, 6, 7, 1}},
        {0x41, {1, 0, 2, 3, 4, 5, 7, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.control));
        BitSelector s;
        const auto before = orderOf(s);
        s.permute(c.control);
        const auto after = orderOf(s);
        // The comparison is against a snapshot, so it checks the rearrangement of positions, not
        // particular bit numbers.
        for (int i = 0; i < 8; ++i) EXPECT_EQ(after[i], before[c.from[i]]);
    }
}

TEST(BitSelector, ResetRestoresInitialOrder) {
    BitSelector s;
    EXPECT_EQ(orderOf(s), initialOrder());
    for (int i = 0; i < 100; ++i) {
        // Every one of the 100 permutations, with controls spread over the byte range, must keep
        // the order a permutation of 0..7.
        s.permute(static_cast<std::uint8_t>(i * 73 + 5));
        auto o = orderOf(s);
        ASSERT_TRUE(isPermutation(o.data(), 8));
    }
    // The control sequence is fixed, so the final order is deterministic and is known to differ
    // from the initial one before reset.
    EXPECT_NE(orderOf(s), initialOrder());
    s.reset();
    EXPECT_EQ(orderOf(s), initialOrder());
}

}  // namespace
}  // namespace morvel
