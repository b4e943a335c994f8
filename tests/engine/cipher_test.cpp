// The cipher state on every keystream path against the reference: seek, re-key,
// what the key material reaches, and the parameter sets it refuses.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "keystream_checks.h"
#include "morvel_cipher.h"

namespace morvel {
namespace {

// Register lengths 3 to 23 sum to a key length of 98; only the first eight table parameter sets
// are written.
ParameterSet smallSet(std::int32_t tabManip = 1, std::uint32_t prerun = 7) {
    ParameterSet p;
    p.lengths = {3, 5, 7, 11, 13, 17, 19, 23};
    for (std::uint32_t r = 0; r < 8; ++r) {
        // Taps are {length, r % 3, (length + 1) / 2}: for length 13 at r = 4 that is {13, 1, 7}.
        p.taps[r] = {p.lengths[r], r % 3, (p.lengths[r] + 1) / 2};
        for (std::uint32_t k = 0; k < 6; ++k) {
            p.tableParams[r][k] = static_cast<std::uint8_t>(r * 31 + k * 7);
        }
    }
    p.tabManip = tabManip;
    p.prerun = prerun;
    return p;
}

// Key bytes are seed + 13i and block bytes 3·seed + 101i, both modulo 256, so another seed gives
// other material for the same set.
KeyMaterial keyFor(const ParameterSet& p, std::uint8_t seed = 1) {
    KeyMaterial m;
    m.key.resize(p.keyLength());
    for (std::size_t i = 0; i < m.key.size(); ++i)
        m.key[i] = static_cast<std::uint8_t>(seed + i * 13);
    for (std::size_t i = 0; i < 256; ++i)
        m.keyBlock[i] = static_cast<std::uint8_t>(seed * 3 + i * 101);
    return m;
}

std::vector<std::uint8_t> take(MorvelCipher& cipher, std::size_t n) {
    std::vector<std::uint8_t> out(n);
    for (auto& b : out) b = cipher.nextByte();
    return out;
}

// A fresh window cipher without setKeystreamPath, keyed and read from position 0.
std::vector<std::uint8_t> keystream(const ParameterSet& p, const KeyMaterial& m, std::size_t n) {
    MorvelCipher cipher(Dialect::Window, p);
    cipher.setKey(m);
    return take(cipher, n);
}

std::unique_ptr<MorvelCipher> keyedOn(KeystreamPath path, const ParameterSet& p,
                                      const KeyMaterial& m) {
    auto cipher = std::make_unique<MorvelCipher>(Dialect::Window, p);
    cipher->setKeystreamPath(path);
    cipher->setKey(m);
    return cipher;
}

// The reference after n bytes.
reference::Cipher referenceAt(const ParameterSet& p, const KeyMaterial& m, std::uint32_t n) {
    // keyedReference gives the reference after key set-up; its own seek then steps forward,
    // re-keying first only if already past n.
    reference::Cipher r = keyedReference(p, m);
    r.seek(m.key, m.keyBlock, n);
    return r;
}

TEST(Seek, ToAnyPositionMatchesAStraightRun) {
    const ParameterSet p = smallSet();
    const KeyMaterial m = keyFor(p);
    struct Case {
        std::uint32_t consumed, target;
    };
    // Cases cover staying put, moving forward, moving backward across a re-key, and returning to 0
    // after 600 bytes.
    const Case cases[] = {{0, 0},   {0, 100},   {5, 5},     {10, 3}, {3, 10},
                          {100, 0}, {300, 299}, {299, 300}, {600, 1}};
    for (const KeystreamPath path : availablePaths()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.consumed << " -> " << c.target << " on the "
                                            << keystreamPathName(path) << " path");
            // Each case starts from a freshly keyed cipher, so earlier cases leave nothing behind.
            const auto cipher = keyedOn(path, p, m);
            take(*cipher, c.consumed);
            cipher->seek(m, c.target);
            reference::Cipher expected = referenceAt(p, m, c.target);
            EXPECT_TRUE(sameState(*cipher, expected));
            // Matching state is checked again by 50 bytes read from both.
            for (int i = 0; i < 50; ++i) ASSERT_EQ(cipher->nextByte(), expected.nextByte());
        }
    }
}

TEST(Seek, BackToZeroRestoresTheStateRightAfterSetKey) {
    for (const KeystreamPath path : availablePaths()) {
        for (const std::int32_t tabManip : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "tab_manip " << tabManip << " on the "
                                            << keystreamPathName(path) << " path");
            const ParameterSet p = smallSet(tabManip);
            const KeyMaterial m = keyFor(p);
            const auto cipher = keyedOn(path, p, m);
            const reference::Cipher fresh = keyedReference(p, m);
            EXPECT_TRUE(sameState(*cipher, fresh));
            // Each round ends back at position 0, so every round consumes from the keyed state
            // again.
            for (const std::size_t consumed : {1u, 17u, 1000u}) {
                take(*cipher, consumed);
                cipher->seek(m, 0);
                EXPECT_TRUE(sameState(*cipher, fresh)) << "after " << consumed << " bytes";
            }
        }
    }
}

