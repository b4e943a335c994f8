// The key-material loader and the key file's whitespace rule.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "morvel_cipher.h"

namespace morvel {
namespace {

class KeyFile : public testing::Test {
  protected:
    void TearDown() override { unsetenv("MORVELKEY"); }
    // Writes the key file and points MORVELKEY at it.
    void useKeyFile(const std::string& bytes) {
        // One file per test: ctest runs the tests of this file side by side.
        const std::string path = testing::TempDir() + "morvel_" +
                                 testing::UnitTest::GetInstance()->current_test_info()->name() +
                                 ".key";
        std::ofstream(path, std::ios::binary) << bytes;
        setenv("MORVELKEY", path.c_str(), 1);
    }
};

// n material bytes, none of them whitespace, including 0x00, 0x1A and 0xFF.
std::string material(std::size_t n) {
    std::string bytes;
    for (std::size_t i = 0; bytes.size() < n; ++i) {
        const auto b = static_cast<unsigned char>(i * 7);
        if (b == 0x20 || (b >= 0x09 && b <= 0x0D)) continue;
        bytes.push_back(static_cast<char>(b));
    }
    return bytes;
}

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
        expectMaterial(loadKeyMaterial(300, 0xA5), "", 300, 0xA5);
        expectMaterial(loadKeyMaterial(0, 0x3C), "", 0, 0x3C);
    }
}

TEST_F(KeyFile, FileBytesFillKeyThenBlock) {
    const std::size_t keyLength = 40;
    struct Case {
        const char* what;
        std::size_t count;
    };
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
        expectMaterial(loadKeyMaterial(keyLength, 0xA5), bytes.substr(0, keyLength + 256),
                       keyLength, 0xA5);
    }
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
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        spread += bytes[i];
        if (i % 3 == 0) spread += "\r\n";
        spread += separators[i % 6];
    }
    useKeyFile(spread);
    expectMaterial(loadKeyMaterial(44, 0x3C), bytes, 44, 0x3C);

    useKeyFile(std::string("\x00 \x1A\x80\xFF\x85\xA0", 7));
    expectMaterial(loadKeyMaterial(3, 0x3C), std::string("\x00\x1A\x80\xFF\x85\xA0", 6), 3, 0x3C);
}

}  // namespace
}  // namespace morvel
