// The three transformations and the front end's mode test, in process.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "front_end.h"
#include "linwode_form.h"
#include "pelvane_form.h"
#include "quorrin_form.h"
#include "tool_error.h"
#include "tool_test_support.h"

namespace morvel::tools {
namespace {

using testing::Bytes;
using testing::toBytes;
using testing::toString;

constexpr std::uint8_t keyByte = 0x5A;

// A fresh cipher on the built-in parameters, at keystream byte 0.
testing::KeyedCipher freshCipher() {
    return testing::keyedCipher({}, {}, keyByte);
}

Bytes keystream(std::size_t n) {
    return testing::keystream({}, {}, keyByte, n);
}

Bytes patternBytes(std::size_t n) {
    Bytes bytes(n);
    for (std::size_t i = 0; i < n; ++i) {
        bytes[i] = static_cast<std::uint8_t>((i * 131 + i / 251) & 0xFF);
    }
    return bytes;
}

// A reader over memory that hands out at most `step` bytes per call, so that
// the transformations must gather their chunks themselves.
ReadBytes memoryReader(const Bytes& data, std::size_t step) {
    auto offset = std::make_shared<std::size_t>(0);
    return [&data, step, offset](std::uint8_t* buffer, std::size_t capacity) {
        const std::size_t count = std::min({capacity, step, data.size() - *offset});
        std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(*offset), count, buffer);
        *offset += count;
        return count;
    };
}

WriteBytes memoryWriter(Bytes& sink) {
    return [&sink](const std::uint8_t* data, std::size_t size) {
        sink.insert(sink.end(), data, data + size);
    };
}

Bytes pelvaneEncrypt(const Bytes& clear, std::size_t step = SIZE_MAX) {
    auto keyed = freshCipher();
    Bytes crypt;
    encodeMimeStream(*keyed.cipher, clear.size(), memoryReader(clear, step), memoryWriter(crypt));
    return crypt;
}

Bytes pelvaneDecrypt(const Bytes& crypt, std::size_t step = SIZE_MAX) {
    auto keyed = freshCipher();
    Bytes clear;
    decodeMimeStream(*keyed.cipher, memoryReader(crypt, step), memoryWriter(clear));
    return clear;
}

// The plain decryption: the whole body decoded group by group, a short last
// group completed with zero bytes, then cut to the count.
Bytes referencePelvaneDecrypt(const Bytes& crypt, std::size_t count) {
    std::string body(crypt.begin() + 10, crypt.end());
    body.resize((body.size() + 3) / 4 * 4, '\0');
    const Bytes stream = keystream(body.size() / 4 * 3);
    Bytes decoded;
    for (std::size_t i = 0; i < body.size(); i += 4) {
        const auto group =
            decodeBase64Group(body[i], body[i + 1], body[i + 2], body[i + 3], Dialect::Tools);
        for (std::size_t k = 0; k < 3; ++k) {
            decoded.push_back(group[k] ^ stream[decoded.size()]);
        }
    }
    decoded.resize(std::min(decoded.size(), count));
    return decoded;
}

TEST(SizeField, ReadsOnlyTheFirstTenCharacters) {
    struct Case {
        std::string field;
        std::optional<std::uint64_t> count;
    };
    const Case cases[] = {
        {"0         ", 0},
        {"5         ", 5},
        {"  42      ", 42},
        {"\t\n\r7x    ", 7},
        {"12 34     ", 12},
        {"9999999999", 9'999'999'999},
        {"12345678901234", 1'234'567'890},  // a body that starts with a digit stays out
        {"5", 5},
        {"          ", std::nullopt},
        {"", std::nullopt},
        {"x5        ", std::nullopt},
        {"+5        ", std::nullopt},
        {"-5        ", std::nullopt},
        {"         A5", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseSizeField(c.field), c.count) << "field '" << c.field << "'";
    }
}

TEST(SizeField, IsLeftAlignedAndBlankPadded) {
    EXPECT_EQ(formatSizeField(0), "0         ");
    EXPECT_EQ(formatSizeField(65536), "65536     ");
    EXPECT_EQ(formatSizeField(largestClearSize), "9999999999");
}

// Sizes around the streaming chunks (196608 clear bytes, 262144 characters)
// and a reader that trickles, against the whole-file form.
TEST(PelvaneForm, StreamingEqualsTheWholeFileForm) {
    const std::size_t sizes[] = {0, 1, 2, 3, 4, 5, 196607, 196608, 196609, 196610, 400000};
    for (const std::size_t size : sizes) {
        const Bytes clear = patternBytes(size);
        const std::string expected =
            testing::referencePelvaneFile(clear, keystream((size + 2) / 3 * 3));
        for (const std::size_t step : {SIZE_MAX, std::size_t{7}}) {
            if (step == 7 && size > 5000) {
                continue;
            }
            const Bytes crypt = pelvaneEncrypt(clear, step);
            ASSERT_EQ(toString(crypt), expected) << "size " << size << " step " << step;
            EXPECT_EQ(crypt.size(), 10 + 4 * ((size + 2) / 3));
            EXPECT_EQ(pelvaneDecrypt(crypt, step), clear) << "size " << size << " step " << step;
        }
    }
}

TEST(PelvaneForm, EncryptRefusesInputThatEndsEarly) {
    const Bytes clear = patternBytes(10);
    auto keyed = freshCipher();
    Bytes crypt;
    try {
        encodeMimeStream(*keyed.cipher, 12, memoryReader(clear, SIZE_MAX), memoryWriter(crypt));
        FAIL() << "no error";
    } catch (const MalformedInput& error) {
        EXPECT_STREQ(error.what(), "it ended after 10 of its 12 bytes");
    }
}

// Reading and writing run on a helper thread beside the keystream: a failure
// in any chunk, the first or a later one, must reach the caller as it was
// thrown, and nothing after it may be written.
TEST(StreamingForms, FailuresInAnyChunkReachTheCaller) {
    const Bytes clear = patternBytes(1500000);  // several chunks in every form
    const Bytes crypt = pelvaneEncrypt(clear);
    using Run = std::function<void(MorvelCipher&, const ReadBytes&, const WriteBytes&)>;
    struct Form {
        const char* name;
        const Bytes& input;
        Run run;
    };
    const Form forms[] = {
        {"quorrin", clear,
         [](MorvelCipher& c, const ReadBytes& r, const WriteBytes& w) { cryptStream(c, r, w); }},
        {"pelvane -e", clear,
         [&](MorvelCipher& c, const ReadBytes& r, const WriteBytes& w) {
             encodeMimeStream(c, clear.size(), r, w);
         }},
        {"pelvane -d", crypt,
         [](MorvelCipher& c, const ReadBytes& r, const WriteBytes& w) {
             decodeMimeStream(c, r, w);
         }},
    };
    for (const Form& form : forms) {
        for (const int failingWrite : {1, 2, 4}) {
            auto keyed = freshCipher();
            int writes = 0;
            int writesAfterFailure = 0;
            const WriteBytes failing = [&](const std::uint8_t*, std::size_t) {
                ++writes;
                if (writes > failingWrite) ++writesAfterFailure;
                if (writes == failingWrite)
                    throw ToolError("disk full at write " + std::to_string(writes));
            };
            try {
                form.run(*keyed.cipher, memoryReader(form.input, SIZE_MAX), failing);
                ADD_FAILURE() << form.name << ": no error for write " << failingWrite;
            } catch (const ToolError& error) {
                EXPECT_EQ(std::string(error.what()),
                          "disk full at write " + std::to_string(failingWrite))
                    << form.name;
            }
            EXPECT_EQ(writesAfterFailure, 0) << form.name << " write " << failingWrite;
        }
        for (const std::size_t failingRead : {1, 3}) {
            auto keyed = freshCipher();
            std::size_t reads = 0;
            const ReadBytes reader = memoryReader(form.input, SIZE_MAX);
            const ReadBytes failing = [&](std::uint8_t* buffer, std::size_t capacity) {
                if (++reads == failingRead) throw ToolError("read failed");
                return reader(buffer, capacity);
            };
            Bytes sink;
            EXPECT_THROW(form.run(*keyed.cipher, failing, memoryWriter(sink)), ToolError)
                << form.name << " read " << failingRead;
        }
    }
}

// Edited counts, bodies of odd lengths, characters outside the alphabet and
// text after the body, each against the plain decryption.
TEST(PelvaneForm, DecodesAnyBodyByTheToolsRules) {
    const Bytes clear = toBytes(std::string("\0\r\n\x1a\xffhello", 10));
    const std::string body = toString(pelvaneEncrypt(clear)).substr(10);  // 16 characters
    struct Case {
        std::string file;
        std::size_t count;
    };
    const Case cases[] = {
        {"10        " + body, 10},
        {"3         " + body, 3},  // cut to a smaller count
        {"0         " + body, 0},
        {"99        " + body, 99},                // all decoded bytes, filler included
        {"10        " + body + "\r\n", 10},       // an editor's line end after the body
        {"12        " + body + "\r\n", 12},       // ... which a larger count reaches
        {"10        " + body.substr(0, 13), 10},  // short last group: zero bytes complete it
        {"10        " + body.substr(0, 5) + "\n" + body.substr(5),
         10},                                                // a line break shifts groups
        {"9         " + std::string("=#. *!") + body, 9},    // outside the alphabet: -1
        {"7         " + std::string("AB\0D", 4) + body, 7},  // a zero byte in the body: 64
        {"5         ", 5},
        {"9999999999" + body, 9'999'999'999},
    };
    for (const auto& c : cases) {
        const Bytes crypt = toBytes(c.file);
        EXPECT_EQ(pelvaneDecrypt(crypt), referencePelvaneDecrypt(crypt, c.count))
            << "file '" << c.file << "'";
        EXPECT_EQ(pelvaneDecrypt(crypt, 3), referencePelvaneDecrypt(crypt, c.count))
            << "file '" << c.file << "'";
    }
    EXPECT_EQ(pelvaneDecrypt(toBytes("3         " + body)),
              Bytes(clear.begin(), clear.begin() + 3));
    Bytes withFiller = clear;
    withFiller.resize(12, 0);  // the two filler bytes of the last group decrypt to zero
    EXPECT_EQ(pelvaneDecrypt(toBytes("99        " + body)), withFiller);
}

// Every byte value in every position of a group decodes as the engine's coder has it.
TEST(PelvaneForm, DecodesEveryCharacterInEveryPositionAsTheEngine) {
    std::string body;
    for (std::size_t position = 0; position < 4; ++position) {
        for (int c = 0; c < 256; ++c) {
            std::string group = "QUJD";
            group[position] = static_cast<char>(c);
            body += group;
        }
    }
    const Bytes crypt = toBytes("4096      " + body);
    EXPECT_EQ(pelvaneDecrypt(crypt), referencePelvaneDecrypt(crypt, 4096));
}

TEST(PelvaneForm, RefusesACryptFileWithoutAByteCount) {
    struct Case {
        std::string file;
        std::string cause;
    };
    const Case cases[] = {
        {"", "shorter than the ten-character size field"},
        {"123456789", "shorter than the ten-character size field"},
        {"          AAAA", "no byte count in the size field"},
        {"abc       AAAA", "no byte count in the size field"},
        {"-4        AAAA", "no byte count in the size field"},
    };
    for (const auto& c : cases) {
        try {
            pelvaneDecrypt(toBytes(c.file));
            ADD_FAILURE() << "no error for '" << c.file << "'";
        } catch (const MalformedInput& error) {
            EXPECT_EQ(error.what(), c.cause) << "file '" << c.file << "'";
        }
    }
}

TEST(QuorrinForm, CombinesEveryByteWithTheKeystreamFromByteZero) {
    for (const std::size_t size :
         {std::size_t{0}, std::size_t{1}, std::size_t{262143}, std::size_t{262145}}) {
        const Bytes clear = patternBytes(size);
        const Bytes stream = keystream(size);
        Bytes expected(size);
        std::transform(
            clear.begin(), clear.end(), stream.begin(), expected.begin(),
            [](std::uint8_t a, std::uint8_t b) { return static_cast<std::uint8_t>(a ^ b); });
        auto keyed = freshCipher();
        Bytes crypt;
        cryptStream(*keyed.cipher, memoryReader(clear, 100000), memoryWriter(crypt));
        EXPECT_EQ(crypt, expected) << "size " << size;
    }
}

TEST(LinwodeForm, EveryLengthUpToTheLimitRoundTrips) {
    for (std::size_t length = 0; length <= largestClearString; ++length) {
        std::string clear(length, '\0');
        for (std::size_t i = 0; i < length; ++i) {
            clear[i] =
                static_cast<char>(1 + (i * 37) % 255);  // no zero byte: it would end the argument
        }
        auto keyed = freshCipher();
        const LinwodeLines encrypted = encodeMimeString(*keyed.cipher, clear);
        EXPECT_EQ(encrypted.plain, clear);
        ASSERT_EQ(encrypted.crypt,
                  testing::referenceBase64(toBytes(clear), keystream((length + 2) / 3 * 3)))
            << "length " << length;
        // Decryption repositions to byte 0 itself, whatever was drawn before.
        const LinwodeLines decrypted =
            decodeMimeString(*keyed.cipher, keyed.keyMaterial, encrypted.crypt);
        EXPECT_EQ(decrypted.plain, clear) << "length " << length;
        EXPECT_EQ(decrypted.crypt, encrypted.crypt);
    }
}

TEST(LinwodeForm, DecodesAShortLastGroupAndCutsAtTheFirstZeroByte) {
    auto keyed = freshCipher();
    const std::string clear = "abcdef";
    const std::string text = encodeMimeString(*keyed.cipher, clear).crypt;  // 8 characters
    // Five characters: the second group is the fifth followed by three zero bytes.
    const Bytes stream = keystream(6);
    const auto second = decodeBase64Group(text[4], '\0', '\0', '\0', Dialect::Tools);
    std::string expected = "abc";
    for (std::size_t k = 0; k < 3; ++k) {
        expected.push_back(static_cast<char>(second[k] ^ stream[3 + k]));
    }
    expected.resize(std::min(expected.find('\0'), expected.size()));
    EXPECT_EQ(decodeMimeString(*keyed.cipher, keyed.keyMaterial, text.substr(0, 5)).plain,
              expected);
    EXPECT_EQ(decodeMimeString(*keyed.cipher, keyed.keyMaterial, "").plain, "");
}

TEST(LinwodeForm, RefusesArgumentsBeyondTheLimits) {
    auto keyed = freshCipher();
    EXPECT_NO_THROW(encodeMimeString(*keyed.cipher, std::string(255, 'x')));
    EXPECT_NO_THROW(decodeMimeString(*keyed.cipher, keyed.keyMaterial, std::string(340, 'A')));
    try {
        encodeMimeString(*keyed.cipher, std::string(256, 'x'));
        ADD_FAILURE() << "no error";
    } catch (const ToolError& error) {
        EXPECT_STREQ(error.what(), "clear string too long: 256 bytes, at most 255");
    }
    try {
        decodeMimeString(*keyed.cipher, keyed.keyMaterial, std::string(341, 'A'));
        ADD_FAILURE() << "no error";
    } catch (const ToolError& error) {
        EXPECT_STREQ(error.what(), "base64 text too long: 341 characters, at most 340");
    }
}

TEST(FrontEnd, OnlyTheModesSecondCharacterCounts) {
    struct Case {
        const char* mode;
        bool encrypts;
    };
    const Case cases[] = {
        {"-e", true},  {"+e", true},  {"xe", true}, {"-encrypt", true}, {"-d", false},
        {"-E", false}, {"-x", false}, {"e", false}, {"", false},        {"ee", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isEncryptMode(c.mode), c.encrypts) << "mode '" << c.mode << "'";
    }
}

}  // namespace
}  // namespace morvel::tools
