/*
 * Tests encodeEnvelope and decodeEnvelope against a model built by hand. The model has three '#'
 * marks, a ten-character count field, then the text XORed with keystream bytes 0, 1, 2, ... and
 * written as base64 groups of four characters, then three closing '#' marks. The fixture keys two
 * ciphers alike, so reference_ can replay the keystream one byte at a time while cipher_ runs the
 * code under test. After each call the tests read cipher_.position() to learn how many keystream
 * bytes were drawn. The cases cover count parsing, size limits, framing, line wrapping, damaged
 * bodies and refused sizes.
 */
#include "text_envelope.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace morvel;

// A text whose bytes run through every value when it is long enough.
std::string patternText(std::size_t length) {
    std::string text(length, '\0');
    for (std::size_t i = 0; i < length; ++i) {
        // 37 is odd, so multiplying by it steps through every residue modulo 256, and any 256
        // consecutive indices give each byte value once.
        text[i] = static_cast<char>((i * 37 + 11) & 0xFF);
    }
    return text;
}

std::string paddedField(const std::string& field) {
    // Pads a count field to its ten columns with blanks, so callers pass at most ten characters.
    return field + std::string(10 - field.size(), ' ');
}

std::uint32_t groupsOf(std::size_t bytes) {
    // Rounds up to whole three-byte groups: 1 to 3 bytes give 1 group, 4 bytes give 2, and 3073
    // bytes give 1025.
    return static_cast<std::uint32_t>((bytes + 2) / 3);
}

class Envelope : public ::testing::Test {
  protected:
    Envelope()
        : cipher_(Dialect::Window, defaultParameters()),
          reference_(Dialect::Window, defaultParameters()) {
        // Fixed byte patterns make every run draw the same keystream; a keyBlock value below zero
        // wraps modulo 256 in the cast.
        keys_.key.resize(cipher_.keyLength());
        for (std::size_t i = 0; i < keys_.key.size(); ++i) {
            keys_.key[i] = static_cast<std::uint8_t>(i * 7 + 1);
        }
        for (std::size_t i = 0; i < keys_.keyBlock.size(); ++i) {
            keys_.keyBlock[i] = static_cast<std::uint8_t>(255 - i * 3);
        }
        // Both ciphers get the same key, so reference_ yields the keystream that cipher_ uses
        // without moving cipher_'s position.
        cipher_.setKey(keys_);
        reference_.setKey(keys_);
    }

    // Keystream bytes 0 to n - 1, one nextByte() at a time from a second state.
    std::vector<std::uint8_t> keystream(std::size_t n) {
        // Seeking first makes each call start again from keystream byte 0, whatever earlier calls
        // drew.
        reference_.seek(keys_, 0);
        std::vector<std::uint8_t> bytes(n);
        for (auto& b : bytes) {
            b = reference_.nextByte();
        }
        return bytes;
    }

    // The body read group by group, blanks completing a short last group, each
    // byte combined with its keystream byte.
    std::string decodeBodyByHand(const std::string& body) {
        // Blanks round the body up to a multiple of four characters, so 6 characters get 2 blanks;
        // the keystream then covers three bytes per group.
        std::string padded = body + std::string((4 - body.size() % 4) % 4, ' ');
        const std::vector<std::uint8_t> stream = keystream(padded.size() / 4 * 3);
        std::string bytes;
        for (std::size_t j = 0; j < padded.size(); j += 4) {
            const auto group = decodeBase64Group(padded[j], padded[j + 1], padded[j + 2],
                                                 padded[j + 3], Dialect::Window);
            for (int k = 0; k < 3; ++k) {
                // bytes.size() is the running byte index, so byte k of group j meets keystream
                // byte 3j + k.
                bytes.push_back(static_cast<char>(group[k] ^ stream[bytes.size()]));
            }
        }
        return bytes;
    }

