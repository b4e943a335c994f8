// Reading parameter files in both dialects, and choosing between the file and
// the built-in parameter set.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "morvel_cipher.h"
#include "test_input.h"

namespace morvel {

// Readable failure output for whole parameter sets.
void PrintTo(const ParameterSet& p, std::ostream* os) {
    *os << "lengths";
    // Defined in morvel itself, outside the unnamed namespace, because googletest finds PrintTo by
    // argument-dependent lookup, which looks only in ParameterSet's own namespace.
    for (const auto v : p.lengths) *os << ' ' << v;
    *os << " taps";
    for (const auto& t : p.taps) *os << ' ' << t[0] << ',' << t[1] << ',' << t[2];
    *os << " tables";
    for (const auto& t : p.tableParams) {
        // Cast so table bytes print as numbers, not characters.
        for (const auto v : t) *os << ' ' << static_cast<int>(v);
    }
    *os << " tab_manip " << p.tabManip << " prerun " << p.prerun;
}

namespace {

// The ParameterReading result is dropped; only the values read count here.
ParameterSet readText(const std::string& text, Dialect dialect) {
    std::istringstream in(text);
    ParameterSet params;
    readParameters(in, dialect, params);
    return params;
}

// first, then `count` times `fill`, then tail (built step by step: g++ 12
// warns falsely on chained concatenation here).
std::string repeated(char first, char fill, std::size_t count, const std::string& tail) {
    // Example: repeated('#', 'c', 300, " prerun 6") is one 301-character word opening with '#',
    // then " prerun 6".
    std::string text(1, first);
    text.append(count, fill);
    text.append(tail);
    return text;
}

using Expect = std::function<void(ParameterSet&)>;

void lengths1to8(ParameterSet& p) {
    p.lengths = {1, 2, 3, 4, 5, 6, 7, 8};
}

// window and tools each turn a freshly constructed set into the result expected from that dialect,
// so one text can expect different values per dialect.
struct Case {
    const char* what;
    std::string text;
    Expect window;  // expected changes to an all-zero set
    Expect tools;
};

// Every case is read twice from the same text, once per dialect.
void checkCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ParameterSet window, tools;
        c.window(window);
        c.tools(tools);
        EXPECT_EQ(readText(c.text, Dialect::Window), window) << "window dialect";
        EXPECT_EQ(readText(c.text, Dialect::Tools), tools) << "tools dialect";
    }
}

Expect nothing = [](ParameterSet&) {};
Expect prerun(std::uint32_t value) {
    return [value](ParameterSet& p) { p.prerun = value; };
}
Expect tabManip(std::int32_t value) {
    return [value](ParameterSet& p) { p.tabManip = value; };
}

