// The base64 group coder, with both dialects' values for characters outside
// the alphabet.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "morvel_cipher.h"

namespace morvel {
namespace {

// Needs at least four characters; the string may hold NUL bytes, as the cases built with an
// explicit length do.
std::array<std::uint8_t, 3> decode(const std::string& group, Dialect dialect) {
    return decodeBase64Group(group[0], group[1], group[2], group[3], dialect);
}

TEST(Base64Group, EncodeKnownGroups) {
    struct Case {
        std::array<std::uint8_t, 3> bytes;
        const char* text;
    };
    // "ABCD" stands for values 0, 1, 2, 3, whose bits 000000 000001 000010 000011 regroup to 0x00
    // 0x10 0x83.
    const Case cases[] = {
        {{0, 0, 0}, "AAAA"},          {{0xFF, 0xFF, 0xFF}, "////"}, {{'M', 'a', 'n'}, "TWFu"},
        {{0xFB, 0xEF, 0xBE}, "++++"}, {{0x00, 0x10, 0x83}, "ABCD"},
    };
    for (const Case& c : cases) {
        const auto text = encodeBase64Group(c.bytes[0], c.bytes[1], c.bytes[2]);
        EXPECT_EQ(std::string(text.begin(), text.end()), c.text);
        // Both dialects must agree on text made only of alphabet characters.
        for (const Dialect dialect : {Dialect::Window, Dialect::Tools}) {
            EXPECT_EQ(decode(c.text, dialect), c.bytes) << c.text;
        }
    }
}

TEST(Base64Group, AlphabetDecodesToTheSixBitValuesInOrder) {
    const std::string alphabet = base64Alphabet;
    ASSERT_EQ(alphabet.size(), 64u);
    // The values 0..63, six bits each, form 48 bytes: the bit string of every
    // group of four values is 000000 000001 000010 000011 and so on.
    for (int g = 0; g < 16; ++g) {
        // For g = 1 the values 4 to 7 give bits 0x105187 and bytes 0x10 0x51 0x87; the uint8_t
        // casts keep the low eight bits of each shift.
        const std::uint32_t bits =
            (4u * g << 18) | ((4u * g + 1) << 12) | ((4u * g + 2) << 6) | (4u * g + 3);
        const std::array<std::uint8_t, 3> expected = {static_cast<std::uint8_t>(bits >> 16),
                                                      static_cast<std::uint8_t>(bits >> 8),
                                                      static_cast<std::uint8_t>(bits)};
        EXPECT_EQ(decode(alphabet.substr(4 * g, 4), Dialect::Window), expected);
        EXPECT_EQ(decode(alphabet.substr(4 * g, 4), Dialect::Tools), expected);
    }
}

TEST(Base64Group, DecodeInvertsEncode) {
    // a takes every third value, b every value, and z = 5a + 11b modulo 256, so a = 3, b = 1 gives
    // z = 26.
    for (int a = 0; a < 256; a += 3) {
        for (int b = 0; b < 256; ++b) {
            const auto x = static_cast<std::uint8_t>(a), y = static_cast<std::uint8_t>(b);
            const auto z = static_cast<std::uint8_t>(a * 5 + b * 11);
            const auto t = encodeBase64Group(x, y, z);
            const std::array<std::uint8_t, 3> expected = {x, y, z};
            // ASSERT stops the test at the first mismatch rather than reporting each of the 22,016
            // groups.
            ASSERT_EQ(decodeBase64Group(t[0], t[1], t[2], t[3], Dialect::Window), expected);
            ASSERT_EQ(decodeBase64Group(t[0], t[1], t[2], t[3], Dialect::Tools), expected);
        }
    }
}

TEST(Base64Group, ValueOfEveryCharacter) {
    for (int c = 0; c < 256; ++c) {
        const char ch = static_cast<char>(c);
        const std::string alphabet = base64Alphabet;
        const auto at = alphabet.find(ch);
        // The window dialect answers -1 for anything outside the alphabet; tools differs only at
        // NUL, which is worth 64.
        const int inAlphabet = c != 0 && at != std::string::npos ? static_cast<int>(at) : -1;
        EXPECT_EQ(base64Value(ch, Dialect::Window), inAlphabet) << c;
        EXPECT_EQ(base64Value(ch, Dialect::Tools), c == 0 ? 64 : inAlphabet) << c;
    }
}

// Values outside 0..63 enter the sums unmasked in the last position.
TEST(Base64Group, CharactersOutsideTheAlphabet) {
    struct Case {
        std::string text;
        Dialect dialect;
        std::array<std::uint8_t, 3> bytes;
    };
    // The -1 that the window dialect gives a space or NUL turns the last byte of "AAA " into 0xFF,
    // while the 64 that tools gives NUL turns the last byte of "AAA\0" into 0x40.
    const Case cases[] = {
        {"    ", Dialect::Window, {0xFF, 0xFF, 0xBF}},
        {"AAA ", Dialect::Window, {0x00, 0x00, 0xFF}},
        {" AAA", Dialect::Window, {0xFC, 0x00, 0x00}},
        {"AA=A", Dialect::Window, {0x00, 0x0F, 0xC0}},
        {std::string("AAA\0", 4), Dialect::Window, {0x00, 0x00, 0xFF}},
        {std::string("AAA\0", 4), Dialect::Tools, {0x00, 0x00, 0x40}},
        {std::string("\0\0\0\0", 4), Dialect::Tools, {0x00, 0x00, 0x40}},
        {"AAA ", Dialect::Tools, {0x00, 0x00, 0xFF}},
        {"\xFF\xFF\xFF\xFF", Dialect::Tools, {0xFF, 0xFF, 0xBF}},
    };
    for (const Case& c : cases) {
        // The streamed prefix tells which dialect a failure came from.
        EXPECT_EQ(decode(c.text, c.dialect), c.bytes)
            << (c.dialect == Dialect::Window ? "window " : "tools ") << c.text;
    }
}

// Line breaks are skipped wherever they stand; any other character outside the
// alphabet stops the gathering before it, whatever was wanted.
TEST(Base64Gather, SkipsLineBreaksAndStopsAtOtherCharacters) {
    struct Case {
        std::string text;
        std::size_t wanted;
        std::string out;
        std::size_t consumed;
        bool stopped;
    };
    // consumed counts skipped line breaks, so "AB\r\nCD\nEF\rGH" yields 8 characters for 12
    // consumed; input that runs out before wanted is not a stop.
    const Case cases[] = {
        {"ABCDEFGH", 8, "ABCDEFGH", 8, false},
        {"ABCDEFGH", 4, "ABCD", 4, false},
        {"AB\r\nCD\nEF\rGH", 8, "ABCDEFGH", 12, false},
        {"\r\n\r\nABCD", 4, "ABCD", 8, false},
        {"ABCD\r\n", 4, "ABCD", 4, false},  // nothing beyond what was wanted is looked at
        {"ABCD*", 4, "ABCD", 4, false},
        {"ABC", 4, "ABC", 3, false},
        {"", 4, "", 0, false},
        {"AB*CD", 8, "AB", 2, true},
        {"AB\r\n CD", 8, "AB", 4, true},
        {"AB=", 8, "AB", 2, true},
        {std::string("A\0B", 3), 8, "A", 1, true},
        {"\tABCD", 4, "", 0, true},
        {"ABC\xFF", 4, "ABC", 3, true},
    };
    for (const Case& c : cases) {
        // SCOPED_TRACE tags every failure below with the input text.
        SCOPED_TRACE(c.text);
        // Into a buffer of its own, and compacting in place.
        std::string out(c.text.size(), '.');
        Base64Gathered gathered = gatherBase64(c.text.data(), c.text.size(), out.data(), c.wanted);
        EXPECT_EQ(out.substr(0, gathered.characters), c.out);
        EXPECT_EQ(gathered.consumed, c.consumed);
        EXPECT_EQ(gathered.stopped, c.stopped);
        std::string inPlace = c.text;
        // Passing the text as its own output checks that compaction never overwrites a character
        // it has not yet read.
        gathered = gatherBase64(inPlace.data(), inPlace.size(), inPlace.data(), c.wanted);
        EXPECT_EQ(inPlace.substr(0, gathered.characters), c.out);
        EXPECT_EQ(gathered.consumed, c.consumed);
        EXPECT_EQ(gathered.stopped, c.stopped);
        if (gathered.stopped) {
            // On a stop the offending character sits at consumed and must survive the in-place
            // compaction.
            EXPECT_EQ(inPlace[gathered.consumed], c.text[gathered.consumed]);
        }
    }
}

TEST(Base64Gather, DescribesCharactersForMessages) {
    // Printable characters other than space come back quoted; space, control bytes, 0x7F and bytes
    // above it come back as two hex digits.
    EXPECT_EQ(describeCharacter('*'), "'*'");
    EXPECT_EQ(describeCharacter('~'), "'~'");
    EXPECT_EQ(describeCharacter(' '), "byte 0x20");
    EXPECT_EQ(describeCharacter('\0'), "byte 0x00");
    EXPECT_EQ(describeCharacter('\t'), "byte 0x09");
    EXPECT_EQ(describeCharacter('\x7F'), "byte 0x7F");
    EXPECT_EQ(describeCharacter('\xE9'), "byte 0xE9");
}

}  // namespace
}  // namespace morvel