    // Checks the layout column by column and that the body carries the text,
    // completed with blank filler, under keystream bytes 0, 1, 2, ...
    void expectEnvelopeOf(const std::string& envelope, const std::string& plain) {
        if (plain.empty()) {
            // An empty text has no body and an unpadded field '0', seven characters in all.
            EXPECT_EQ(envelope, "###0###");
            return;
        }
        const std::size_t groups = groupsOf(plain.size());
        // The size is three marks, a ten-character field, four characters per group and three
        // marks, so a 10-byte text needs 4 groups and 32 characters; ASSERT stops here so the
        // substr calls below never run on a short string.
        ASSERT_EQ(envelope.size(), 16 + 4 * groups);
        EXPECT_EQ(envelope.substr(0, 3), "###");
        EXPECT_EQ(envelope.substr(3, 10), paddedField(std::to_string(plain.size())));
        EXPECT_EQ(envelope.substr(envelope.size() - 3), "###");
        const std::string body = envelope.substr(13, 4 * groups);
        for (char c : body) {
            ASSERT_GE(base64Value(c, Dialect::Window), 0)
                << "character " << int(c) << " in the body";
        }
        std::string completed = plain;
        // The last group is expected to be completed with blanks, so a 4-byte text decodes to its
        // 4 bytes plus 2 blanks.
        completed.resize(3 * groups, ' ');
        EXPECT_EQ(decodeBodyByHand(body), completed);
    }

    MorvelCipher cipher_;
    MorvelCipher reference_;
    KeyMaterial keys_;
};

TEST_F(Envelope, LayoutAndKeystreamUseForShortAndLongTexts) {
    struct Case {
        std::size_t length;
        std::size_t envelopeLength;
    };
    const Case cases[] = {
        {0, 7},
        {1, 20},
        {2, 20},
        {3, 20},
        {4, 24},
        {10, 32},
        // chunk edges inside the coder
        {3071, 16 + 4 * 1024},
        {3072, 16 + 4 * 1024},
        {3073, 16 + 4 * 1025},
        {10000, 16 + 4 * 3334},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        const std::string plain = patternText(c.length);
        const std::string envelope = encodeEnvelope(cipher_, keys_, plain);
        EXPECT_EQ(envelope.size(), c.envelopeLength);
        // Encoding draws one keystream byte per byte of the completed groups: 10 bytes leave
        // position 12, and the empty text leaves 0.
        EXPECT_EQ(cipher_.position(), 3 * groupsOf(c.length));
        expectEnvelopeOf(envelope, plain);

        EXPECT_EQ(decodeEnvelope(cipher_, keys_, envelope), plain);
        // Decoding starts again from byte 0 and draws the same count; it does not continue from
        // where the encode stopped.
        EXPECT_EQ(cipher_.position(), 3 * groupsOf(c.length));
    }
}

TEST_F(Envelope, TextsHoldingEveryByteValueComeBack) {
    std::string ascending(256, '\0');
    for (int i = 0; i < 256; ++i) {
        ascending[i] = static_cast<char>(i);
    }
    const std::string descending(ascending.rbegin(), ascending.rend());
    std::string random(5000, '\0');
    std::uint32_t state = 12345;
    for (char& c : random) {
        // A 32-bit linear congruential step; the top byte of each state becomes the next
        // character.
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 24);
    }
    // The literal is given an explicit length of four, so its zero byte stays in the text instead
    // of ending it.
    for (const std::string& plain : {ascending, descending, random, std::string("\r\n\0\x1a", 4)}) {
        const std::string envelope = encodeEnvelope(cipher_, keys_, plain);
        expectEnvelopeOf(envelope, plain);
        EXPECT_EQ(decodeEnvelope(cipher_, keys_, envelope), plain);
    }
}

TEST_F(Envelope, EachOperationStartsAtKeystreamByteZero) {
    const std::string plain = "Attack at dawn";
    const std::string first = encodeEnvelope(cipher_, keys_, plain);
    encodeEnvelope(cipher_, keys_, patternText(50));
    // Field 7 with only two groups: the body ends after a whole group, so this decodes with blank
    // padding and moves cipher_ off byte 0.
    decodeEnvelope(cipher_, keys_, "###7         ABCDEFGH###");
    EXPECT_EQ(encodeEnvelope(cipher_, keys_, plain), first);
    // Advancing the cipher by hand must not shift the next decode either, and two decodes in a row
    // must agree.
    cipher_.nextByte();
    EXPECT_EQ(decodeEnvelope(cipher_, keys_, first), plain);
    EXPECT_EQ(decodeEnvelope(cipher_, keys_, first), plain);
}