TEST(ParameterFile, KeywordsWordsAndComments) {
    // Matches tapText: register r gets taps r, r+1 and r+2.
    const Expect all = [](ParameterSet& p) {
        lengths1to8(p);
        for (std::uint32_t r = 0; r < 8; ++r) p.taps[r] = {r, r + 1, r + 2};
        p.tabManip = 1;
        p.prerun = 9;
    };
    const std::string tapText = "0 1 2 1 2 3 2 3 4 3 4 5 4 5 6 5 6 7 6 7 8 7 8 9";
    // Both dialects share these word rules: keywords count only in lower case and as whole words,
    // unknown words are skipped, a later keyword overwrites an earlier one, and a value beyond a
    // keyword's count is an unknown word. A word that is not a number where a value belongs, even
    // a keyword or a #, stops all reading: "lengths 1 2 3 taps ..." keeps 1, 2, 3, leaves the
    // other lengths 0 and never reads the taps. A # opens a comment only at a word's start.
    const std::vector<Case> cases = {
        {"empty file", "", nothing, nothing},
        {"comments only", "# one\n#two three\n   #\n", nothing, nothing},
        {"one keyword", "prerun 3", prerun(3), prerun(3)},
        {"every keyword, any order, spread over lines",
         "prerun\n9 tab_manip 1\ntaps " + tapText + "\nlengths 1 2 3\n4 5 6 7 8\n", all, all},
        {"wrong case and attached characters are ignored words",
         "Lengths 1 LENGTHS 2 lengths: 3 lengths8 4 prerun 2", prerun(2), prerun(2)},
        {"a later keyword wins", "prerun 5 prerun 7", prerun(7), prerun(7)},
        {"a keyword where a number belongs ends the reading", "lengths 1 2 3 taps " + tapText,
         [](ParameterSet& p) { p.lengths = {1, 2, 3, 0, 0, 0, 0, 0}; },
         [](ParameterSet& p) { p.lengths = {1, 2, 3, 0, 0, 0, 0, 0}; }},
        {"a surplus value is an ignored word", "lengths 1 2 3 4 5 6 7 8 9 prerun 4",
         [](ParameterSet& p) { lengths1to8(p), p.prerun = 4; },
         [](ParameterSet& p) { lengths1to8(p), p.prerun = 4; }},
        {"comment words run to the end of their line", "#note lengths 9\n# prerun 8\nprerun 1\n",
         prerun(1), prerun(1)},
        {"a comment after the values", "lengths 1 2 3 4 5 6 7 8 # prerun 9\nprerun 2",
         [](ParameterSet& p) { lengths1to8(p), p.prerun = 2; },
         [](ParameterSet& p) { lengths1to8(p), p.prerun = 2; }},
        {"a # where a number belongs ends the reading", "lengths 1 2 # 3 4 5 6 7 8\nprerun 2",
         [](ParameterSet& p) { p.lengths = {1, 2, 0, 0, 0, 0, 0, 0}; },
         [](ParameterSet& p) { p.lengths = {1, 2, 0, 0, 0, 0, 0, 0}; }},
        {"a # inside a word opens no comment", "ab#c prerun 6", prerun(6), prerun(6)},
        {"the last value may end the file", "tab_manip 1", tabManip(1), tabManip(1)},
        {"all six whitespace bytes separate", "prerun\t\n\v\f\r 5", prerun(5), prerun(5)},
        {"other bytes are no whitespace",
         std::string("prerun\xA0 5 tab_manip\x85 1\x00 prerun 2 prerun\x00 3", 42), prerun(2),
         prerun(2)},
        {"a number ends at the first byte that cannot continue it", "prerun 5x tab_manip 1",
         [](ParameterSet& p) { p.prerun = 5, p.tabManip = 1; },  // x is a word of its own
         [](ParameterSet& p) { p.prerun = 5, p.tabManip = 1; }},
        {"a word longer than 255 characters is ignored", repeated('w', 'w', 300, " prerun 6"),
         prerun(6), prerun(6)},
        {"a long word opening a comment", repeated('#', 'c', 300, " prerun 6\nprerun 2"), prerun(2),
         prerun(2)},
    };
    checkCases(cases);
}

