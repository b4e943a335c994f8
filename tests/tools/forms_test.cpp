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

// The key byte passed to every cipher and keystream helper in this file, so the transformations
// under test and the reference keystreams agree byte for byte.
constexpr std::uint8_t keyByte = 0x5A;

// A fresh cipher on the built-in parameters, at keystream byte 0.
testing::KeyedCipher freshCipher() {
    // Each call builds a new cipher, so every transformation that takes one starts at keystream
    // byte 0, whatever earlier calls drew.
    return testing::keyedCipher({}, {}, keyByte);
}

// The first n keystream bytes of a fresh cipher on the built-in parameters; the reference
// computations combine clear bytes with these from index 0.
Bytes keystream(std::size_t n) {
    return testing::keystream({}, {}, keyByte, n);
}

// Test content that varies from byte to byte. For i = 2 the byte is 262 & 0xFF = 6, and the i /
// 251 term shifts the pattern after every 251 bytes, so the content does not simply repeat every
// 256 bytes.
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
    // The position sits behind a shared pointer, so every copy of the returned function advances
    // the same offset.
    auto offset = std::make_shared<std::size_t>(0);
    // data is captured by reference, so the caller's buffer must outlive every use of the reader.
    return [&data, step, offset](std::uint8_t* buffer, std::size_t capacity) {
        // Each call hands out the smallest of the caller's capacity, the step and what remains.
        // With capacity 100, step 7 and 10 bytes left it returns 7. Once everything has been
        // handed out it returns 0.
        const std::size_t count = std::min({capacity, step, data.size() - *offset});
        std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(*offset), count, buffer);
        *offset += count;
        return count;
    };
}

// Appends each written block to sink in write order; sink is captured by reference and must
// outlive the writer.
WriteBytes memoryWriter(Bytes& sink) {
    return [&sink](const std::uint8_t* data, std::size_t size) {
        sink.insert(sink.end(), data, data + size);
    };
}

// Encrypts with its own fresh cipher, so the output starts at keystream byte 0. The stated count
// is clear.size(), and a step of SIZE_MAX lets every read fill the caller's whole buffer.
Bytes pelvaneEncrypt(const Bytes& clear, std::size_t step = SIZE_MAX) {
    auto keyed = freshCipher();
    Bytes crypt;
    encodeMimeStream(*keyed.cipher, clear.size(), memoryReader(clear, step), memoryWriter(crypt));
    return crypt;
}

// Uses its own fresh cipher at the same keystream position as pelvaneEncrypt; a MalformedInput
// from decodeMimeStream passes through to the caller.
Bytes pelvaneDecrypt(const Bytes& crypt, std::size_t step = SIZE_MAX) {
    auto keyed = freshCipher();
    Bytes clear;
    decodeMimeStream(*keyed.cipher, memoryReader(crypt, step), memoryWriter(clear));
    return clear;
}

// The plain decryption: the whole body decoded group by group, a short last
// group completed with zero bytes, then cut to the count.
Bytes referencePelvaneDecrypt(const Bytes& crypt, std::size_t count) {
    // The first ten characters are the size field, so the body starts at index 10; crypt must hold
    // at least ten bytes.
    std::string body(crypt.begin() + 10, crypt.end());
    // Rounds the body up to whole groups: a 15-character body becomes 16, and a 16-character one
    // stays 16.
    body.resize((body.size() + 3) / 4 * 4, '\0');
    // Three keystream bytes per four-character group, so a 16-character body needs 12.
    const Bytes stream = keystream(body.size() / 4 * 3);
    Bytes decoded;
    for (std::size_t i = 0; i < body.size(); i += 4) {
        const auto group =
            decodeBase64Group(body[i], body[i + 1], body[i + 2], body[i + 3], Dialect::Tools);
        for (std::size_t k = 0; k < 3; ++k) {
            // decoded.size() before the push is the index of the byte being made, so byte k of
            // group g meets keystream byte 3g + k.
            decoded.push_back(group[k] ^ stream[decoded.size()]);
        }
    }
    // Cutting to count never lengthens the result: a count beyond what the body holds keeps every
    // decoded byte, filler included.
    decoded.resize(std::min(decoded.size(), count));
    return decoded;
}