TEST_F(Envelope, FramingAroundTheMarkers) {
    struct Case {
        const char* name;
        std::function<std::string(const std::string&)> change;
        bool decodesToText;         // otherwise to the empty text
        std::uint32_t extraGroups;  // groups read beyond the body
    };
    const Case cases[] = {
        {"unchanged", [](const std::string& e) { return e; }, true, 0},
        {"CR LF after", [](const std::string& e) { return e + "\r\n"; }, true, 2},
        {"LF after", [](const std::string& e) { return e + "\n"; }, true, 1},
        {"more # at both ends", [](const std::string& e) { return "##" + e + "#####"; }, true, 0},
        {"no markers", [](const std::string& e) { return e.substr(3, e.size() - 6); }, true, 0},
        {"blank before", [](const std::string& e) { return " " + e; }, false, 1},
        {"LF before", [](const std::string& e) { return "\n" + e; }, false, 1},
        {"CR LF before", [](const std::string& e) { return "\r\n" + e; }, false, 2},
    };
    const std::string plain = "ten bytes!";
    const std::string envelope = encodeEnvelope(cipher_, keys_, plain);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Extra or missing marks still give the text, but anything before the opening marks gives
        // the empty text.
        EXPECT_EQ(decodeEnvelope(cipher_, keys_, c.change(envelope)), c.decodesToText ? plain : "");
        // The ten-byte text needs 4 groups, which is position 12; a trailing CR LF adds 2 groups,
        // which is position 18.
        EXPECT_EQ(cipher_.position(), 3 * (groupsOf(plain.size()) + c.extraGroups));
    }
}

TEST_F(Envelope, CountFieldCutsOrPadsTheDecodedBytes) {
    struct Case {
        std::string field;
        std::string expected;
    };
    // The count stops at the first non-digit after leading blanks or one '+': '2x' gives 2 and
    // 'x6' gives 0. A count above the six decoded bytes is made up with blanks.
    const Case cases[] = {
        {"6", "abcdef"},
        {"4", "abcd"},
        {"10", "abcdef    "},
        {"0", ""},
        {"0000000006", "abcdef"},  // ten digits, no blank
        {"+5", "abcde"},
        {"  3", "abc"},
        {"2x", "ab"},
        {"-0", ""},
        {"x6", ""},
    };
    const std::string envelope = encodeEnvelope(cipher_, keys_, "abcdef");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        const std::string edited =
            envelope.substr(0, 3) + paddedField(c.field) + envelope.substr(13);
        EXPECT_EQ(decodeEnvelope(cipher_, keys_, edited), c.expected);
        EXPECT_EQ(cipher_.position(), 6u);  // the body is read whatever the count
    }
}

TEST_F(Envelope, CountIsReadAsUnsignedDecimal) {
    struct Case {
        std::string stripped;  // the text between the markers, without a body
        std::uint32_t count;
    };
    // Leading whitespace is skipped and one sign is taken, and '12ab' stops at 'a'. A second sign,
    // or a blank after the sign, gives 0. The largest count accepted is 16777216.
    const Case cases[] = {
        {"5", 5},
        {" \t\r\n\v\f7", 7},
        {"+3", 3},
        {"-0", 0},
        {"12ab", 12},
        {"abc", 0},
        {"- 5", 0},
        {"+-5", 0},
        {"", 0},
        {"   ", 0},
        {"16777216", maxEnvelopeCount},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stripped);
        // With no body the whole count comes out as blanks, so '###5###' gives five blanks.
        EXPECT_EQ(decodeEnvelope(cipher_, keys_, "###" + c.stripped + "###"),
                  std::string(c.count, ' '));
        // Blanks beyond the body take no keystream, so position stays 0 even at the largest count.
        EXPECT_EQ(cipher_.position(), 0u);
    }
}