TEST(Seek, ForwardEqualsDiscardingBytes) {
    const ParameterSet p = smallSet();
    const KeyMaterial m = keyFor(p);
    for (const KeystreamPath path : availablePaths()) {
        SCOPED_TRACE(keystreamPathName(path));
        const auto cipher = keyedOn(path, p, m);
        take(*cipher, 9);
        cipher->seek(m, 9);  // the current position: nothing happens
        EXPECT_TRUE(sameState(*cipher, referenceAt(p, m, 9)));
        // Going from 9 to 250 discards 241 bytes without re-keying.
        cipher->seek(m, 250);
        EXPECT_TRUE(sameState(*cipher, referenceAt(p, m, 250)));
    }
}

TEST(Seek, WithoutReKeyReadsNoKey) {
    const ParameterSet p = smallSet();
    const KeyMaterial m = keyFor(p);
    MorvelCipher cipher(Dialect::Tools, p);
    cipher.setKey(m);
    const std::array<std::uint8_t, 256> block{};
    // The empty key is accepted while the target is not behind the position.
    cipher.seek(KeySpan{}, block, 0);  // at position 0 already
    EXPECT_TRUE(sameState(cipher, keyedReference(p, m)));
    cipher.seek(KeySpan{}, block, 3);
    EXPECT_EQ(cipher.position(), 3u);
    EXPECT_THROW(cipher.seek(KeySpan{}, block, 0), std::invalid_argument);  // a re-key would
}

TEST(SetKey, TableManipulationOnlyWhenExactlyOne) {
    const KeyMaterial m = keyFor(smallSet());
    const auto off = keystream(smallSet(0), m, 64);
    EXPECT_EQ(keystream(smallSet(2), m, 64), off);
    EXPECT_EQ(keystream(smallSet(-1), m, 64), off);
    EXPECT_NE(keystream(smallSet(1), m, 64), off);
}

TEST(SetKey, KeyBlockBytesReachTheKeyAtEvery256th) {
    // Key length 98: block bytes 98..255 have no effect.
    const ParameterSet small = smallSet();
    const KeyMaterial m = keyFor(small);
    const auto base = keystream(small, m, 64);
    KeyMaterial changed = m;
    // Key byte i is XORed with block byte i % 256, and with i below 98 the block index never
    // reaches 98.
    changed.keyBlock[98] ^= 0x40;
    changed.keyBlock[255] ^= 0x01;
    EXPECT_EQ(keystream(small, changed, 64), base);
    // Block byte 97 meets key byte 97, the last one.
    changed.keyBlock[97] ^= 0x01;
    EXPECT_NE(keystream(small, changed, 64), base);

    // Key length 612: block byte 10 meets key bytes 10, 266 and 522.
    ParameterSet large = smallSet();
    // 50 + 60 + 70 + 80 + 81 + 83 + 89 + 99 = 612.
    large.lengths = {50, 60, 70, 80, 81, 83, 89, 99};
    ASSERT_EQ(large.keyLength(), 612u);
    const KeyMaterial lm = keyFor(large);
    const auto largeBase = keystream(large, lm, 64);
    KeyMaterial compensated = lm;
    compensated.keyBlock[10] ^= 0x5A;
    // Flipping the same bits in the block byte and in each key byte it meets leaves every XORed
    // cell value as before.
    for (const std::size_t i : {10u, 266u, 522u}) compensated.key[i] ^= 0x5A;
    EXPECT_EQ(keystream(large, compensated, 64), largeBase);
    // Undoing one key flip leaves key byte 522 XORed with a changed block byte, so the keystream
    // changes.
    compensated.key[522] ^= 0x5A;
    EXPECT_NE(keystream(large, compensated, 64), largeBase);
}

TEST(SetKey, ASecondSetKeyStartsAfresh) {
    const ParameterSet p = smallSet();
    const KeyMaterial m = keyFor(p);
    for (const KeystreamPath path : availablePaths()) {
        SCOPED_TRACE(keystreamPathName(path));
        const auto cipher = keyedOn(path, p, m);
        take(*cipher, 123);
        // A setKey after 123 bytes must match a reference keyed once, with nothing carried over.
        cipher->setKey(m);
        EXPECT_TRUE(sameState(*cipher, keyedReference(p, m)));
    }
}