// The tools dialect accepts unsigned values up to 65535 and tab_manip from -32768 to 65535,
// storing 65535 as -1; a value outside stops the reading, so a following tab_manip 1 is lost.
// Tools negatives wrap modulo 2^16: -1 gives 65535 and -65535 gives 1. The window dialect wraps
// modulo 2^32: 4294967301 gives 5, -1 gives 4294967295 and -65535 gives 4294901761.
TEST(ParameterFile, NumberForms) {
    // The window dialect reads plain decimal: "010" is 10 and "0x10" is 0 followed by the word
    // x10. The tools dialect reads C prefixes, so 010 is octal 8 and 0x10 is 16, while "09" is 0
    // followed by the surplus word 9. "0xg" is 0 and a word in the window dialect but stops the
    // tools one, keeping the earlier prerun 5.
    const std::vector<Case> cases = {
        {"leading zero", "prerun 010", prerun(10), prerun(8)},
        {"hexadecimal", "prerun 0x10 tab_manip 1",
         [](ParameterSet& p) { p.tabManip = 1; },  // 0, then the word x10
         [](ParameterSet& p) { p.prerun = 16, p.tabManip = 1; }},
        {"hexadecimal capitals", "prerun 0XfF", prerun(0), prerun(255)},
        {"0x without a digit cannot be read", "prerun 5 prerun 0xg tab_manip 1",
         [](ParameterSet& p) { p.prerun = 0, p.tabManip = 1; }, prerun(5)},
        {"octal stops at 8", "prerun 09 tab_manip 1",
         [](ParameterSet& p) { p.prerun = 9, p.tabManip = 1; },
         [](ParameterSet& p) { p.prerun = 0, p.tabManip = 1; }},
        {"plus sign", "prerun +12", prerun(12), prerun(12)},
        {"a sign without a digit cannot be read", "prerun - 5 tab_manip 1", nothing, nothing},
        {"largest tools value", "prerun 65535", prerun(65535), prerun(65535)},
        {"above 65535", "prerun 70000 tab_manip 1",
         [](ParameterSet& p) { p.prerun = 70000, p.tabManip = 1; }, nothing},
        {"above 65535 in hexadecimal", "prerun 0x10000", prerun(0), nothing},
        {"minus one in an unsigned field", "taps -1",
         [](ParameterSet& p) { p.taps[0][0] = 4294967295u; },
         [](ParameterSet& p) { p.taps[0][0] = 65535; }},
        {"window numbers wrap modulo 2^32", "prerun 4294967301", prerun(5), nothing},
        {"a long number wraps", "prerun 100000000000000000001", prerun(1661992961), nothing},
        {"negative tab_manip", "tab_manip -1", tabManip(-1), tabManip(-1)},
        {"tab_manip is 16 bits in the tools", "tab_manip 65535", tabManip(65535), tabManip(-1)},
        {"lowest tools tab_manip", "tab_manip -32768", tabManip(-32768), tabManip(-32768)},
        {"below the lowest tools tab_manip", "tab_manip -32769", tabManip(-32769), nothing},
        {"window tab_manip wraps to 32 bits", "tab_manip 4294967297", tabManip(1), nothing},
        {"negative unsigned in the tools", "prerun -65535", prerun(4294901761u), prerun(1)},
    };
    checkCases(cases);
}

// Only the tools dialect limits comment lines: a # word plus up to 254 further characters reads,
// 255 stops it. The window dialect instead ends a comment after 255 characters and reads the rest
// of that line as words, so the 256th character may start "prerun".
TEST(ParameterFile, LongCommentLines) {
    // The word "#", then `rest` characters (a blank and letters) before the tail.
    auto comment = [](std::size_t rest, const std::string& tail) {
        std::string text = "# ";
        text.append(rest - 1, 'c');
        text.append(tail);
        return text;
    };
    const Expect both = [](ParameterSet& p) { p.prerun = 4, p.tabManip = 1; };
    const std::vector<Case> cases = {
        {"254 characters", comment(254, "\nprerun 1"), prerun(1), prerun(1)},
        {"255 characters", comment(255, "\nprerun 1"), prerun(1), nothing},
        {"more than 255, the rest read as words", comment(255, " prerun 4\ntab_manip 1"), both,
         nothing},
        {"the 256th character starts a word", comment(255, "prerun 4 words\ntab_manip 1"), both,
         nothing},
        {"a comment that ends the file", comment(10, ""), nothing, nothing},
        // Counted as a text-mode reader sees the line: CR LF is one line end.
        {"254 characters and CR LF", comment(254, "\r\nprerun 1"), prerun(1), prerun(1)},
        {"255 characters and CR LF", comment(255, "\r\nprerun 1"), prerun(1), nothing},
        {"a carriage return alone is a character", comment(254, "\r\r\nprerun 1"), prerun(1),
         nothing},
    };
    checkCases(cases);
}