TEST_F(Envelope, CountAboveTheLimitIsRefusedBeforeAnyWork) {
    struct Case {
        std::string field;
        std::uint64_t count;
    };
    // A field shorter than ten runs into the body letters, as in '16777217AA', and reading stops
    // at the first 'A'. '-9999999999' has eleven characters, so only '-999999999' is read, and
    // 2^32 - 999999999 = 3294967297.
    const Case cases[] = {
        {"16777217", 16777217u},     {"1234567890", 1234567890u},
        {"4294967295", 4294967295u}, {"9999999999", 4294967295u},   // above 2^32 - 1
        {"-1", 4294967295u},                                        // minus modulo 2^32
        {"-999999999", 3294967297u}, {"-9999999999", 3294967297u},  // only ten characters are read
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        // Starting from 5 lets the check below show the refusal came before any seek or keystream
        // draw.
        cipher_.seek(keys_, 5);
        try {
            decodeEnvelope(cipher_, keys_, "###" + c.field + "AAAAAAAA###");
            ADD_FAILURE() << "not refused";
        } catch (const EnvelopeCountError& error) {
            EXPECT_EQ(error.count(), c.count);
            EXPECT_EQ(std::string(error.what()),
                      "envelope asks for " + std::to_string(c.count) +
                          " bytes, more than the limit of 16777216 bytes");
        }
        EXPECT_EQ(cipher_.position(), 5u);
    }
}

TEST_F(Envelope, TextAboveTheLimitIsRefused) {
    const std::string plain(std::size_t{maxEnvelopeCount} + 1, 'x');
    // As with decoding, a refused encode must leave the position where it was.
    cipher_.seek(keys_, 5);
    try {
        encodeEnvelope(cipher_, keys_, plain);
        ADD_FAILURE() << "not refused";
    } catch (const EnvelopeCountError& error) {
        EXPECT_EQ(error.count(), std::uint64_t{maxEnvelopeCount} + 1);
        EXPECT_STREQ(error.what(),
                     "text of 16777217 bytes is longer than the envelope limit of 16777216 bytes");
    }
    EXPECT_EQ(cipher_.position(), 5u);
}

// The longest text for an envelope size is one whose envelope fits that size,
// while one byte more would not.
TEST_F(Envelope, LongestEnvelopedTextFitsAndOneMoreByteDoesNot) {
    // A size below 16 columns leaves no room for a group, so the longest text is 0.
    EXPECT_EQ(longestEnvelopedText(0), 0u);
    EXPECT_EQ(longestEnvelopedText(15), 0u);
    // Each group adds 4 columns and 3 bytes. Sizes 20 and 23 give 3 bytes and 24 gives 6. Sizes
    // 30000, 30001 and 30003 all give (30000 - 16) / 4 = 7496 groups, which is 22488 bytes.
    for (const std::size_t size : {16u, 19u, 20u, 23u, 24u, 27u, 30000u, 30001u, 30003u}) {
        const std::size_t longest = longestEnvelopedText(size);
        EXPECT_LE(encodeEnvelope(cipher_, keys_, patternText(longest)).size(), size) << size;
        EXPECT_GT(encodeEnvelope(cipher_, keys_, patternText(longest + 1)).size(), size) << size;
    }
}

// Line breaks that a mail program puts into a long envelope, inside groups or
// between them, are skipped: the text comes back exactly.
TEST_F(Envelope, WrappedEnvelopesDecodeExactly) {
    // 500 bytes fill 167 groups, a 684-character envelope.
    const std::string plain = patternText(500);
    const std::string envelope = encodeEnvelope(cipher_, keys_, plain);
    const auto wrapped = [&](std::size_t width, const std::string& lineEnd) {
        std::string lines;
        // Cuts every width characters and ends each piece with lineEnd, the last piece included.
        // Widths 76 and 17 split groups, and width 13 leaves the marks and field alone on the
        // first line.
        for (std::size_t start = 0; start < envelope.size(); start += width) {
            lines += envelope.substr(start, width) + lineEnd;
        }
        return lines;
    };
    struct Case {
        const char* name;
        std::string text;
        std::uint32_t extraGroups;  // groups read after the needed ones
    };
    const Case cases[] = {
        {"CR LF every 76", wrapped(76, "\r\n"), 2},
        {"LF every 76", wrapped(76, "\n"), 1},
        {"LF every 17", wrapped(17, "\n"), 1},
        {"CR LF every 13: the body on lines of its own", wrapped(13, "\r\n"), 2},
        {"a line break before the closing marker",
         envelope.substr(0, envelope.size() - 3) + "\r\n###", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeEnvelope(cipher_, keys_, c.text), plain);
        // With no extra groups the position would be 501; a trailing CR LF case expects 3 * 169 =
        // 507.
        EXPECT_EQ(cipher_.position(), 3 * (groupsOf(plain.size()) + c.extraGroups));
    }
}

