/*
 * Checks the text:: helpers that use one-based positions. Writing or reading past the end
 * lengthens the string with blanks. Padded substrings always return count characters, and
 * open-ended substrings give the empty string past the end. strip trims a character set from both
 * ends only, indexOf returns zero when absent, and position zero throws std::out_of_range.
 */
#include "text_string.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

using namespace morvel;

TEST(TextString, PositionsAreOneBasedAndGrowWithBlanks) {
    struct Case {
        std::string text;
        std::size_t position;
        char written;
        std::string expected;
    };
    const Case cases[] = {
        {"abc", 1, 'X', "Xbc"},     {"abc", 3, 'X', "abX"}, {"abc", 4, 'X', "abcX"},
        {"abc", 7, 'X', "abc   X"}, {"", 1, 'X', "X"},      {"", 3, 'X', "  X"},
    };
    for (const Case& c : cases) {
        std::string s = c.text;
        // text::at returns a writable reference, so assigning through it changes s; position 7 on
        // 'abc' adds three blanks before the 'X'.
        text::at(s, c.position) = c.written;
        EXPECT_EQ(s, c.expected) << "'" << c.text << "' at " << c.position;
    }
}

TEST(TextString, ReadingPastTheEndLengthensWithBlanks) {
    std::string s = "ab";
    // Even a read lengthens the string: position 5 on 'ab' adds three blanks, and reading within
    // it changes nothing.
    EXPECT_EQ(text::at(s, 5), ' ');
    EXPECT_EQ(s, "ab   ");
    EXPECT_EQ(text::at(s, 2), 'b');
    EXPECT_EQ(s, "ab   ");
}

TEST(TextString, PaddedSubStringHasExactlyCountCharacters) {
    struct Case {
        std::string text;
        std::size_t start;
        std::size_t count;
        std::string expected;
    };
    // Characters past the end come from the padding argument, so start 5 with count 4 on 'abcdef'
    // gives 'ef' and two dots.
    const Case cases[] = {
        {"abcdef", 1, 3, "abc"},   {"abcdef", 4, 3, "def"}, {"abcdef", 5, 4, "ef.."},
        {"abcdef", 6, 1, "f"},     {"abcdef", 7, 2, ".."},  {"abcdef", 20, 3, "..."},
        {"", 1, 10, ".........."}, {"abc", 2, 0, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text::paddedSubString(c.text, c.start, c.count, '.'), c.expected)
            << "'" << c.text << "' from " << c.start << " count " << c.count;
    }
}

TEST(TextString, SubStringToTheEnd) {
    struct Case {
        std::string text;
        std::size_t start;
        std::string expected;
    };
    const Case cases[] = {
        {"abcdef", 1, "abcdef"}, {"abcdef", 3, "cdef"}, {"abcdef", 6, "f"},
        {"abcdef", 7, ""},       {"abcdef", 100, ""},   {"", 1, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text::subString(c.text, c.start), c.expected)
            << "'" << c.text << "' from " << c.start;
    }
}

TEST(TextString, StripRemovesSetCharactersFromBothEndsOnly) {
    struct Case {
        std::string text;
        std::string set;
        std::string expected;
    };
    // Stripping stops at the first character outside the set, so a leading blank shields the marks
    // behind it, and a trailing line end shields the closing marks.
    const Case cases[] = {
        {"###abc###", "#", "abc"},
        {"#a#b#", "#", "a#b"},
        {" ###abc###", "#", " ###abc"},
        {"###abc###\r\n", "#", "abc###\r\n"},
        {"####", "#", ""},
        {"#", "#", ""},
        {"", "#", ""},
        {"abc", "#", "abc"},
        {"xyabcyx", "xy", "abc"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text::strip(c.text, c.set), c.expected) << "'" << c.text << "'";
    }
}

TEST(TextString, IndexOfIsOneBasedAndZeroWhenAbsent) {
    EXPECT_EQ(text::indexOf("ABCA", 'A'), 1u);
    EXPECT_EQ(text::indexOf("ABCA", 'C'), 3u);
    EXPECT_EQ(text::indexOf("ABCA", 'x'), 0u);
    EXPECT_EQ(text::indexOf("", 'A'), 0u);
}

TEST(TextString, PositionZeroIsRefused) {
    std::string s = "abc";
    EXPECT_THROW(text::at(s, 0), std::out_of_range);
    EXPECT_THROW(text::paddedSubString(s, 0, 2, ' '), std::out_of_range);
    EXPECT_THROW(text::subString(s, 0), std::out_of_range);
    // A refused call leaves the string as it was, although at() would otherwise lengthen it.
    EXPECT_EQ(s, "abc");
}

}  // namespace