// Parameters read over a keyed state take effect at the next key set-up, the
// tables included, although tables 8 to 10 never change between set-ups of
// one parameter set.
TEST(SetKey, UsesParametersReadAfterAnEarlierSetUp) {
    // Every field differs from smallSet: other lengths, taps {length, 3, 5}, lettered table bytes
    // and a pre-run of 3.
    ParameterSet second = smallSet(1, 3);
    second.lengths = {4, 6, 8, 10, 12, 14, 16, 18};
    for (std::uint32_t r = 0; r < 8; ++r) second.taps[r] = {second.lengths[r], 3, 5};
    for (std::size_t t = 0; t < 11; ++t) {
        for (std::size_t k = 0; k < 6; ++k) {
            // (t * 5 + k) % 26 keeps every table byte in 'A'..'Z', so the 66 raw bytes written
            // after "tables " hold no space or line break.
            second.tableParams[t][k] = static_cast<std::uint8_t>('A' + (t * 5 + k) % 26);
        }
    }
    std::ostringstream text;
    text << "lengths";
    for (const auto length : second.lengths) text << ' ' << length;
    text << "\ntaps";
    for (const auto& taps : second.taps) text << ' ' << taps[0] << ' ' << taps[1] << ' ' << taps[2];
    text << "\ntables ";
    for (const auto& bytes : second.tableParams)
        text.write(reinterpret_cast<const char*>(bytes.data()), 6);
    // The text must parse back to exactly second, which the ASSERT below checks.
    text << "\ntab_manip 1\nprerun 3\n";

    const ParameterSet first = smallSet();
    for (const KeystreamPath path : availablePaths()) {
        SCOPED_TRACE(keystreamPathName(path));
        // Each path first keys with the other set and reads 40 bytes, so the load lands on a keyed
        // state.
        const auto cipher = keyedOn(path, first, keyFor(first));
        take(*cipher, 40);
        std::istringstream input(text.str());
        cipher->loadParameters(input);
        ASSERT_EQ(cipher->parameters(), second);
        const KeyMaterial m = keyFor(second, 9);
        cipher->setKey(m);
        EXPECT_TRUE(sameState(*cipher, keyedReference(second, m)));
    }
}

TEST(SetKey, RefusesAKeyOfTheWrongSizeAndUseBeforeKeying) {
    const ParameterSet p = smallSet();
    MorvelCipher cipher(Dialect::Window, p);
    // Use before any setKey is a logic_error; a key one byte short or one byte long is an
    // invalid_argument.
    EXPECT_THROW(cipher.nextByte(), std::logic_error);
    KeyMaterial m = keyFor(p);
    // seek is refused before keying, even to position 0 with a key of the right size.
    EXPECT_THROW(cipher.seek(m, 0), std::logic_error);
    m.key.pop_back();
    EXPECT_THROW(cipher.setKey(m), std::invalid_argument);
    m.key.resize(p.keyLength() + 1);
    EXPECT_THROW(cipher.setKey(m), std::invalid_argument);
}

// ---- limits ------------------------------------------------------------------