// Table values are single characters, not numbers: a blank between groups is optional, a '#' among
// them is a value (35) rather than a comment, and a # after all 66 characters is a comment again.
TEST(ParameterFile, TablesAreCharacters) {
    std::string grouped, packed;
    for (int t = 0; t < 11; ++t) {
        std::string group;
        // Entry t*6+k is '!' plus that index mod 90, so the bytes run from '!' to 'z'; entry 65
        // gives '!' + 65, checked below.
        for (int k = 0; k < 6; ++k) group += static_cast<char>('!' + (t * 6 + k) % 90);
        grouped += group + (t % 2 ? "\n" : " ");
        packed += group;
    }
    // Index 4 lies in table 0 in both texts, before any separator.
    grouped[4] = '#';
    packed[4] = '#';
    const ParameterSet a = readText("tables " + grouped, Dialect::Tools);
    EXPECT_EQ(a, readText("tables " + packed, Dialect::Tools));
    EXPECT_EQ(a, readText("tables\n" + packed + " # a comment", Dialect::Window));
    EXPECT_EQ(a.tableParams[0][4], 35);
    EXPECT_EQ(a.tableParams[10][5], '!' + 65 % 90);

    // The digit 1 is kept as its character code 49.
    const ParameterSet digits = readText("tables 1", Dialect::Window);
    EXPECT_EQ(digits.tableParams[0][0], 49);

    // 30 characters fill tables 0 to 4, six each; tables 5 to 10 stay zero.
    const ParameterSet partial = readText("tables " + packed.substr(0, 30), Dialect::Window);
    for (int t = 0; t < 11; ++t) {
        for (int k = 0; k < 6; ++k) {
            EXPECT_EQ(partial.tableParams[t][k], t < 5 ? a.tableParams[t][k] : 0);
        }
    }
}

// Where the reading stopped, as the programs show it; empty: it ran to the end.
TEST(ParameterFile, WhereTheReadingStopped) {
    struct StopCase {
        const char* what;
        std::string text;
        std::string window;
        std::string tools;
    };
    const std::string tail = " 29 31 37 41 43 47 53\nprerun 1\n";
    // Entries in messages count from 0: "lengths 1 2\n3 taps 1" fills lengths[0] to lengths[2], so
    // taps stops at lengths[3], and "tables abcdefg" fills tables[0][0..5] and tables[1][0]. A
    // message quotes the whole word, so '23,' names lengths[1]: 23 went to lengths[0] and the
    // comma stopped the reading. Shown words escape control bytes and are cut to 40 characters
    // plus "...". The window dialect has no stop for a range, a comment length or a bare 0x.
    const StopCase cases[] = {
        {"a complete file", "# set\nlengths 1 2 3 4 5 6 7 8\n# end", "", ""},
        {"commas after the numbers", "# set\nlengths 23," + tail,
         "reading stopped at line 2, word '23,' as lengths[1]: not a number",
         "reading stopped at line 2, word '23,' as lengths[1]: not a number"},
        {"a keyword where a number belongs", "lengths 1 2\n3 taps 1",
         "reading stopped at line 2, word 'taps' as lengths[3]: not a number",
         "reading stopped at line 2, word 'taps' as lengths[3]: not a number"},
        {"a comment where a number belongs", "taps 1 2 #3",
         "reading stopped at line 1, word '#3' as taps[0][2]: not a number",
         "reading stopped at line 1, word '#3' as taps[0][2]: not a number"},
        {"a sign without digits", "tab_manip -x",
         "reading stopped at line 1, word '-x' as tab_manip: not a number",
         "reading stopped at line 1, word '-x' as tab_manip: not a number"},
        {"the end of the file in a keyword's values", "lengths 1 2 3\n",
         "reading stopped at the end of the file, before lengths[3]",
         "reading stopped at the end of the file, before lengths[3]"},
        {"the end of the file right after a value", "taps 1",
         "reading stopped at the end of the file, before taps[0][1]",
         "reading stopped at the end of the file, before taps[0][1]"},
        {"the end of the file in the tables", "tables abcdefg",
         "reading stopped at the end of the file, before tables[1][1]",
         "reading stopped at the end of the file, before tables[1][1]"},
        {"above 65535 in the tools", "\n\nprerun 100000\ntab_manip 1", "",
         "reading stopped at line 3, word '100000' as prerun: more than 65535"},
        {"below -32768 in the tools", "tab_manip -32769", "",
         "reading stopped at line 1, word '-32769' as tab_manip: less than -32768"},
        {"0x without a digit in the tools", "prerun 0x", "",
         "reading stopped at line 1, word '0x' as prerun: not a number"},
        {"a long comment line in the tools", "\n# " + std::string(254, 'c') + "\nprerun 1", "",
         "reading stopped at line 2: a comment line of more than 254 characters"},
        {"control bytes and long words are shown cut", "prerun \x01" + std::string(300, 'w') + " 5",
         "reading stopped at line 1, word '\\x01" + std::string(39, 'w') +
             "...' as prerun: not a number",
         "reading stopped at line 1, word '\\x01" + std::string(39, 'w') +
             "...' as prerun: not a number"},
    };
    for (const StopCase& c : cases) {
        SCOPED_TRACE(c.what);
        for (const Dialect dialect : {Dialect::Window, Dialect::Tools}) {
            std::istringstream in(c.text);
            ParameterSet params;
            const ParameterReading reading = readParameters(in, dialect, params);
            const std::string& expected = dialect == Dialect::Window ? c.window : c.tools;
            // stop converts to bool; when it is false the expected text is empty.
            EXPECT_EQ(reading.stop ? describe(reading.stop) : "", expected)
                << (dialect == Dialect::Window ? "window" : "tools");
        }
    }
}