TEST(SizeField, ReadsOnlyTheFirstTenCharacters) {
    struct Case {
        std::string field;
        std::optional<std::uint64_t> count;
    };
    // parseSizeField reads at most the first ten characters. It skips leading blanks, tabs, line
    // feeds and carriage returns, then takes digits up to the first other character. A sign, a
    // letter or no digit at all gives no count. "12345678901234" yields 1234567890 because only
    // ten characters are read. "         A5" has nine blanks and then a letter in the tenth place,
    // so its 5 is never reached.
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
    // The field is the decimal count, left-aligned and padded with blanks to ten characters;
    // largestClearSize fills all ten.
    EXPECT_EQ(formatSizeField(0), "0         ");
    EXPECT_EQ(formatSizeField(65536), "65536     ");
    EXPECT_EQ(formatSizeField(largestClearSize), "9999999999");
}

// Sizes around the streaming chunks (196608 clear bytes, 262144 characters)
// and a reader that trickles, against the whole-file form.
TEST(PelvaneForm, StreamingEqualsTheWholeFileForm) {
    // 196607 to 196610 put the end of the input just before, on, and one and two bytes after the
    // first chunk edge; 400000 spans three clear chunks.
    const std::size_t sizes[] = {0, 1, 2, 3, 4, 5, 196607, 196608, 196609, 196610, 400000};
    for (const std::size_t size : sizes) {
        const Bytes clear = patternBytes(size);
        // The reference takes keystream for whole three-byte groups: 4 bytes are two groups, (4 +
        // 2) / 3 * 3 = 6 keystream bytes.
        const std::string expected =
            testing::referencePelvaneFile(clear, keystream((size + 2) / 3 * 3));
        for (const std::size_t step : {SIZE_MAX, std::size_t{7}}) {
            // Only the small sizes, up to 5 here, are run again with the 7-byte reader.
            if (step == 7 && size > 5000) {
                continue;
            }
            const Bytes crypt = pelvaneEncrypt(clear, step);
            ASSERT_EQ(toString(crypt), expected) << "size " << size << " step " << step;
            // Ten characters of size field plus four per three clear bytes, rounded up: 400000
            // bytes give 10 + 4 × 133334 = 533346.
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
        // The stated count 12 exceeds the 10 bytes the reader holds, so the reader returns 0
        // before the count is met and the encoder refuses, naming both counts.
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
    // The decode form gets the encryption of the same clear bytes, so all three forms have
    // well-formed input and fail only where the test makes them fail.
    const Bytes crypt = pelvaneEncrypt(clear);
    using Run = std::function<void(MorvelCipher&, const ReadBytes&, const WriteBytes&)>;
    struct Form {
        const char* name;
        // Refers to clear or crypt, which both live until the loops end.
        const Bytes& input;
        Run run;
    };
    const Form forms[] = {
        {"quorrin", clear,
         [](MorvelCipher& c, const ReadBytes& r, const WriteBytes& w) { cryptStream(c, r, w); }},
        {"pelvane -e", clear,
         [&](MorvelCipher& c, const ReadBytes& r, const WriteBytes& w) {
             // Captures clear only for its size, the count that goes into the size field.
             encodeMimeStream(c, clear.size(), r, w);
         }},
        {"pelvane -d", crypt,
         [](MorvelCipher& c, const ReadBytes& r, const WriteBytes& w) {
             decodeMimeStream(c, r, w);
         }},
    };
    for (const Form& form : forms) {
        // Failing at the first, second or fourth write puts the failure in the first chunk and in
        // later ones.
        for (const int failingWrite : {1, 2, 4}) {
            auto keyed = freshCipher();
            int writes = 0;
            int writesAfterFailure = 0;
            const WriteBytes failing = [&](const std::uint8_t*, std::size_t) {
                ++writes;
                if (writes > failingWrite) ++writesAfterFailure;
                // Calls past the failing one are counted above; a transformation that went on
                // writing after the throw would raise writesAfterFailure, which must stay 0.
                if (writes == failingWrite)
                    throw ToolError("disk full at write " + std::to_string(writes));
            };
            try {
                form.run(*keyed.cipher, memoryReader(form.input, SIZE_MAX), failing);
                ADD_FAILURE() << form.name << ": no error for write " << failingWrite;
            } catch (const ToolError& error) {
                // The message must come back unchanged, so the caller sees the writer's own error,
                // not a replacement.
                EXPECT_EQ(std::string(error.what()),
                          "disk full at write " + std::to_string(failingWrite))
                    << form.name;
            }
            EXPECT_EQ(writesAfterFailure, 0) << form.name << " write " << failingWrite;
        }
        for (const std::size_t failingRead : {1, 3}) {
            auto keyed = freshCipher();
            std::size_t reads = 0;
            // The failing reader wraps a working one, so with failingRead 3 the first two calls
            // return real data before the throw.
            const ReadBytes reader = memoryReader(form.input, SIZE_MAX);
            const ReadBytes failing = [&](std::uint8_t* buffer, std::size_t capacity) {
                if (++reads == failingRead) throw ToolError("read failed");
                return reader(buffer, capacity);
            };
            Bytes sink;
            // Only the exception type is checked for read failures; the sink's content is not
            // examined.
            EXPECT_THROW(form.run(*keyed.cipher, failing, memoryWriter(sink)), ToolError)
                << form.name << " read " << failingRead;
        }
    }
}

// `text` cut into lines of `width` characters, each ended by `lineEnd`, as a
// mail program wraps a long line.
std::string wrapped(const std::string& text, std::size_t width, const std::string& lineEnd) {
    // With width 4 and "\n", "abcdefghij" becomes "abcd\nefgh\nij\n"; every line, including the
    // short last one, gets the line end.
    std::string lines;
    for (std::size_t start = 0; start < text.size(); start += width) {
        lines += text.substr(start, width) + lineEnd;
    }
    return lines;
}

// The cause a decryption was refused with, or "" when it was not.
std::string refusal(const Bytes& crypt, std::size_t step = SIZE_MAX) {
    // Only MalformedInput counts as a refusal; any other exception propagates out of this helper.
    try {
        pelvaneDecrypt(crypt, step);
    } catch (const MalformedInput& error) {
        return error.what();
    }
    return "";
}

// Edited counts, line breaks and whatever follows the groups the count needs:
// the output is always the leading bytes of what the body holds.
TEST(PelvaneForm, DecodesTheGroupsTheCountNeeds) {
    // Ten bytes including NUL, CR, LF, 0x1A and 0xFF fill three whole groups and one group holding
    // a single byte.
    const Bytes clear = toBytes(std::string("\0\r\n\x1a\xffhello", 10));
    const std::string body = toString(pelvaneEncrypt(clear)).substr(10);  // 16 characters
    Bytes held = clear;
    held.resize(12, 0);  // the two filler bytes of the last group decrypt to zero
    struct Case {
        std::string file;
        std::uint64_t stated;
        std::uint64_t written;
    };
    // written is the smaller of the stated count and the bytes that the groups present hold. A
    // stated 5 with no body writes nothing and is not refused. The first eight characters, two
    // groups, yield 6 bytes.
    const Case cases[] = {
        {"10        " + body, 10, 10},
        {"3         " + body, 3, 3},
        {"0         " + body, 0, 0},
        {"99        " + body, 99, 12},  // every decoded byte, filler included
        {"9999999999" + body + "\n", 9'999'999'999, 12},
        {"5         ", 5, 0},
        {"10        " + body.substr(0, 8), 10, 6},  // cut after a whole group
        // line breaks anywhere among the needed groups, as mail wraps them
        {"10        " + body.substr(0, 5) + "\r\n" + body.substr(5, 6) + "\n" + body.substr(11) +
             "\r",
         10, 10},
        {"10        \r\n" + body, 10, 10},
        {"13        " + body + "\r\n", 13, 12},
        // what follows the needed groups is never looked at
        {"10        " + body + "\r\n", 10, 10},
        {"10        " + body + "*=# ", 10, 10},
        {"4         " + body.substr(0, 8) + "*", 4, 4},
        {"4         " + body.substr(0, 8) + body.substr(0, 3), 4, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("file '" + c.file + "'");
        // Each case also runs with a three-byte reader, so line breaks and group edges fall across
        // reads.
        for (const std::size_t step : {SIZE_MAX, std::size_t{3}}) {
            auto keyed = freshCipher();
            Bytes output;
            const DecodedCount decoded = decodeMimeStream(
                *keyed.cipher, memoryReader(toBytes(c.file), step), memoryWriter(output));
            // The output must always be a prefix of held.
            EXPECT_EQ(output,
                      Bytes(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(c.written)));
            EXPECT_EQ(decoded.stated, c.stated);
            EXPECT_EQ(decoded.written, c.written);
        }
    }
}

// Anything in the needed groups that is neither an alphabet character nor a
// line break, and a needed group cut short, would decrypt to wrong bytes.
TEST(PelvaneForm, RefusesDamageInTheNeededGroupsByOffset) {
    // "0123456789" gives a 16-character body as well; every offset in the causes counts from the
    // start of the file, size field included.
    const std::string body = toString(pelvaneEncrypt(toBytes("0123456789"))).substr(10);
    struct Case {
        std::string file;
        std::string cause;
    };
    // The '*' replacing body character 5 is at 10 + 5 = 15. The tab after the CR LF inserted after
    // eight characters is at 10 + 8 + 2 = 20. A body cut to 15 characters ends the file at 25, and
    // the cause names that end. A stated 13 needs five groups, one more than 16 characters hold,
    // so the blank after the newline at 10 + 16 + 1 = 27 is examined, and "AB" leaves the fifth
    // group two characters short at 28.
    const Case cases[] = {
        {"10        " + body.substr(0, 5) + "*" + body.substr(6),
         "'*' at offset 15 is not a base64 character"},
        {"10        " + body.substr(0, 15) + "=", "'=' at offset 25 is not a base64 character"},
        {"10        " + body.substr(0, 4) + " " + body.substr(4),
         "byte 0x20 at offset 14 is not a base64 character"},
        {"10        " + body.substr(0, 7) + std::string(1, '\0') + body.substr(8),
         "byte 0x00 at offset 17 is not a base64 character"},
        {"10        " + body.substr(0, 8) + "\r\n\t" + body.substr(8),
         "byte 0x09 at offset 20 is not a base64 character"},
        {"10        " + body.substr(0, 15),
         "it ends at offset 25 inside a group of four characters that the byte count needs"},
        {"10        " + body.substr(0, 13) + "\r\n",
         "it ends at offset 25 inside a group of four characters that the byte count needs"},
        {"13        " + body + "\n ", "byte 0x20 at offset 27 is not a base64 character"},
        {"13        " + body + "AB",
         "it ends at offset 28 inside a group of four characters that the byte count needs"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(refusal(toBytes(c.file)), c.cause) << "file '" << c.file << "'";
        // A three-byte reader must report the same cause and offset as one that hands out the
        // whole file at once.
        EXPECT_EQ(refusal(toBytes(c.file), 3), c.cause) << "file '" << c.file << "'";
    }
}

// Every byte value in every position of a group: alphabet characters decode
// as the engine's coder has them, line breaks are skipped, all else is refused.
TEST(PelvaneForm, EveryByteValueInEveryPosition) {
    // One group per position and alphabet character, each a copy of "QUJD" with that one place
    // changed, so every alphabet character is decoded in every place of a group.
    std::string body;
    const std::string alphabet = base64Alphabet;
    for (std::size_t position = 0; position < 4; ++position) {
        for (const char c : alphabet) {
            std::string group = "QUJD";
            group[position] = c;
            body += group;
        }
    }
    // The engine's decryption of the stated 768 bytes must equal the reference decoding cut to the
    // same count.
    const Bytes crypt = toBytes("768       " + body);
    EXPECT_EQ(pelvaneDecrypt(crypt), referencePelvaneDecrypt(crypt, 768));

    // Second sweep: every byte value outside the alphabet goes in turn into each of the four
    // places of a one-group file that states 3 bytes.
    for (std::size_t position = 0; position < 4; ++position) {
        for (int c = 0; c < 256; ++c) {
            if (alphabet.find(static_cast<char>(c)) != std::string::npos) {
                continue;
            }
            std::string file = "3         QUJD";
            file[10 + position] = static_cast<char>(c);
            // A CR or LF is skipped, which leaves the group three characters long, so the file
            // ends inside it at 14. Any other byte is refused at its own offset, 10 + position.
            const std::string expected =
                c == '\r' || c == '\n'
                    ? "it ends at offset 14 inside a group of four characters that the byte "
                      "count needs"
                    : describeCharacter(static_cast<char>(c)) + " at offset " +
                          std::to_string(10 + position) + " is not a base64 character";
            EXPECT_EQ(refusal(toBytes(file)), expected) << "byte " << c << " at " << position;
        }
    }
}

// Mail-wrapped files of several chunks: line breaks fall inside groups and
// across chunk edges, and damage is found in whichever chunk it lies.
TEST(PelvaneForm, WrappedFilesOfManyChunks) {
    // 400000 clear bytes make a crypt file of 533346 characters, more than two 262144-character
    // chunks.
    const Bytes clear = patternBytes(400000);
    const std::string crypt = toString(pelvaneEncrypt(clear));
    for (const std::string lineEnd : {"\r\n", "\n"}) {
        const std::string file = wrapped(crypt, 76, lineEnd);
        // 65539 is not a multiple of 4 or of the 76-character line, so read edges land at shifting
        // places inside groups and line ends.
        for (const std::size_t step : {SIZE_MAX, std::size_t{65539}}) {
            EXPECT_EQ(pelvaneDecrypt(toBytes(file), step), clear);

            std::size_t late = file.size() - 1000;  // in the last of three chunks
            // If the chosen offset lands on a line break, stepping forward makes the '.' replace a
            // body character, so the refusal names that character's offset.
            while (file[late] == '\r' || file[late] == '\n') {
                ++late;
            }
            std::string damaged = file;
            damaged[late] = '.';
            EXPECT_EQ(refusal(toBytes(damaged), step),
                      "'.' at offset " + std::to_string(late) + " is not a base64 character");
            // Dropping the final line end and one more character leaves the last group a character
            // short; the cause names the new file length as the offset where it ends.
            EXPECT_EQ(refusal(toBytes(file.substr(0, file.size() - lineEnd.size() - 1)), step),
                      "it ends at offset " + std::to_string(file.size() - lineEnd.size() - 1) +
                          " inside a group of four characters that the byte count needs");
        }
    }
}

TEST(PelvaneForm, RefusesACryptFileWithoutAByteCount) {
    struct Case {
        std::string file;
        std::string cause;
    };
    // Fewer than ten characters are refused before any parsing; a full field that yields no count
    // is refused with a different cause.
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
    // 262143 and 262145 are one either side of 262144; the reader hands out 100000 bytes at a
    // time, so chunks are gathered from several reads.
    for (const std::size_t size :
         {std::size_t{0}, std::size_t{1}, std::size_t{262143}, std::size_t{262145}}) {
        const Bytes clear = patternBytes(size);
        const Bytes stream = keystream(size);
        Bytes expected(size);
        // The expected crypt is each clear byte XOR the keystream byte at the same index, starting
        // from 0.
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
    // Every length from 0 to largestClearString. The bytes range from 1 to 255, since (i × 37) %
    // 255 is at most 254.
    for (std::size_t length = 0; length <= largestClearString; ++length) {
        std::string clear(length, '\0');
        for (std::size_t i = 0; i < length; ++i) {
            clear[i] =
                static_cast<char>(1 + (i * 37) % 255);  // no zero byte: it would end the argument
        }
        auto keyed = freshCipher();
        // encodeMimeString returns the clear string as plain and the base64 text as crypt.
        const LinwodeLines encrypted = encodeMimeString(*keyed.cipher, clear);
        EXPECT_EQ(encrypted.plain, clear);
        ASSERT_EQ(encrypted.crypt,
                  testing::referenceBase64(toBytes(clear), keystream((length + 2) / 3 * 3)))
            << "length " << length;
        // Decryption repositions to byte 0 itself, whatever was drawn before.
        const LinwodeLines decrypted =
            decodeMimeString(*keyed.cipher, keyed.keyMaterial, encrypted.crypt);
        // decodeMimeString gets the key material, so it can reposition the keystream itself
        // although the cipher has already drawn bytes for the encryption.
        EXPECT_EQ(decrypted.plain, clear) << "length " << length;
        // The decryption returns the text it was given as crypt.
        EXPECT_EQ(decrypted.crypt, encrypted.crypt);
    }
}

TEST(LinwodeForm, DecodesAShortLastGroupAndCutsAtTheFirstZeroByte) {
    auto keyed = freshCipher();
    const std::string clear = "abcdef";
    // Six clear bytes are two whole groups, eight characters.
    const std::string text = encodeMimeString(*keyed.cipher, clear).crypt;  // 8 characters
    // Five characters: the second group is the fifth followed by three zero bytes.
    const Bytes stream = keystream(6);
    // Only the fifth character is kept; the rest of its group is filled with zero bytes, the form
    // decodeMimeString must follow for five characters.
    const auto second = decodeBase64Group(text[4], '\0', '\0', '\0', Dialect::Tools);
    std::string expected = "abc";
    for (std::size_t k = 0; k < 3; ++k) {
        // The second group meets keystream bytes 3 to 5.
        expected.push_back(static_cast<char>(second[k] ^ stream[3 + k]));
    }
    // The result is cut at its first zero byte. When there is none, find returns npos and the
    // minimum keeps the whole string.
    expected.resize(std::min(expected.find('\0'), expected.size()));
    EXPECT_EQ(decodeMimeString(*keyed.cipher, keyed.keyMaterial, text.substr(0, 5)).plain,
              expected);
    // An empty text decodes to an empty string rather than a refusal.
    EXPECT_EQ(decodeMimeString(*keyed.cipher, keyed.keyMaterial, "").plain, "");
}

TEST(LinwodeForm, RefusesArgumentsBeyondTheLimits) {
    auto keyed = freshCipher();
    // 255 bytes is the clear limit and 340 characters its base64 length, 85 groups of four for 85
    // × 3 = 255 bytes; one more of either is refused, with both numbers in the message.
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
    // Only the second character decides: 'e' there encrypts whatever comes before or after it, and
    // a mode shorter than two characters never encrypts.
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