TEST(Limits, RefusedParameterSetsNameFieldAndValue) {
    struct Case {
        const char* what;
        void (*change)(ParameterSet&);
        Dialect dialect;
        const char* field;  // nullptr: accepted
        std::uint64_t value;
    };
    // Register 2 has length 7 and register 7 length 23, so each tap pair sits at and above its
    // bound: tools taps up to length + 32767, window taps up to length + 0x7FFFFFFF. Tools lengths
    // stop at 32768 and window lengths at 0x80000000. 32768 + 32762 + six ones make a tools key of
    // 65536, refused, and 32761 makes 65535, accepted. {32768, 32767, 0, 9, ...} also sums to
    // 65580, yet the zero length is named. Eight lengths of 0x20000000 give 2^32, reported
    // unwrapped.
    const Case cases[] = {
        {"zero length", [](ParameterSet& p) { p.lengths[3] = 0; }, Dialect::Window, "lengths[3]",
         0},
        {"zero length, tools", [](ParameterSet& p) { p.lengths[0] = 0; }, Dialect::Tools,
         "lengths[0]", 0},
        {"longest tools register", [](ParameterSet& p) { p.lengths[1] = 32768; }, Dialect::Tools,
         nullptr, 0},
        {"tools register too long", [](ParameterSet& p) { p.lengths[1] = 32769; }, Dialect::Tools,
         "lengths[1]", 32769},
        {"long window register", [](ParameterSet& p) { p.lengths[1] = 0x80000000u; },
         Dialect::Window, nullptr, 0},
        {"window register too long", [](ParameterSet& p) { p.lengths[1] = 0x80000001u; },
         Dialect::Window, "lengths[1]", 0x80000001u},
        {"largest tools tap", [](ParameterSet& p) { p.taps[2][1] = 7 + 32767; }, Dialect::Tools,
         nullptr, 0},
        {"tools tap too large", [](ParameterSet& p) { p.taps[2][1] = 7 + 32768; }, Dialect::Tools,
         "taps[2][1]", 7 + 32768},
        {"largest window tap", [](ParameterSet& p) { p.taps[7][2] = 23 + 0x7FFFFFFFu; },
         Dialect::Window, nullptr, 0},
        {"window tap too large", [](ParameterSet& p) { p.taps[7][2] = 23 + 0x80000000u; },
         Dialect::Window, "taps[7][2]", 23 + 0x80000000ull},
        {"a zero length is named before the key length",
         [](ParameterSet& p) { p.lengths = {32768, 32767, 0, 9, 9, 9, 9, 9}; }, Dialect::Tools,
         "lengths[2]", 0},
        {"tools key too long",
         [](ParameterSet& p) { p.lengths = {32768, 32762, 1, 1, 1, 1, 1, 1}; }, Dialect::Tools,
         "key length", 65536},
        {"tools key at its limit",
         [](ParameterSet& p) { p.lengths = {32768, 32761, 1, 1, 1, 1, 1, 1}; }, Dialect::Tools,
         nullptr, 0},
        {"window key of 2^32", [](ParameterSet& p) { p.lengths.fill(0x20000000u); },
         Dialect::Window, "key length", 0x100000000ull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ParameterSet p = smallSet();
        c.change(p);
        if (c.field == nullptr) {
            EXPECT_NO_THROW(checkLimits(p, c.dialect));
            continue;
        }
        try {
            checkLimits(p, c.dialect);
            ADD_FAILURE() << "accepted";
        } catch (const ParameterError& e) {
            EXPECT_EQ(e.field(), c.field);
            EXPECT_EQ(e.value(), c.value);
            // rfind(prefix, 0) == 0 tests that the message starts with "field = value: ".
            EXPECT_EQ(std::string(e.what()).rfind(
                          std::string(c.field) + " = " + std::to_string(c.value) + ": ", 0),
                      0u)
                << e.what();
        }
        // Key set-up refuses the same set before touching any register.
        MorvelCipher cipher(c.dialect, p);
        EXPECT_THROW(cipher.checkLimits(), ParameterError);
        KeyMaterial m;
        // Sets with a key length of 100000 or more get an empty key, so setKey must raise
        // ParameterError even though the key has the wrong size.
        m.key.resize(p.keyLength() < 100000 ? p.keyLength() : 0);
        EXPECT_THROW(cipher.setKey(m), ParameterError);
    }
}

TEST(Limits, ErrorMessageReadsWell) {
    ParameterSet p = smallSet();
    p.lengths[3] = 0;
    try {
        checkLimits(p, Dialect::Tools);
        FAIL();
    } catch (const ParameterError& e) {
        EXPECT_STREQ(e.what(), "lengths[3] = 0: a register needs at least one cell");
    }
}

// Key set-up without pre-run and without table manipulation, by the definition:
// load the key, take keyLength bytes, put them into the cells; indices, tables
// and selector stay where those steps left them.
TEST(SetKey, ReloadsTheCellsWithTheFirstKeyLengthBytes) {
    // tabManip 0 and prerun 0 leave only the load, the keyLength steps and the reload.
    const ParameterSet p = smallSet(0, 0);
    const KeyMaterial m = keyFor(p);
    reference::Cipher model(reference::Parameters::from(p));
    std::size_t i = 0;
    for (int r = 0; r < 8; ++r) {
        reference::Register& reg = model.registers[r];
        for (std::uint32_t k = 0; k < p.lengths[r]; ++k, ++i) {
            // Cells are filled before startIndices, which takes the ring length from cells.size().
            reg.cells.push_back(static_cast<std::uint8_t>(m.key[i] ^ m.keyBlock[i % 256]));
        }
        reg.startIndices(p.taps[r]);
    }
    // order starts at initialOrder from its member initializer.
    for (int t = 0; t < 11; ++t) model.tables[t] = reference::initTable(p.tableParams[t]);
    std::vector<std::uint8_t> produced(p.keyLength());
    // step does not advance position, so the model stays at 0 like a freshly keyed cipher.
    for (auto& byte : produced) byte = model.step();
    i = 0;
    for (auto& reg : model.registers) {
        for (auto& cell : reg.cells) cell = produced[i++];
    }

    for (const KeystreamPath path : availablePaths()) {
        SCOPED_TRACE(keystreamPathName(path));
        // keyedOn builds a fresh cipher for each path, and every one is compared with the same
        // model.
        EXPECT_TRUE(sameState(*keyedOn(path, p, m), model));
    }
}

}  // namespace
}  // namespace morvel