TEST(ParameterFile, LengthsKeywordIsNoted) {
    // lengthsGiven is set once the exact keyword lengths is met, even when its values stop the
    // reading; "Lengths" does not count.
    const std::pair<std::string, bool> cases[] = {
        {"prerun 3", false}, {"Lengths 1 2 3 4 5 6 7 8", false}, {"lengths 1 x", true}};
    for (const auto& [text, given] : cases) {
        std::istringstream in(text);
        ParameterSet params;
        EXPECT_EQ(readParameters(in, Dialect::Tools, params).lengthsGiven, given) << text;
    }
}

// A read error is met like the end of the file: what came before it stays.
TEST(ParameterFile, ReadErrorEndsTheFile) {
    const std::string text = "lengths 1 2 3 4 5 6 7 8\ntab_manip 1\n# note\nprerun 12\n";
    // Every fifth byte count, from 0 up to the last, ends the good bytes.
    for (std::size_t goodBytes = 0; goodBytes < text.size(); goodBytes += 5) {
        SCOPED_TRACE(goodBytes);
        for (const Dialect dialect : {Dialect::Window, Dialect::Tools}) {
            std::istringstream prefix(text.substr(0, goodBytes));
            ParameterSet expected;
            // The expected values are those a cleanly ending stream of the same prefix gives.
            readParameters(prefix, dialect, expected);

            ByteInput input(failingSource(text, goodBytes, 3));
            ParameterSet params;
            const ParameterReading reading = readParameters(input, dialect, params);
            EXPECT_EQ(params, expected);
            EXPECT_EQ(reading.stop.cause, ReadingStop::Cause::ReadError);
            EXPECT_EQ(reading.stop.error, EIO);
            const auto lines = std::count(text.begin(), text.begin() + goodBytes, '\n');
            EXPECT_EQ(
                describe(reading.stop),
                "reading stopped at line " + std::to_string(lines + 1) + ": Input/output error");
        }
    }
}

// ---- the constructor: MORVELPAR ----------------------------------------------

class ParameterEnvironment : public testing::Test {
  protected:
    // Every file and folder a test makes is listed in paths_ and removed here together with
    // MORVELPAR; std::filesystem::remove also deletes the empty folders.
    void TearDown() override {
        unsetenv("MORVELPAR");
        for (const std::string& path : paths_) std::filesystem::remove(path);
    }
    std::string writeFile(const std::string& name, const std::string& text) {
        const std::string path = ownTempPath(name);
        // The temporary stream closes at the end of this statement, so the file is complete before
        // a cipher reads it.
        std::ofstream(path, std::ios::binary) << text;
        paths_.push_back(path);
        return path;
    }
    std::string makeFolder(const std::string& name) {
        const std::string path = ownTempPath(name);
        std::filesystem::create_directory(path);
        paths_.push_back(path);
        return path;
    }

  private:
    std::vector<std::string> paths_;
};