// Anything else outside the alphabet among the groups the count needs, and a
// needed group cut short, would give wrong bytes: refused, saying what and
// where. After the needed groups nothing is looked at.
TEST_F(Envelope, DamagedBodiesAreRefused) {
    const std::string plain = "twelve bytes";
    const std::string envelope = encodeEnvelope(cipher_, keys_, plain);
    // head holds the marks and field (13 characters); body holds the 16 characters of the four
    // groups that twelve bytes need.
    const std::string head = envelope.substr(0, 13);
    const std::string body = envelope.substr(13, 16);
    const std::string cutShort =
        "damaged envelope: its base64 text ends inside a group of four characters that the byte "
        "count needs";
    struct Case {
        const char* name;
        std::string text;
        std::string message;  // empty: decodes to the plain text
    };
    // Columns count from 1 on each line, so body character 5 sits at line index 18, which is
    // column 19. Printable characters are quoted and others are shown as a hex byte. '=' counts as
    // outside the alphabet. Fifteen body characters leave the fourth needed group one short, while
    // damage after the fourth group is never read.
    const Case cases[] = {
        {"'*' in the body", head + body.substr(0, 5) + "*" + body.substr(6) + "###",
         "damaged envelope: '*' at line 1, column 19 is not a base64 character"},
        {"blank in the body", head + " " + body.substr(1) + "###",
         "damaged envelope: byte 0x20 at line 1, column 14 is not a base64 character"},
        {"'=' after a line break", head + body.substr(0, 8) + "\r\n=" + body.substr(9) + "###",
         "damaged envelope: '=' at line 2, column 1 is not a base64 character"},
        {"zero byte", head + body.substr(0, 15) + std::string(1, '\0') + "###",
         "damaged envelope: byte 0x00 at line 1, column 29 is not a base64 character"},
        {"'#' inside", head + body.substr(0, 7) + "#" + body.substr(8) + "###",
         "damaged envelope: '#' at line 1, column 21 is not a base64 character"},
        {"tab among line breaks", head + body.substr(0, 4) + "\n\t\n" + body.substr(4) + "###",
         "damaged envelope: byte 0x09 at line 2, column 1 is not a base64 character"},
        {"last character cut off", head + body.substr(0, 15) + "###", cutShort},
        {"last character cut off, markers lost", head + body.substr(0, 15), cutShort},
        {"cut off before a line break", head + body.substr(0, 13) + "\r\n###", cutShort},
        {"after the needed groups", head + body + "*= \t###", ""},
        {"line end after the marker", envelope + "\r\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            // A case expecting a message fails here when nothing is thrown; one expecting none
            // fails in the catch when something is.
            EXPECT_EQ(decodeEnvelope(cipher_, keys_, c.text), plain);
            EXPECT_EQ(c.message, "") << "not refused";
        } catch (const EnvelopeBodyError& error) {
            EXPECT_EQ(error.what(), c.message);
        }
    }
}

// The count names more bytes than whole groups that the body holds: the
// bytes there are, then blanks.
TEST_F(Envelope, BodyEndingAfterAWholeGroupIsPaddedWithBlanks) {
    // 21 characters keep the 13-character head and two whole groups, six of the twelve bytes; the
    // count of 12 is made up with six blanks.
    const std::string envelope = encodeEnvelope(cipher_, keys_, "twelve bytes");
    for (const std::string& cut : {envelope.substr(0, 21) + "###", envelope.substr(0, 21),
                                   envelope.substr(0, 21) + "\r\n"}) {
        SCOPED_TRACE(cut);
        EXPECT_EQ(decodeEnvelope(cipher_, keys_, cut), "twelve      ");
        // Only the two groups present draw keystream, giving position 6 whatever follows them.
        EXPECT_EQ(cipher_.position(), 6u);
    }
}

TEST_F(Envelope, TextsOfOnlyHashesDecodeToTheEmptyText) {
    for (std::size_t length : {0, 1, 2, 3, 6, 7, 13, 14, 30}) {
        SCOPED_TRACE(length);
        // Seeking to 9 first shows decoding resets to byte 0 even when there is nothing to decode.
        cipher_.seek(keys_, 9);
        EXPECT_EQ(decodeEnvelope(cipher_, keys_, std::string(length, '#')), "");
        EXPECT_EQ(cipher_.position(), 0u);
    }
}

}  // namespace
