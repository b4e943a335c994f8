// The key-material loader and the key file's whitespace rule.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "morvel_cipher.h"
#include "test_input.h"

namespace morvel {
namespace {

// Each test here gets its own key file at path_ and MORVELKEY pointing to it; TearDown unsets the
// variable and deletes the file so no later test inherits either.
class KeyFile : public testing::Test {
  protected:
    void TearDown() override {
        unsetenv("MORVELKEY");
        std::filesystem::remove(path_);
    }
    // Writes the test's own key file and points MORVELKEY at it.
    void useKeyFile(const std::string& bytes) {
        // The temporary stream is closed at the end of this statement, so the whole file is on
        // disk before the loader opens it; binary mode writes CR and LF bytes unchanged.
        std::ofstream(path_, std::ios::binary) << bytes;
        setenv("MORVELKEY", path_.c_str(), 1);
    }
    const std::string path_ = ownTempPath("morvel.key");
};

// n material bytes, none of them whitespace, including 0x00, 0x1A and 0xFF.
std::string material(std::size_t n) {
    std::string bytes;
    // Byte i*7 runs through all 256 values every 256 steps because 7 is odd; with the six
    // whitespace values skipped that gives 250 distinct bytes before they repeat. Example: i = 0,
    // 1, 2 give 0x00, 0x07, 0x0E.
    for (std::size_t i = 0; bytes.size() < n; ++i) {
        const auto b = static_cast<unsigned char>(i * 7);
        // These are space, tab, LF, VT, FF and CR, the six bytes the loader skips.
        if (b == 0x20 || (b >= 0x09 && b <= 0x0D)) continue;
        bytes.push_back(static_cast<char>(b));
    }
    return bytes;
}

// Treats key then keyBlock as one run of keyLength + 256 bytes: position i expects fromFile[i]
// while the file reaches, the fill byte after it. Example: keyLength 40 and 17 file bytes expect
// those 17, then 279 fill bytes. An ASSERT failure here returns only from this helper, not from
// the test.
void expectMaterial(const KeyMaterial& m, const std::string& fromFile, std::size_t keyLength,
                    std::uint8_t fill) {
    ASSERT_EQ(m.key.size(), keyLength);
    for (std::size_t i = 0; i < keyLength + 256; ++i) {
        const std::uint8_t actual = i < keyLength ? m.key[i] : m.keyBlock[i - keyLength];
        const std::uint8_t expected =
            i < fromFile.size() ? static_cast<std::uint8_t>(fromFile[i]) : fill;
        ASSERT_EQ(actual, expected) << "material byte " << i;
    }
}

TEST_F(KeyFile, DefaultByteWithoutAReadableFile) {
    const char* values[] = {nullptr, "", "/nonexistent/morvel.key"};
    for (const char* value : values) {
        if (value) {
            setenv("MORVELKEY", value, 1);
        } else {
            unsetenv("MORVELKEY");
        }
        // With no readable file every one of the 300 + 256 material bytes is the fill byte.
        const KeyMaterial m = loadKeyMaterial(300, 0xA5);
        expectMaterial(m, "", 300, 0xA5);
        // A zero-length key still gets a block made entirely of the fill byte.
        expectMaterial(loadKeyMaterial(0, 0x3C), "", 0, 0x3C);
        EXPECT_EQ(m.keyFile.fileName, value ? value : "");
        // Only a nonempty path that does not exist reports ENOENT; an unset or empty variable
        // reports 0.
        EXPECT_EQ(m.keyFile.openError, value && *value ? ENOENT : 0);
        EXPECT_EQ(m.keyFile.bytesRead, 0u);
        // 556 is 300 key bytes plus the 256-byte block.
        EXPECT_EQ(m.keyFile.bytesNeeded, 556u);
    }
}

TEST_F(KeyFile, FileBytesFillKeyThenBlock) {
    const std::size_t keyLength = 40;
    struct Case {
        const char* what;
        std::size_t count;
    };
    // Counts sit on each boundary of a 40-byte key and 296 needed bytes: none, inside the key, at
    // its end, inside the block, exactly complete, and 9 bytes beyond.
    const Case cases[] = {
        {"empty file", 0},
        {"part of the key", 17},
        {"exactly the key", keyLength},
        {"key and part of the block", keyLength + 100},
        {"complete", keyLength + 256},
        {"surplus bytes are not read", keyLength + 256 + 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string bytes = material(c.count);
        useKeyFile(bytes);
        const KeyMaterial m = loadKeyMaterial(keyLength, 0xA5);
        expectMaterial(m, bytes.substr(0, keyLength + 256), keyLength, 0xA5);
        // Reading stops at 296 bytes, so the 305-byte file reports 296 read.
        EXPECT_EQ(m.keyFile.bytesRead, std::min(c.count, keyLength + 256));
        EXPECT_EQ(m.keyFile.bytesNeeded, keyLength + 256);
        EXPECT_EQ(m.keyFile.openError, 0);
        EXPECT_EQ(m.keyFile.readError, 0);
    }
    // Two files that agree in their first 296 bytes give equal material whatever follows.
    useKeyFile(material(keyLength + 256) + "different surplus");
    const KeyMaterial a = loadKeyMaterial(keyLength, 1);
    useKeyFile(material(keyLength + 256) + "other");
    const KeyMaterial b = loadKeyMaterial(keyLength, 1);
    EXPECT_EQ(a.key, b.key);
    EXPECT_EQ(a.keyBlock, b.keyBlock);
}

TEST_F(KeyFile, WhitespaceIsSkippedAndNeverMaterial) {
    const std::string bytes = material(300);
    std::string spread;
    const char separators[] = {' ', '\t', '\n', '\v', '\f', '\r'};
    // After material byte i comes CR LF when i is a multiple of 3, then separator i mod 6, so
    // every whitespace byte and runs of them appear between material bytes.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        spread += bytes[i];
        if (i % 3 == 0) spread += "\r\n";
        spread += separators[i % 6];
    }
    useKeyFile(spread);
    expectMaterial(loadKeyMaterial(44, 0x3C), bytes, 44, 0x3C);

    // The length 7 keeps the leading NUL. Only the blank is skipped; NUL, 0x1A and high bytes such
    // as 0x85 and 0xA0 stay material.
    useKeyFile(std::string("\x00 \x1A\x80\xFF\x85\xA0", 7));
    expectMaterial(loadKeyMaterial(3, 0x3C), std::string("\x00\x1A\x80\xFF\x85\xA0", 6), 3, 0x3C);
}

// A read error is met like the end of the file; a folder is the real case.
TEST_F(KeyFile, ReadErrorEndsTheFile) {
    const std::string bytes = material(100);
    // Limits 0, 1, 39, 40 and 77 put the first failing read before any byte, inside the 40-byte
    // key, at its end and inside the block.
    for (const std::size_t goodBytes : {0u, 1u, 39u, 40u, 77u}) {
        SCOPED_TRACE(goodBytes);
        KeyMaterial m;
        // Every byte past the failure must still hold this 0xA5 prefill.
        m.key.assign(40, 0xA5);
        m.keyBlock.fill(0xA5);
        ByteInput input(failingSource(bytes, goodBytes, 7));
        // The count returned is the material bytes taken, here every good byte since none of them
        // is whitespace.
        EXPECT_EQ(readKeyMaterial(input, m), goodBytes);
        EXPECT_EQ(input.error(), EIO);
        expectMaterial(m, bytes.substr(0, goodBytes), 40, 0xA5);
    }

    const std::string folder = ownTempPath("folder.key");
    std::filesystem::create_directory(folder);
    setenv("MORVELKEY", folder.c_str(), 1);
    KeyMaterial m;
    ASSERT_NO_THROW(m = loadKeyMaterial(40, 0x3C));
    // Removed at once because TearDown deletes only path_.
    std::filesystem::remove(folder);
    expectMaterial(m, "", 40, 0x3C);
    // A folder opens without error; the failure comes from the first read, as EISDIR.
    EXPECT_EQ(m.keyFile.openError, 0);
    EXPECT_EQ(m.keyFile.readError, EISDIR);
    EXPECT_EQ(m.keyFile.bytesRead, 0u);
}

// Only key byte i combined with key-block byte i mod 256 reaches the
// registers, so a key whose bytes equal their block bytes adds nothing.
TEST(KeyMaterialContent, EqualKeyAndBlockBytesAddNothing) {
    struct Case {
        const char* what;
        std::size_t keyLength;
        std::size_t changed;  // the one key byte that differs; past the key: none
        bool addsNothing;
    };
    const Case cases[] = {
        {"equal bytes, a key longer than the block", 560, 560, true},
        {"equal bytes, a key shorter than the block", 10, 10, true},
        {"one key byte differs from its block byte", 560, 400, false},
        {"the last byte of a short key differs", 10, 9, false},
        {"an empty key", 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KeyMaterial m;
        // Block byte i is i*7 + 1 and key byte i copies block byte i mod 256, so a 560-byte key
        // wraps past the block twice.
        for (std::size_t i = 0; i < 256; ++i) m.keyBlock[i] = static_cast<std::uint8_t>(i * 7 + 1);
        for (std::size_t i = 0; i < c.keyLength; ++i) m.key.push_back(m.keyBlock[i % 256]);
        // The XOR with 0x40 makes exactly one key byte differ from its block byte; changed equal
        // to keyLength changes none.
        if (c.changed < c.keyLength) m.key[c.changed] ^= 0x40;
        EXPECT_EQ(m.addsNothing(), c.addsNothing);
    }

    // The keystream agrees: such a key gives the keystream of default bytes.
    MorvelCipher mine(Dialect::Tools, defaultParameters());
    // Two ciphers of the default parameters, one keyed with key bytes equal to their block bytes,
    // the other with every byte 0xA5, must give the same first 1000 bytes.
    MorvelCipher none(Dialect::Tools, defaultParameters());
    KeyMaterial equal, defaults;
    for (std::size_t i = 0; i < 256; ++i) equal.keyBlock[i] = static_cast<std::uint8_t>(i * 13);
    for (std::size_t i = 0; i < mine.keyLength(); ++i) equal.key.push_back(equal.keyBlock[i % 256]);
    defaults.key.assign(none.keyLength(), 0xA5);
    defaults.keyBlock.fill(0xA5);
    ASSERT_TRUE(equal.addsNothing());
    mine.setKey(equal);
    none.setKey(defaults);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(mine.nextByte(), none.nextByte()) << "byte " << i;
}

}  // namespace
}  // namespace morvel