// Unset, empty and missing alike: the built-in set applies, with no file name recorded and no
// stop.
TEST_F(ParameterEnvironment, DefaultsApplyWhenNoFileOpens) {
    const char* values[] = {nullptr, "", "/nonexistent/morvel.par"};
    for (const char* value : values) {
        SCOPED_TRACE(value ? value : "(unset)");
        if (value) {
            setenv("MORVELPAR", value, 1);
        } else {
            unsetenv("MORVELPAR");
        }
        for (const Dialect dialect : {Dialect::Window, Dialect::Tools}) {
            MorvelCipher cipher(dialect);
            EXPECT_EQ(cipher.parameters(), defaultParameters());
            EXPECT_EQ(cipher.keyLength(), 304u);
            EXPECT_EQ(cipher.parameterReading().fileName, "");
            EXPECT_FALSE(cipher.parameterReading().stop);
        }
    }
}

// A file replaces the built-in set as a whole: naming only prerun leaves every length 0, so the
// key length is 0 and checkLimits throws ParameterError.
TEST_F(ParameterEnvironment, AnOpenedFileReplacesTheDefaults) {
    setenv("MORVELPAR", writeFile("prerun.par", "prerun 3\n").c_str(), 1);
    MorvelCipher cipher(Dialect::Window);
    ParameterSet expected;
    expected.prerun = 3;
    EXPECT_EQ(cipher.parameters(), expected);
    EXPECT_EQ(cipher.keyLength(), 0u);
    EXPECT_THROW(cipher.checkLimits(), ParameterError);
    EXPECT_EQ(cipher.parameterReading().fileName, std::getenv("MORVELPAR"));
    EXPECT_FALSE(cipher.parameterReading().stop);

    // MORVELPAR is read at each construction, so setting it again changes what the next ciphers
    // read.
    setenv("MORVELPAR", writeFile("dialect.par", "lengths 010 2 3 4 5 6 7 0x8").c_str(), 1);
    EXPECT_EQ(MorvelCipher(Dialect::Window).keyLength(), 37u);  // 10+2+..+7, 0 for 0x8
    EXPECT_EQ(MorvelCipher(Dialect::Tools).keyLength(), 43u);   // 8+2+..+7+8
}

// A folder opens but cannot be read: an empty file, never an exception.
TEST_F(ParameterEnvironment, AFolderReadsAsAnEmptyFile) {
    const std::string folder = makeFolder("folder.par");
    setenv("MORVELPAR", folder.c_str(), 1);
    for (const Dialect dialect : {Dialect::Window, Dialect::Tools}) {
        std::unique_ptr<MorvelCipher> cipher;
        ASSERT_NO_THROW(cipher = std::make_unique<MorvelCipher>(dialect));
        EXPECT_EQ(cipher->parameters(), ParameterSet{});
        const ParameterReading& reading = cipher->parameterReading();
        EXPECT_EQ(reading.fileName, folder);
        EXPECT_EQ(describe(reading.stop), "reading stopped at line 1: Is a directory");
    }
}

TEST(DefaultParameters, MeetEveryLimitWithDistinctRegistersAndTaps) {
    const ParameterSet& p = defaultParameters();
    EXPECT_NO_THROW(checkLimits(p, Dialect::Tools));
    EXPECT_NO_THROW(checkLimits(p, Dialect::Window));
    // More than 256 key bytes means the key is longer than the key block.
    EXPECT_GT(p.keyLength(), 256u);
    EXPECT_EQ(p.tabManip, 1);
    EXPECT_GT(p.prerun, 0u);
    EXPECT_EQ(p.tableParams, ParameterSet{}.tableParams);
    for (int r = 0; r < 8; ++r) {
        // Register lengths are pairwise distinct; each register's three taps differ and lie
        // between 1 and its length inclusive.
        for (int other = 0; other < r; ++other) EXPECT_NE(p.lengths[r], p.lengths[other]);
        const auto& t = p.taps[r];
        EXPECT_TRUE(t[0] != t[1] && t[1] != t[2] && t[0] != t[2]);
        for (const std::uint32_t tap : t) {
            EXPECT_GE(tap, 1u);
            EXPECT_LE(tap, p.lengths[r]);
        }
    }
}

}  // namespace
}  // namespace morvel
