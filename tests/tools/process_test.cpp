// The built programs, run as processes on real files in a temporary folder.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string_view>

#include "tool_test_support.h"

namespace morvel::testing {
namespace {

namespace fs = std::filesystem;

// The three program paths come from compile definitions, so each test runs the programs as built.
const std::string pelvane = PELVANE_PATH;
const std::string quorrin = QUORRIN_PATH;
const std::string linwode = LINWODE_PATH;
// Also taken from the build, so the keystream helpers use the key byte the programs use.
constexpr std::uint8_t defaultKeyByte = MORVEL_TOOLS_DEFAULT_KEY_BYTE;

// Every run that gets past the usage text prints this line to standard output first, whether it
// then succeeds or fails.
const std::string pleaseWait = "Please wait . . .\n";

// A parameter file in the tools' form (hexadecimal and octal numbers, table
// manipulation off; key length 234) and a key file with line ends and bytes a
// careless reader mangles, holding exactly the 234 + 256 non-whitespace bytes
// of a complete key (a shorter one is warned about).
constexpr const char* parameterText =
    "# registers\n"
    "lengths 0x11 19 23 29 31 037 41 43\n"
    "taps 17 9 3  19 11 2  23 15 7  29 20 9  31 21 10  31 20 10  41 27 13  43 30 14\n"
    "tables ABCDEF GHIJKL MNOPQR STUVWX YZabcd efghij klmnop qrstuv wxyz01 234567 89+/!?\n"
    "tab_manip 0 prerun 25\n";
// 234 key bytes, matching the key length in parameterText, plus a 256-byte block; the warnings
// below state the same total, 490.
constexpr std::size_t completeKeyBytes = 234 + 256;

// Starts from a fixed text and counts its non-whitespace bytes. It then appends printable
// characters from '!' to '~' ('!' plus 0 to 93) until 490 are present, with a CR LF after every
// sixtieth added character. For i = 1 the character is '!' + 37, 'F'.
std::string completeKeyText() {
    std::string text = "The key is spread\r\nover lines \x01\xff\x1a and goes on:\n";
    std::size_t material = std::count_if(text.begin(), text.end(), [](char c) {
        return std::string_view(" \t\n\v\f\r").find(c) == std::string_view::npos;
    });
    for (std::size_t i = 0; material < completeKeyBytes; ++i, ++material) {
        text += static_cast<char>('!' + (i * 37) % 94);
        if (i % 60 == 59) text += "\r\n";
    }
    return text;
}
// Built once for the whole program, then written into each test's folder.
const std::string keyText = completeKeyText();

class ToolsTest : public ::testing::Test {
  protected:
    // A new temporary folder for each test; every run below uses it as its folder.
    TempFolder folder;

    // Each test starts with the parameter and key files in place; tests that want the built-in
    // defaults use options(false).
    void SetUp() override {
        writeFile(folder / "tools.par", std::string(parameterText));
        writeFile(folder / "tools.key", keyText);
    }

    // The environment of a case: the test's own files, or none (built-in defaults).
    RunOptions options(bool withFiles = true) const {
        RunOptions result;
        result.folder = folder.path();
        if (withFiles) {
            // Relative names, resolved inside the run's folder; without files, both variables are
            // left out and the programs fall back to their built-in defaults.
            result.environment = {{"MORVELPAR", "tools.par"}, {"MORVELKEY", "tools.key"}};
        }
        return result;
    }

    // The keystream the programs should draw under the same configuration: from the test's two
    // files, or from the built-in parameters with no key file.
    Bytes expectedKeystream(bool withFiles, std::size_t n) const {
        return withFiles ? keystream(folder / "tools.par", folder / "tools.key", defaultKeyByte, n)
                         : keystream({}, {}, defaultKeyByte, n);
    }

    // Permission bits do not stop root: when the tests run as root, cases
    // about them give the folder to the unprivileged user nobody and run the
    // tool as that user.
    static constexpr uid_t nobody = 65534;
    // Only acts when running as root. lchown changes links themselves, not their targets, and the
    // folder itself is changed last.
    void giveFolderToNobody() const {
        if (::geteuid() != 0) {
            return;
        }
        for (const auto& entry : fs::recursive_directory_iterator(folder.path())) {
            ASSERT_EQ(::lchown(entry.path().c_str(), nobody, nobody), 0) << entry.path();
        }
        ASSERT_EQ(::chown(folder.path().c_str(), nobody, nobody), 0);
    }
    RunResult runUnprivileged(const std::string& program,
                              const std::vector<std::string>& arguments) const {
        // A user other than root is already unprivileged, so the program runs directly.
        if (::geteuid() != 0) {
            return runProgram(program, arguments, options());
        }
        // setpriv sets the real and effective user and group to nobody and drops supplementary
        // groups, so none of root's groups grant access.
        std::vector<std::string> prefixed = {"--reuid=65534", "--regid=65534", "--clear-groups",
                                             "--", program};
        prefixed.insert(prefixed.end(), arguments.begin(), arguments.end());
        return runProgram("/usr/bin/setpriv", prefixed, options());
    }

    // The folder's entries besides the parameter and key files.
    std::vector<std::string> dataFiles() const {
        // Anything else left after a run, such as a temporary file, appears here, so a
        // before-and-after comparison finds leftovers.
        std::vector<std::string> names = folder.entries();
        std::erase(names, "tools.par");
        std::erase(names, "tools.key");
        return names;
    }
};

// The exact usage text of each program; any path other than pelvane's or quorrin's gets linwode's
// text.
std::string usageOf(const std::string& program) {
    if (program == pelvane) {
        return "File encryption using the MORVEL-Algorithm and MIME coding.\n"
               "One of the MORVEL cipher programs, for Linux.\n"
               "Pelvane produces a MIME coded encrypted/decrypted file.\n"
               "Usage: Pelvane -e|d <clearfile> <cryptfile> \n"
               "-e encrypts an clear file, -d decrypts a crypted file.\n";
    }
    if (program == quorrin) {
        return "File encryption using the MORVEL-Algorithm.\n"
               "One of the MORVEL cipher programs, for Linux.\n"
               "Quorrin produces an encrypted/decrypted file.\n"
               "Usage: Quorrin -e|d <clearfile> <cryptfile> \n"
               "-e encrypts an clear file, -d decrypts a crypted file.\n";
    }
    return "String encryptor using the MORVEL-Algorithm and MIME coding.\n"
           "One of the MORVEL cipher programs, for Linux.\n"
           "Linwode returns an encrypted/decrypted string (max 255 bytes).\n"
           "Usage: Linwode -e|d <string> \n"
           "-e encrypts an clear string, -d decrypts a crypted string\n";
}

// stream.at throws when stream is shorter than data, so the keystream passed must be at least as
// long as the data.
Bytes xorWith(const Bytes& data, const Bytes& stream) {
    Bytes result(data.size());
    for (std::size_t i = 0; i < data.size(); ++i) {
        result[i] = data[i] ^ stream.at(i);
    }
    return result;
}

// The value after "Crypt: " in Linwode's output.
std::string cryptLine(const std::string& out) {
    // 7 is the length of "Crypt: ". With no line end after it, the length becomes huge and substr
    // takes the rest of the output. With no "Crypt: " at all, the result is empty.
    const auto start = out.find("Crypt: ");
    return start == std::string::npos ? std::string()
                                      : out.substr(start + 7, out.find('\n', start) - start - 7);
}

// Linwode's output for "abc" under the given parameter and key files.
std::string linwodeAbc(const fs::path& parameterFile, const fs::path& keyFile) {
    // Three keystream bytes for the one group of "abc"; an empty key path stands for no key file,
    // as with the built-in defaults.
    const std::string crypt =
        referenceBase64(toBytes("abc"), keystream(parameterFile, keyFile, defaultKeyByte, 3));
    return pleaseWait + "Plain: abc\nCrypt: " + crypt + "\n";
}

mode_t permissionBits(const fs::path& path) {
    struct stat status = {};
    ::stat(path.c_str(), &status);
    // 07777 keeps the set-user-ID, set-group-ID and sticky bits with the permission bits. If stat
    // fails, the zeroed structure gives 0.
    return status.st_mode & 07777;
}

TEST_F(ToolsTest, UsageAndExitStatusForEachArgumentCount) {
    writeFile(folder / "clear.bin", std::string("abc"));
    // An unusable parameter file does not matter to the usage text.
    writeFile(folder / "bad.par", std::string("lengths 0 0 0 0 0 0 0 0\n"));
    struct Case {
        std::string program;
        std::vector<std::string> arguments;
        int status;
        bool usage;
    };
    // The file tools exit with 0 after the usage text and 1 after a run; linwode exits with 255
    // after its usage text. Fewer than three arguments for a file tool, or fewer than two for
    // linwode, bring the usage text, and extra arguments are ignored.
    const Case cases[] = {
        {pelvane, {}, 0, true},
        {pelvane, {"-e"}, 0, true},
        {pelvane, {"-e", "clear.bin"}, 0, true},
        {pelvane, {"-e", "clear.bin", "crypt.txt"}, 1, false},
        {pelvane, {"-e", "clear.bin", "crypt.txt", "extra"}, 1, false},
        {quorrin, {}, 0, true},
        {quorrin, {"-e"}, 0, true},
        {quorrin, {"-e", "clear.bin"}, 0, true},
        {quorrin, {"-e", "clear.bin", "crypt.bin"}, 1, false},
        {quorrin, {"-e", "clear.bin", "crypt.bin", "extra"}, 1, false},
        {linwode, {}, 255, true},
        {linwode, {"-e"}, 255, true},
    };
    for (const bool badParameters : {false, true}) {
        for (const auto& c : cases) {
            // The bad parameter file is tried only with the usage cases, because the usage text
            // comes before the parameters are read, while a run would be refused.
            if (badParameters && !c.usage) {
                continue;
            }
            RunOptions run = options();
            if (badParameters) {
                run.environment["MORVELPAR"] = "bad.par";
            }
            const RunResult result = runProgram(c.program, c.arguments, run);
            const std::string what =
                c.program + " with " + std::to_string(c.arguments.size()) + " arguments";
            EXPECT_EQ(result.status, c.status) << what;
            // A run that writes a crypt file prints only the progress line; the crypt file itself
            // is not checked here.
            EXPECT_EQ(result.out, c.usage ? usageOf(c.program) : pleaseWait) << what;
            EXPECT_EQ(result.err, "") << what;
        }
    }
    // With a third argument, linwode still encrypts its second one and exits with 0.
    const RunResult result = runProgram(linwode, {"-e", "x", "extra"}, options());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out.rfind(pleaseWait + "Plain: x\nCrypt: ", 0), 0u) << result.out;
}

TEST_F(ToolsTest, ModeLetterIsTheSecondCharacterOnly) {
    const std::string encrypted = referenceBase64(toBytes("abc"), expectedKeystream(true, 3));
    struct Case {
        std::string mode;
        bool encrypts;
    };
    // Modes without 'e' in second place decrypt. "abc" is then read as base64, and the Crypt line
    // repeats the argument as given.
    const Case cases[] = {{"-e", true},  {"+e", true},  {"xe", true}, {"-encrypt", true},
                          {"-d", false}, {"-E", false}, {"e", false}, {"", false}};
    for (const auto& c : cases) {
        const RunResult result = runProgram(linwode, {c.mode, "abc"}, options());
        EXPECT_EQ(result.status, 0) << "mode '" << c.mode << "'";
        EXPECT_EQ(cryptLine(result.out), c.encrypts ? encrypted : "abc")
            << "mode '" << c.mode << "'";
    }
}

// Both file tools, both configurations, content with every byte value that a
// careless file tool mangles; the cipher bytes start at keystream byte 0.
TEST_F(ToolsTest, FileToolsRoundTripBinaryContent) {
    // 255 down to 0, so every byte value appears once.
    Bytes allValues(256);
    for (int i = 0; i < 256; ++i) {
        allValues[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(255 - i);
    }
    const Bytes contents[] = {
        toBytes(std::string("\0\r\n\x1a\xff", 5)),
        toBytes(std::string("line one\r\nline two\r\n\x1a\0\0\xff\xff", 26)),
        allValues,
    };
    for (const bool withFiles : {true, false}) {
        for (const auto& clear : contents) {
            writeFile(folder / "clear.bin", clear);
            // Two bytes beyond the clear size reach at least the end of the last padded group that
            // the pelvane reference encrypts; xorWith uses only the first clear.size() bytes.
            const Bytes stream = expectedKeystream(withFiles, clear.size() + 2);

            // Status 1 is the file tools' success status.
            RunResult result =
                runProgram(quorrin, {"-e", "clear.bin", "crypt.bin"}, options(withFiles));
            ASSERT_EQ(result.status, 1) << result.err;
            EXPECT_EQ(readFile(folder / "crypt.bin"), xorWith(clear, stream));
            // The clear file name always comes first and the crypt file second, so with -d the
            // first name is the output being written.
            result = runProgram(quorrin, {"-d", "back.bin", "crypt.bin"}, options(withFiles));
            ASSERT_EQ(result.status, 1) << result.err;
            EXPECT_EQ(readFile(folder / "back.bin"), clear);

            result = runProgram(pelvane, {"-e", "clear.bin", "crypt.txt"}, options(withFiles));
            ASSERT_EQ(result.status, 1) << result.err;
            EXPECT_EQ(toString(readFile(folder / "crypt.txt")),
                      referencePelvaneFile(clear, stream));
            result = runProgram(pelvane, {"-d", "back.txt", "crypt.txt"}, options(withFiles));
            ASSERT_EQ(result.status, 1) << result.err;
            EXPECT_EQ(readFile(folder / "back.txt"), clear);
            EXPECT_EQ(result.out, pleaseWait);
            EXPECT_EQ(result.err, "");
        }
    }
}

TEST_F(ToolsTest, PelvaneCryptFileSizesAndEditedSizeField) {
    // 10 + 4 × ceil(n / 3) for n = 0 to 5: 0 bytes give the field alone, 1 to 3 bytes give one
    // group, and 4 or 5 give two.
    const std::size_t expectedSizes[] = {10, 14, 14, 14, 18, 18};
    const std::string clear = "Hello";
    for (std::size_t n = 0; n < std::size(expectedSizes); ++n) {
        writeFile(folder / "clear.bin", clear.substr(0, n));
        ASSERT_EQ(runProgram(pelvane, {"-e", "clear.bin", "crypt.txt"}, options()).status, 1);
        const std::string crypt = toString(readFile(folder / "crypt.txt"));
        EXPECT_EQ(crypt.size(), expectedSizes[n]) << n << " bytes";
        // The field holds n, left-aligned and padded with blanks to ten characters.
        EXPECT_EQ(crypt.substr(0, 10), std::to_string(n) + std::string(9, ' '));
    }
    // "Hello" again, the crypt file with its size field edited.
    const std::string body = toString(readFile(folder / "crypt.txt")).substr(10);
    struct Case {
        std::string field;
        std::string clear;
    };
    // "Hello" fills two groups, six bytes with one filler. A stated 9 exceeds what the groups
    // hold, so all six come out, the filler as a zero byte.
    const Case cases[] = {
        {"3         ", "Hel"},
        {"0         ", ""},
        {"  9       ",
         std::string("Hello\0", 6)},  // every decoded byte, the filler decrypting to zero
    };
    for (const auto& c : cases) {
        writeFile(folder / "edited.txt", c.field + body);
        ASSERT_EQ(runProgram(pelvane, {"-d", "back.bin", "edited.txt"}, options()).status, 1);
        EXPECT_EQ(toString(readFile(folder / "back.bin")), c.clear) << "field '" << c.field << "'";
    }
}

// A crypt file as mail or a damaged copy leaves it: wrapped lines decrypt
// exactly; damage in the groups the count needs, in any chunk, is refused and
// the old output stays; a body that ends early after a whole group decrypts
// with a warning.
TEST_F(ToolsTest, PelvaneWrappedAndDamagedCryptFiles) {
    // 300000 bytes are exactly 100000 groups, 400000 characters after the field, so no group is
    // padded.
    Bytes clear(300000);  // two chunks of crypt text, 100000 whole groups
    for (std::size_t i = 0; i < clear.size(); ++i) {
        clear[i] = static_cast<std::uint8_t>(i * 7 + i / 509);
    }
    writeFile(folder / "clear.bin", clear);
    ASSERT_EQ(runProgram(pelvane, {"-e", "clear.bin", "crypt.txt"}, options()).status, 1);
    const std::string crypt = toString(readFile(folder / "crypt.txt"));
    // Wraps the whole crypt file, size field included, at 76 characters per line.
    const auto wrapped = [&](const std::string& lineEnd) {
        std::string lines;
        for (std::size_t start = 0; start < crypt.size(); start += 76) {
            lines += crypt.substr(start, 76) + lineEnd;
        }
        return lines;
    };
    const auto starAt = [&](std::size_t offset) {
        std::string damaged = crypt;
        damaged[offset] = '*';
        return damaged;
    };
    // Every refusal line starts with this prefix, followed by the cause and a newline.
    const std::string refused = "pelvane: malformed crypt file 'damaged.txt': ";
    struct Case {
        std::string name;
        std::string file;
        int status;
        std::string err;
        std::size_t written = 0;  // bytes of the clear file that come out
    };
    // Status 1 is success and 2 a refusal. Cutting one character leaves a group the count needs
    // incomplete, so it is refused. Cutting a whole group removes the last three bytes, leaving
    // 299997 to be written, with a warning and status 1.
    const Case cases[] = {
        {"CR LF every 76 characters", wrapped("\r\n"), 1, "", clear.size()},
        {"LF every 76 characters", wrapped("\n"), 1, "", clear.size()},
        {"'*' in the first chunk", starAt(50), 2,
         refused + "'*' at offset 50 is not a base64 character\n"},
        {"'*' in the last chunk", starAt(crypt.size() - 5), 2,
         refused + "'*' at offset " + std::to_string(crypt.size() - 5) +
             " is not a base64 character\n"},
        {"last character cut off", crypt.substr(0, crypt.size() - 1), 2,
         refused + "it ends at offset " + std::to_string(crypt.size() - 1) +
             " inside a group of four characters that the byte count needs\n"},
        {"last group cut off", crypt.substr(0, crypt.size() - 4), 1,
         "pelvane: warning: crypt file 'damaged.txt' may be cut short: its body holds 299997 "
         "bytes, its size field states 300000\n",
         clear.size() - 3},
    };
    const std::string oldContent = "the old output, which must survive";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(folder / "damaged.txt", c.file);
        writeFile(folder / "out", oldContent);
        const auto before = dataFiles();
        const RunResult result = runProgram(pelvane, {"-d", "out", "damaged.txt"}, options());
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.out, pleaseWait);
        EXPECT_EQ(result.err, c.err);
        // On success the output holds the first `written` clear bytes. On refusal the old content
        // stays and no file has been added.
        if (c.status == 1) {
            EXPECT_EQ(readFile(folder / "out"),
                      Bytes(clear.begin(), clear.begin() + static_cast<std::ptrdiff_t>(c.written)));
        } else {
            EXPECT_EQ(toString(readFile(folder / "out")), oldContent);
            EXPECT_EQ(dataFiles(), before);
        }
    }
}

// AddressSanitizer reserves far more address space than any limit below leaves.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool builtWithAddressSanitizer = true;
#elif defined(__has_feature)
constexpr bool builtWithAddressSanitizer = __has_feature(address_sanitizer);
#else
constexpr bool builtWithAddressSanitizer = false;
#endif

// A helper thread's stack is as large as `ulimit -s` says; under `ulimit -v`
// it may not fit. The file tools then work on one thread and write the same.
TEST_F(ToolsTest, FileToolsWorkWhereNoHelperThreadCanStart) {
    // The limits below would stop an AddressSanitizer build from starting, so such builds skip
    // this test.
    if (builtWithAddressSanitizer) {
        GTEST_SKIP() << "AddressSanitizer cannot run under an address-space limit";
    }
    // 1 MiB spans several chunks in both tools.
    Bytes clear(1 << 20);  // several chunks
    for (std::size_t i = 0; i < clear.size(); ++i) {
        clear[i] = static_cast<std::uint8_t>(i * 131 + i / 251);
    }
    writeFile(folder / "clear.bin", clear);
    const Bytes stream = expectedKeystream(true, clear.size() + 2);
    RunOptions run = options();
    // The stack limit is twice the address-space limit, so no thread with a stack of the limit's
    // size can be mapped. The outputs must still match the references byte for byte.
    run.resourceLimits = {{RLIMIT_STACK, rlim_t{1} << 30}, {RLIMIT_AS, rlim_t{512} << 20}};
    const std::map<std::string, std::string> crypts = {
        {quorrin, toString(xorWith(clear, stream))},
        {pelvane, referencePelvaneFile(clear, stream)}};
    for (const auto& [program, crypt] : crypts) {
        RunResult result = runProgram(program, {"-e", "clear.bin", "crypt"}, run);
        EXPECT_EQ(result.status, 1) << program;
        EXPECT_EQ(result.err, "") << program;
        EXPECT_EQ(toString(readFile(folder / "crypt")), crypt) << program;
        result = runProgram(program, {"-d", "back.bin", "crypt"}, run);
        EXPECT_EQ(result.status, 1) << program;
        EXPECT_EQ(result.err, "") << program;
        EXPECT_EQ(readFile(folder / "back.bin"), clear) << program;
    }
}

// After five bytes are encrypted, the old 1000-byte file must hold exactly those five.
TEST_F(ToolsTest, QuorrinCutsALongerExistingOutput) {
    writeFile(folder / "clear.bin", std::string("short"));
    writeFile(folder / "crypt.bin", std::string(1000, 'x'));
    ASSERT_EQ(runProgram(quorrin, {"-e", "clear.bin", "crypt.bin"}, options()).status, 1);
    EXPECT_EQ(readFile(folder / "crypt.bin"),
              xorWith(toBytes("short"), expectedKeystream(true, 5)));
}

TEST_F(ToolsTest, LinwodeRoundTripsEveryLengthUpTo255) {
    std::vector<std::string> clears;
    std::vector<ProgramRun> encryptions;
    // The content depends on the length too, so strings of different lengths differ from their
    // first byte.
    for (std::size_t length = 0; length <= 255; ++length) {
        std::string clear(length, ' ');
        for (std::size_t i = 0; i < length; ++i) {
            clear[i] = static_cast<char>(1 + (i * 101 + length) %
                                                 255);  // no zero byte: it ends an argument
        }
        clears.push_back(clear);
        encryptions.push_back({linwode, {"-e", clear}});
    }
    const Bytes stream = expectedKeystream(true, 255);
    // The results come back one per run, in the order of the runs, so the index is the length.
    const std::vector<RunResult> encrypted = runPrograms(encryptions, options());
    std::vector<ProgramRun> decryptions;
    for (std::size_t length = 0; length <= 255; ++length) {
        // One 255-byte keystream covers every length, since each run starts at keystream byte 0.
        const std::string text = referenceBase64(toBytes(clears[length]), stream);
        // 4 × ceil(length / 3): 255 bytes give 340 characters, the decrypt limit.
        ASSERT_EQ(text.size(), 4 * ((length + 2) / 3));
        EXPECT_EQ(encrypted[length].status, 0)
            << "length " << length << ": " << encrypted[length].err;
        EXPECT_EQ(encrypted[length].out,
                  pleaseWait + "Plain: " + clears[length] + "\nCrypt: " + text + "\n")
            << "length " << length;
        decryptions.push_back({linwode, {"-d", text}});
    }
    const std::vector<RunResult> decrypted = runPrograms(decryptions, options());
    for (std::size_t length = 0; length <= 255; ++length) {
        EXPECT_EQ(decrypted[length].status, 0) << "length " << length;
        // Decryption prints the recovered clear string and then the text it was given.
        EXPECT_EQ(decrypted[length].out, pleaseWait + "Plain: " + clears[length] +
                                             "\nCrypt: " + decryptions[length].arguments[1] + "\n")
            << "length " << length;
    }
}

TEST_F(ToolsTest, SameInputGivesTheSameResultTwice) {
    writeFile(folder / "clear.bin", std::string("four"));
    for (const auto& program : {pelvane, quorrin}) {
        ASSERT_EQ(runProgram(program, {"-e", "clear.bin", "first"}, options()).status, 1);
        ASSERT_EQ(runProgram(program, {"-e", "clear.bin", "second"}, options()).status, 1);
        // Two runs on the same input must give identical files, so nothing in the output varies
        // from run to run.
        EXPECT_EQ(readFile(folder / "first"), readFile(folder / "second")) << program;
    }
    EXPECT_EQ(runProgram(linwode, {"-e", "four"}, options()).out,
              runProgram(linwode, {"-e", "four"}, options()).out);
}

// Every failure: one line on standard error, status 2, the existing output
// unchanged and no temporary file left behind.
TEST_F(ToolsTest, FailuresLeaveEveryFileAsItWas) {
    const std::string oldContent = "the old output, which must survive";
    // 100000 bytes of 0x41, far more than the 4096-byte file-size limit below lets through.
    writeFile(folder / "big.bin", Bytes(100000, 0x41));
    // States 100000 bytes and holds 133336 characters, 33334 whole groups, enough for the count,
    // so its decryption reaches the write that the limit stops.
    writeFile(folder / "big.txt", "100000    " + std::string(133336, 'A'));
    writeFile(folder / "malformed.txt", std::string("abc       AAAA"));
    writeFile(folder / "short.txt", std::string("12345"));
    writeFile(folder / "afile", std::string("a file, not a folder"));
    fs::create_directory(folder / "adir");
    ASSERT_EQ(::mkfifo((folder / "in.fifo").c_str(), 0600), 0);
    // The text of pelvane's refusal for an input that is not a regular file.
    const auto notRegular = [](const std::string& name) {
        return "pelvane: cannot encrypt input file '" + name +
               "': not a regular file; pelvane writes the file's size first and so needs a "
               "regular file";
    };
    struct Case {
        std::string program;
        std::vector<std::string> arguments;
        std::string error;
        std::optional<std::uint64_t> fileSizeLimit = std::nullopt;
    };
    // Missing inputs in both argument orders; a folder, FIFO, device and /proc file as pelvane's
    // input; outputs through a file or into a folder; a 4096-byte file-size limit to make writes
    // fail in all three directions; malformed crypt files; empty output names; and an input name
    // with a newline and an escape sequence, which the message shows as \x0a and \x1b.
    const Case cases[] = {
        {quorrin,
         {"-e", "missing.bin", "out"},
         "quorrin: cannot open input file 'missing.bin': No such file or directory"},
        {quorrin,
         {"-d", "out", "missing.bin"},
         "quorrin: cannot open input file 'missing.bin': No such file or directory"},
        {pelvane,
         {"-e", "missing.bin", "out"},
         "pelvane: cannot open input file 'missing.bin': No such file or directory"},
        {pelvane,
         {"-d", "out", "missing.bin"},
         "pelvane: cannot open input file 'missing.bin': No such file or directory"},
        {pelvane, {"-e", "adir", "out"}, "pelvane: cannot open input file 'adir': Is a directory"},
        {pelvane, {"-e", "in.fifo", "out"}, notRegular("in.fifo")},
        {pelvane, {"-e", "/dev/zero", "out"}, notRegular("/dev/zero")},
        {pelvane, {"-e", "/proc/cpuinfo", "out"}, notRegular("/proc/cpuinfo")},
        {quorrin,
         {"-e", "big.bin", "adir"},
         "quorrin: cannot open output file 'adir': Is a directory"},
        {quorrin,
         {"-e", "big.bin", "afile/out"},
         "quorrin: cannot open output file 'afile/out': Not a directory"},
        {pelvane,
         {"-e", "big.bin", "afile/out"},
         "pelvane: cannot open output file 'afile/out': Not a directory"},
        {quorrin,
         {"-e", "big.bin", "out"},
         "quorrin: cannot write output file 'out': File too large",
         4096},
        {pelvane,
         {"-e", "big.bin", "out"},
         "pelvane: cannot write output file 'out': File too large",
         4096},
        {pelvane,
         {"-d", "out", "big.txt"},
         "pelvane: cannot write output file 'out': File too large",
         4096},
        {pelvane,
         {"-d", "out", "malformed.txt"},
         "pelvane: malformed crypt file 'malformed.txt': no byte count in the size field"},
        {pelvane,
         {"-d", "out", "short.txt"},
         "pelvane: malformed crypt file 'short.txt': shorter than the ten-character size field"},
        {quorrin,
         {"-e", "big.bin", "/dev/null/out"},
         "quorrin: cannot open output file '/dev/null/out': Not a directory"},
        {quorrin,
         {"-e", "big.bin", ""},
         "quorrin: cannot open output file '': No such file or directory"},
        {quorrin,
         {"-e", "mis\nsing\x1b[7m", "out"},
         "quorrin: cannot open input file 'mis\\x0asing\\x1b[7m': No such file or directory"},
        {pelvane,
         {"-d", "", "big.txt"},
         "pelvane: cannot open output file '': No such file or directory"},
    };
    // Each case starts from freshly written old content and its own listing, so leftovers are
    // checked against that case's starting state.
    for (const auto& c : cases) {
        writeFile(folder / "out", oldContent);
        const auto before = dataFiles();
        RunOptions run = options();
        // Set only for the write-failure cases; nullopt leaves the size unlimited.
        run.fileSizeLimit = c.fileSizeLimit;
        const RunResult result = runProgram(c.program, c.arguments, run);
        EXPECT_EQ(result.status, 2) << c.error;
        EXPECT_EQ(result.out, pleaseWait) << c.error;
        EXPECT_EQ(result.err, c.error + "\n");
        EXPECT_EQ(toString(readFile(folder / "out")), oldContent) << c.error;
        EXPECT_EQ(dataFiles(), before) << c.error;
    }
}

// Waits up to twenty seconds for `condition`.
template <typename Condition>
bool eventually(Condition condition) {
    // 20000 polls 1 ms apart, about twenty seconds plus the time the condition itself takes.
    for (int i = 0; i < 20000; ++i) {
        if (condition()) {
            return true;
        }
        ::usleep(1000);
    }
    return false;
}

// Whether the run writing `output` has put bytes into its hidden temporary file.
bool temporaryFileHasContent(const fs::path& folder, const std::string& output) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        // The temporary file's name is a dot, the output name and another dot before a suffix. A
        // size of zero, or an error reading the size as when the file vanishes, does not count.
        if (name.rfind("." + output + ".", 0) == 0 && entry.file_size(error) > 0 && !error) {
            return true;
        }
    }
    return false;
}

// The write end of a FIFO, once the program has opened its read end.
int openForWriting(const fs::path& fifo) {
    int descriptor = -1;
    eventually([&] {
        // Opening a FIFO for writing with O_NONBLOCK fails until a process has its read end open,
        // so this loop waits for the program rather than blocking.
        descriptor = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        return descriptor >= 0;
    });
    // Clearing O_NONBLOCK makes later writes wait while the FIFO is full instead of failing.
    if (descriptor >= 0) {
        ::fcntl(descriptor, F_SETFL, 0);
    }
    return descriptor;
}

bool writeAll(int descriptor, const Bytes& data) {
    for (std::size_t done = 0; done < data.size();) {
        // write may take fewer bytes than asked, so the loop goes on from where it stopped; a
        // return of 0 or -1 is a failure.
        const ssize_t count = ::write(descriptor, data.data() + done, data.size() - done);
        if (count <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(count);
    }
    return true;
}

std::string signalName(int signalNumber) {
    // sigabbrev_np returns a null pointer for a number it has no abbreviation for, and the bare
    // number is used instead.
    const char* name = ::sigabbrev_np(signalNumber);
    return name ? "SIG" + std::string(name) : std::to_string(signalNumber);
}

// A signal that ends a run on the way removes the temporary file: none of the
// text being written stays behind, and the old output is untouched. quorrin
// reads a FIFO that the test feeds, so the signal comes while it waits for
// more; it ignores SIGPIPE and SIGXFSZ and completes the run. Both directions
// are the same operation on the bytes.
TEST_F(ToolsTest, SignalsLeaveNoTemporaryFileBehind) {
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, nullptr);  // this test's writes to the FIFO fail instead
    // 1 MiB of 0x5A. quorrin XORs the keystream in either direction, so -e and -d expect the same
    // output.
    const Bytes input(1 << 20, 0x5A);
    const Bytes output = xorWith(input, expectedKeystream(true, input.size()));
    ASSERT_EQ(::mkfifo((folder / "in.fifo").c_str(), 0600), 0);
    struct Case {
        int signal;
        bool endsRun;
        std::string mode = "-d";
    };
    // endsRun is false only for SIGPIPE and SIGXFSZ, which quorrin ignores; every other signal
    // listed must end the run.
    const Case cases[] = {{SIGHUP, true},        {SIGINT, true},       {SIGQUIT, true},
                          {SIGTERM, true},       {SIGUSR1, true},      {SIGUSR2, true},
                          {SIGALRM, true},       {SIGRTMIN, true},     {SIGPIPE, false},
                          {SIGXFSZ, false},      {SIGINT, true, "-e"}, {SIGTERM, true, "-e"},
                          {SIGPIPE, false, "-e"}};
    for (const auto& c : cases) {
        const std::string what = signalName(c.signal) + " " + c.mode;
        writeFile(folder / "out.bin", std::string("old"));
        const auto before = dataFiles();
        // The FIFO is the input in both orders: the second name with -d, the first with -e.
        const std::vector<std::string> arguments =
            c.mode == "-e" ? std::vector<std::string>{c.mode, "in.fifo", "out.bin"}
                           : std::vector<std::string>{c.mode, "out.bin", "in.fifo"};
        RunningProgram running(quorrin, arguments, options());
        // Waits until quorrin has opened the FIFO for reading.
        const int fifo = openForWriting(folder / "in.fifo");
        ASSERT_GE(fifo, 0) << what;
        // The FIFO stays open after all input has gone in, so quorrin waits for more and is still
        // running when the signal comes.
        EXPECT_TRUE(writeAll(fifo, input)) << what;
        // The signal is sent only once the temporary file holds data, so it arrives in the middle
        // of the run.
        EXPECT_TRUE(eventually([&] { return temporaryFileHasContent(folder.path(), "out.bin"); }))
            << what;
        ::kill(running.pid(), c.signal);
        ::close(fifo);
        // Closing the write end gives quorrin end of file, so a run that ignored the signal can
        // complete. finish is told which signal to expect, so an intended one is not reported as a
        // failure.
        const RunResult result = running.finish(c.endsRun ? c.signal : 0);
        if (c.endsRun) {
            EXPECT_EQ(result.signal, c.signal) << what;
            EXPECT_EQ(toString(readFile(folder / "out.bin")), "old") << what;
        } else {
            EXPECT_EQ(result.status, 1) << what;
            EXPECT_EQ(readFile(folder / "out.bin"), output) << what;
        }
        EXPECT_EQ(dataFiles(), before) << what;
    }
}

// pelvane reads a regular file; a large one keeps it busy either way. Core
// dumps are allowed, as `ulimit -c unlimited` allows them: SIGQUIT's would
// hold the key material and the clear text, and none is written.
TEST_F(ToolsTest, SignalsStopPelvaneWithoutATrace) {
    // 64 MiB of 'A' characters are 16 Mi whole groups, 50331648 bytes, the number written into the
    // size field.
    constexpr std::size_t bodySize = std::size_t{64} << 20;
    std::string field = std::to_string(bodySize / 4 * 3);
    field.resize(10, ' ');
    writeFile(folder / "big.pel", field + std::string(bodySize, 'A'));
    // The same count of zero bytes serves the encrypting cases.
    writeFile(folder / "big.bin", Bytes(bodySize / 4 * 3, 0));
    struct Case {
        int signal;
        std::vector<std::string> arguments;
    };
    const Case cases[] = {{SIGQUIT, {"-d", "out", "big.pel"}},
                          {SIGTERM, {"-d", "out", "big.pel"}},
                          {SIGINT, {"-e", "big.bin", "out"}},
                          {SIGHUP, {"-e", "big.bin", "out"}}};
    for (const auto& c : cases) {
        const std::string what = signalName(c.signal) + " " + c.arguments[0];
        writeFile(folder / "out", std::string("old"));
        const auto before = dataFiles();
        RunOptions run = options();
        // No core size limit, so a dump would be written if the process allowed one; coreDumped
        // must stay false.
        run.resourceLimits = {{RLIMIT_CORE, RLIM_INFINITY}};
        RunningProgram running(pelvane, c.arguments, run);
        EXPECT_TRUE(eventually([&] { return temporaryFileHasContent(folder.path(), "out"); }))
            << what;
        ::kill(running.pid(), c.signal);
        const RunResult result = running.finish(c.signal);
        EXPECT_EQ(result.signal, c.signal) << what;
        EXPECT_FALSE(result.coreDumped) << what;
        EXPECT_EQ(toString(readFile(folder / "out")), "old") << what;
        EXPECT_EQ(dataFiles(), before) << what;
    }
}

TEST_F(ToolsTest, ReadOnlyOutputFolderOrFileIsAFailure) {
    fs::create_directory(folder / "locked");
    writeFile(folder / "locked" / "out", std::string("old"));
    writeFile(folder / "readonly", std::string("old"));
    writeFile(folder / "clear.bin", std::string("abc"));
    // locked becomes read and search only for its owner, so no file can be created in it; readonly
    // can be read but not written.
    fs::permissions(folder / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    fs::permissions(folder / "readonly", fs::perms::owner_read);
    // A link to locked/out. The refusal names the folder of the link's target by its canonical
    // path.
    fs::create_symlink("locked/out", folder / "link.out");
    giveFolderToNobody();
    struct Case {
        std::string output;
        std::string error;
    };
    // Replacing needs a new file beside the output, so a folder that forbids creating files
    // refuses even an existing output. A read-only file in a writable folder is refused when it is
    // opened.
    const Case cases[] = {
        {"locked/out",
         "quorrin: cannot replace output file 'locked/out': cannot create a file in its folder "
         "'locked': Permission denied (the output is written beside it, then renamed over it)"},
        {"link.out",
         "quorrin: cannot replace output file 'link.out': cannot create a file in its folder '" +
             (fs::canonical(folder.path()) / "locked").string() +
             "': Permission denied (the output is written beside it, then renamed over it)"},
        {"readonly", "quorrin: cannot open output file 'readonly': Permission denied"},
    };
    for (const auto& c : cases) {
        const RunResult result = runUnprivileged(quorrin, {"-e", "clear.bin", c.output});
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.err, c.error + "\n");
        EXPECT_EQ(toString(readFile(folder / c.output)), "old");
    }
    // A new output in the locked folder is refused when it is created, and nothing appears.
    const RunResult result = runUnprivileged(quorrin, {"-e", "clear.bin", "locked/new"});
    EXPECT_EQ(result.err, "quorrin: cannot create output file 'locked/new': Permission denied\n");
    EXPECT_FALSE(fs::exists(folder / "locked" / "new"));
}

// In a sticky folder, as /tmp is, another user's file that the user may
// write still cannot be replaced by renaming: the refusal says why, and the
// file and the folder stay as they were.
TEST_F(ToolsTest, AnotherUsersFileInAStickyFolderIsAFailure) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to set up another user's file";
    }
    writeFile(folder / "clear.bin", std::string("abc"));
    giveFolderToNobody();
    fs::create_directory(folder / "shared");  // root's, as /tmp is
    // Open to everyone with the sticky bit: anyone may create files, but only a file's owner, the
    // folder's owner or root may rename over one.
    fs::permissions(folder / "shared", fs::perms::all | fs::perms::sticky_bit);
    writeFile(folder / "shared" / "theirs", std::string("old"));
    // The file stays root's, with read and write for everyone, so nobody may write it but not
    // rename over it.
    fs::permissions(folder / "shared" / "theirs",
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                        fs::perms::group_write | fs::perms::others_read | fs::perms::others_write);
    for (const auto& program : {quorrin, pelvane}) {
        const RunResult result = runUnprivileged(program, {"-e", "clear.bin", "shared/theirs"});
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.err, fs::path(program).filename().string() +
                                  ": cannot replace output file 'shared/theirs': its folder "
                                  "'shared' is sticky and lets only the file's owner replace it: "
                                  "Operation not permitted (the output is written beside it, then "
                                  "renamed over it)\n");
        EXPECT_EQ(toString(readFile(folder / "shared" / "theirs")), "old");
        // The folder still holds only theirs, so no temporary file remains in it.
        EXPECT_EQ(
            std::distance(fs::directory_iterator(folder / "shared"), fs::directory_iterator()), 1);
    }
}

// Owner, group and the 07777 mode bits, compared as one value.
struct Ownership {
    uid_t owner;
    gid_t group;
    mode_t mode;
    bool operator==(const Ownership&) const = default;
};

// Lets gtest print a mismatch with the mode in octal, then restores decimal output on the stream.
std::ostream& operator<<(std::ostream& out, const Ownership& o) {
    return out << o.owner << ":" << o.group << " mode " << std::oct << o.mode << std::dec;
}

Ownership ownershipOf(const fs::path& path) {
    struct stat status = {};
    ::stat(path.c_str(), &status);
    return {status.st_uid, status.st_gid, status.st_mode & 07777};
}

// The mode is set after the owner, so it ends up as given whatever chown did to the set-id bits.
void setOwnership(const fs::path& path, const Ownership& o) {
    ASSERT_EQ(::chown(path.c_str(), o.owner, o.group), 0) << path;
    ASSERT_EQ(::chmod(path.c_str(), o.mode), 0) << path;
}

// Root replacing another user's file leaves it that user's, with its mode,
// set-user-ID included: the owner keeps their file and no root-owned
// set-user-ID file appears.
TEST_F(ToolsTest, ReplacedFileKeepsItsOwnerAndGroup) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can replace another user's file";
    }
    writeFile(folder / "clear.bin", std::string("payload"));
    // A set-user-ID file of nobody, a private file of nobody, and a root-owned set-group-ID file
    // of group nobody.
    const Ownership cases[] = {{nobody, nobody, 04755}, {nobody, nobody, 0600}, {0, nobody, 02770}};
    for (const auto& program : {quorrin, pelvane}) {
        for (const auto& before : cases) {
            writeFile(folder / "theirs", std::string("old"));
            setOwnership(folder / "theirs", before);
            // Run as root, so the replacement can be given the old owner and group.
            ASSERT_EQ(runProgram(program, {"-e", "clear.bin", "theirs"}, options()).status, 1);
            EXPECT_EQ(ownershipOf(folder / "theirs"), before) << program;
            EXPECT_NE(toString(readFile(folder / "theirs")), "old") << program;
        }
    }
}

// A user who may write another user's set-id file but cannot give the
// replacement that owner gets it without the set-id bits.
TEST_F(ToolsTest, SetIdBitsAreDroppedWhenTheOwnerCannotBeKept) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to set up another user's file";
    }
    writeFile(folder / "clear.bin", std::string("payload"));
    giveFolderToNobody();
    for (const auto& program : {quorrin, pelvane}) {
        writeFile(folder / "shared", std::string("old"));
        // Owner root, group nobody, mode 06775: nobody may write it through the group but cannot
        // make a file owned by root.
        setOwnership(folder / "shared", {0, nobody, 06775});  // group nobody may write it
        const RunResult result = runUnprivileged(program, {"-e", "clear.bin", "shared"});
        EXPECT_EQ(result.status, 1) << program << ": " << result.err;
        // The result belongs to nobody with mode 0775, its set-user-ID and set-group-ID bits
        // cleared.
        EXPECT_EQ(ownershipOf(folder / "shared"), (Ownership{nobody, nobody, 0775})) << program;
    }
}

TEST_F(ToolsTest, UnusableParameterFileStopsBeforeKeySetUp) {
    // The library's own reader and limit check run on the same file, so the expected cause is
    // exactly the text that checkLimits throws.
    writeFile(folder / "bad.par", std::string("lengths 40000 1 1 1 1 1 1 1\n"));
    ParameterSet params;
    std::ifstream input(folder / "bad.par");
    readParameters(input, Dialect::Tools, params);
    std::string cause;
    try {
        checkLimits(params, Dialect::Tools);
    } catch (const ParameterError& error) {
        cause = error.what();
    }
    ASSERT_FALSE(cause.empty());
    writeFile(folder / "clear.bin", std::string("abc"));
    const std::pair<std::string, std::vector<std::string>> runs[] = {
        {pelvane, {"-e", "clear.bin", "out"}},
        {quorrin, {"-e", "clear.bin", "out"}},
        {linwode, {"-e", "abc"}}};
    for (const auto& [program, arguments] : runs) {
        RunOptions run = options();
        run.environment["MORVELPAR"] = "bad.par";
        const RunResult result = runProgram(program, arguments, run);
        const std::string name = fs::path(program).filename().string();
        EXPECT_EQ(result.status, 2) << name;
        EXPECT_EQ(result.out, pleaseWait) << name;
        EXPECT_EQ(result.err, name + ": unusable parameter file 'bad.par': " + cause + "\n");
        // The refusal comes before the output is created.
        EXPECT_FALSE(fs::exists(folder / "out"));
    }
}

// Any path that reaches the input as the output: worked in place, never lost.
TEST_F(ToolsTest, SameFileAsInputAndOutputWorksInPlace) {
    // 13 bytes including NUL, CR, LF, 0x1A and 0xFF.
    const Bytes clear = toBytes(std::string("in place\0\r\n\x1a\xff", 13));
    fs::create_directory(folder / "sub");
    fs::create_symlink("data.bin", folder / "link.bin");
    // The same file reached by name, through sub and back, through a symbolic link, and by
    // absolute path.
    const std::string otherPaths[] = {"data.bin", "./sub/../data.bin", "link.bin",
                                      (folder / "data.bin").string()};
    for (const auto& program : {quorrin, pelvane}) {
        writeFile(folder / "clear.bin", clear);
        // The expected crypt is written to a separate file, to compare against each in-place
        // result.
        ASSERT_EQ(runProgram(program, {"-e", "clear.bin", "expected"}, options()).status, 1);
        for (const auto& other : otherPaths) {
            writeFile(folder / "data.bin", clear);
            ::chmod((folder / "data.bin").c_str(), 0640);
            RunResult result = runProgram(program, {"-e", "data.bin", other}, options());
            ASSERT_EQ(result.status, 1) << program << " " << other << ": " << result.err;
            EXPECT_EQ(readFile(folder / "data.bin"), readFile(folder / "expected"))
                << program << " " << other;
            result = runProgram(program, {"-d", other, "data.bin"}, options());
            ASSERT_EQ(result.status, 1) << result.err;
            EXPECT_EQ(readFile(folder / "data.bin"), clear) << program << " " << other;
            // The 0640 mode set before each round must survive both in-place runs.
            EXPECT_EQ(permissionBits(folder / "data.bin"), 0640u);
            // The link is never replaced by a regular file; the work happens on its target.
            EXPECT_TRUE(fs::is_symlink(folder / "link.bin"));
        }
    }
    // Not a regular file: written directly, so working in place is refused.
    const RunResult result = runProgram(quorrin, {"-e", "/dev/null", "/dev/null"}, options());
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, "quorrin: cannot write in place '/dev/null': not a regular file\n");
    // Only these entries remain, so no temporary file was left.
    EXPECT_EQ(dataFiles(),
              (std::vector<std::string>{"clear.bin", "data.bin", "expected", "link.bin", "sub"}));
}

// Nothing is written through a link that points nowhere: the link itself is
// replaced by a regular file, and its target is not created.
TEST_F(ToolsTest, DanglingLinkOutputBecomesARegularFile) {
    writeFile(folder / "clear.bin", std::string("abc"));
    fs::create_directory(folder / "elsewhere");
    fs::create_symlink("elsewhere/missing", folder / "link.out");
    ASSERT_EQ(runProgram(quorrin, {"-e", "clear.bin", "link.out"}, options()).status, 1);
    // symlink_status looks at the path itself, so this checks that link.out is now a regular file
    // rather than a link.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder / "link.out")));
    EXPECT_EQ(readFile(folder / "link.out"), xorWith(toBytes("abc"), expectedKeystream(true, 3)));
    // The link's target was never created.
    EXPECT_TRUE(fs::is_empty(folder / "elsewhere"));
}

TEST_F(ToolsTest, OutputKeepsPermissionsOrFollowsTheUmask) {
    writeFile(folder / "clear.bin", std::string("abc"));
    writeFile(folder / "kept", std::string("old"));
    ::chmod((folder / "kept").c_str(), 0604);
    for (const auto& program : {pelvane, quorrin}) {
        RunOptions run = options();
        // A new file's expected 0640 is 0666 with the umask's 027 bits removed; the existing file
        // keeps its 0604.
        run.umask = 027;
        ASSERT_EQ(runProgram(program, {"-e", "clear.bin", "kept"}, run).status, 1);
        EXPECT_EQ(permissionBits(folder / "kept"), 0604u) << program;
        fs::remove(folder / "new");
        ASSERT_EQ(runProgram(program, {"-e", "clear.bin", "new"}, run).status, 1);
        EXPECT_EQ(permissionBits(folder / "new"), 0640u) << program;
    }
}

TEST_F(ToolsTest, DeviceOutputIsWrittenDirectly) {
    writeFile(folder / "clear.bin", std::string("abc"));
    for (const auto& program : {pelvane, quorrin}) {
        // A device is written directly; the run succeeds with status 1 and no message.
        const RunResult result = runProgram(program, {"-e", "clear.bin", "/dev/null"}, options());
        EXPECT_EQ(result.status, 1) << result.err;
        EXPECT_EQ(result.err, "");
    }
}

TEST_F(ToolsTest, LinwodeRefusesOverLongArguments) {
    struct Case {
        std::string mode;
        std::string argument;
        std::string error;
    };
    const Case cases[] = {
        {"-e", std::string(256, 'x'), "linwode: clear string too long: 256 bytes, at most 255"},
        {"-d", std::string(341, 'A'), "linwode: base64 text too long: 341 characters, at most 340"},
        {"-e", std::string(100000, 'x'),
         "linwode: clear string too long: 100000 bytes, at most 255"},
    };
    for (const auto& c : cases) {
        const RunResult result = runProgram(linwode, {c.mode, c.argument}, options());
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, pleaseWait);
        EXPECT_EQ(result.err, c.error + "\n");
    }
    // 340 characters, exactly the limit, are accepted.
    EXPECT_EQ(runProgram(linwode, {"-d", std::string(340, 'A')}, options()).status, 0);
}

// A standard output that takes nothing: the file tools' progress line is not
// their result, so they work on; linwode's lines are its result.
TEST_F(ToolsTest, FailedStandardOutputStopsOnlyLinwode) {
    const Bytes clear = toBytes("abc");
    writeFile(folder / "clear.bin", clear);
    const Bytes stream = expectedKeystream(true, 3);
    const std::map<std::string, std::string> results = {
        {quorrin, toString(xorWith(clear, stream))},
        {pelvane, referencePelvaneFile(clear, stream)}};
    struct Case {
        std::string name;
        std::optional<fs::path> file;
        BrokenOutput broken;
        std::string cause;
    };
    // /dev/full fails writes with ENOSPC, a closed standard output gives EBADF, and a pipe whose
    // reader has gone gives EPIPE.
    const Case cases[] = {
        {"full device", "/dev/full", BrokenOutput::none, "No space left on device"},
        {"closed", std::nullopt, BrokenOutput::closed, "Bad file descriptor"},
        {"reader gone", std::nullopt, BrokenOutput::readerGone, "Broken pipe"},
    };
    for (const auto& c : cases) {
        RunOptions run = options();
        run.standardOutput = c.file;
        run.brokenOutput = c.broken;
        RunResult result = runProgram(linwode, {"-e", "abc"}, run);
        EXPECT_EQ(result.status, 2) << c.name;
        EXPECT_EQ(result.err, "linwode: cannot write to standard output: " + c.cause + "\n");
        // The file tools get the same broken standard output and must still write their output and
        // exit with 1 and no message.
        for (const auto& [program, expected] : results) {
            fs::remove(folder / "out");
            result = runProgram(program, {"-e", "clear.bin", "out"}, run);
            EXPECT_EQ(result.status, 1) << program << ", " << c.name;
            EXPECT_EQ(result.err, "") << program << ", " << c.name;
            EXPECT_EQ(toString(readFile(folder / "out")), expected) << program << ", " << c.name;
        }
    }
    // Only clear.bin and out remain, so no temporary file was left.
    EXPECT_EQ(dataFiles(), (std::vector<std::string>{"clear.bin", "out"}));
}

TEST_F(ToolsTest, LongFileNamesAreUsedAsGiven) {
    const std::string longName(250,
                               'n');  // with the temporary file's suffix it exceeds a file name
    writeFile(folder / "clear.bin", std::string("abc"));
    ASSERT_EQ(runProgram(quorrin, {"-e", "clear.bin", longName}, options()).status, 1);
    // Decrypting from the long name proves the file was written under exactly that name.
    ASSERT_EQ(runProgram(quorrin, {"-d", "back.bin", longName}, options()).status, 1);
    EXPECT_EQ(toString(readFile(folder / "back.bin")), "abc");
}

// A folder opens but cannot be read: met like the end of the file, never an
// abort or a stray failure.
// A folder opens but cannot be read, and reading a process's own memory from
// offset 0 fails with EIO as a failing disk does: either file ends there.
TEST_F(ToolsTest, AParameterOrKeyFileThatCannotBeReadReadsAsAnEmptyFile) {
    fs::create_directory(folder / "d");
    writeFile(folder / "clear.bin", std::string("abc"));
    struct Tool {
        std::string program;
        std::vector<std::string> arguments;
        int usageStatus;
        int runStatus;
    };
    // usageStatus and runStatus are each program's statuses after the usage text and after a
    // successful run.
    const Tool tools[] = {{pelvane, {"-e", "clear.bin", "out"}, 0, 1},
                          {quorrin, {"-e", "clear.bin", "out"}, 0, 1},
                          {linwode, {"-e", "abc"}, 255, 0}};
    struct Unreadable {
        std::string file;
        std::string error;
    };
    // Reading a directory fails with EISDIR; reading /proc/self/mem at offset 0 fails with EIO.
    const Unreadable unreadables[] = {{"d", "Is a directory"},
                                      {"/proc/self/mem", "Input/output error"}};
    const std::string noKey = "; the keystream is the same as with no key file\n";
    for (const Unreadable& unreadable : unreadables) {
        for (const Tool& tool : tools) {
            const std::string name = fs::path(tool.program).filename().string();
            RunOptions run = options();
            run.environment["MORVELPAR"] = unreadable.file;
            // The usage text does not look at the parameter set.
            RunResult result = runProgram(tool.program, {}, run);
            EXPECT_EQ(result.status, tool.usageStatus) << name;
            EXPECT_EQ(result.out, usageOf(tool.program)) << name;
            EXPECT_EQ(result.err, "") << name;
            // A run finds an empty parameter set.
            result = runProgram(tool.program, tool.arguments, run);
            EXPECT_EQ(result.status, 2) << name;
            EXPECT_EQ(result.out, pleaseWait) << name;
            // An unreadable parameter file is read as empty, so the first length is 0. The refusal
            // then adds where reading stopped and why.
            EXPECT_EQ(result.err, name + ": unusable parameter file '" + unreadable.file +
                                      "': lengths[0] = 0: a register needs at least one cell; "
                                      "reading stopped at line 1: " +
                                      unreadable.error + "\n");
            EXPECT_FALSE(fs::exists(folder / "out")) << name;

            // The key file: the default key bytes, and a warning.
            run = options();
            run.environment["MORVELKEY"] = unreadable.file;
            result = runProgram(tool.program, tool.arguments, run);
            EXPECT_EQ(result.status, tool.runStatus) << name;
            EXPECT_EQ(result.err, name + ": warning: key file '" + unreadable.file +
                                      "' (MORVELKEY) cannot be read: " + unreadable.error + noKey);
            fs::remove(folder / "out");
        }
        // Under an unreadable key file, linwode's output matches the one with no key file at all.
        RunOptions run = options();
        run.environment["MORVELKEY"] = unreadable.file;
        EXPECT_EQ(runProgram(linwode, {"-e", "abc"}, run).out,
                  linwodeAbc(folder / "tools.par", {}));
    }
}

// A key file that does not give a key of its own keeps the defaults, the
// status and the output, and is named in one warning line.
TEST_F(ToolsTest, KeyFileWithoutAKeyOfItsOwnIsWarnedAbout) {
    // 234 key bytes equal to the key-block bytes they are combined with.
    std::string block, cancelling;
    // 256 printable characters, from '!' in steps of 11 modulo 94.
    for (std::size_t i = 0; i < 256; ++i) block += static_cast<char>('!' + (i * 11) % 94);
    // Each of the 234 key bytes equals the block byte at the same index, so the key cancels
    // against the block.
    for (std::size_t i = 0; i < 234; ++i) cancelling += block[i % 256];
    writeFile(folder / "cancel.key", cancelling + "\n" + block + "\n");
    writeFile(folder / "short.key", std::string("short key\n"));
    writeFile(folder / "empty.key", std::string());

    const std::string noKey = "; the keystream is the same as with no key file";
    struct Case {
        std::optional<std::string> variable;  // MORVELKEY; nullopt: unset
        fs::path keyFile;                     // the key the output must show; empty: none
        std::string warning;
    };
    // An unset or empty MORVELKEY means no key file and no warning. short.key holds 8
    // non-whitespace bytes and is still used, so its output shows its own key and its warning
    // lacks the no-key sentence. An unopenable, empty or cancelling key falls back to the no-key
    // output.
    const Case cases[] = {
        {std::nullopt, {}, ""},
        {"", {}, ""},
        {"tools.key", folder / "tools.key", ""},
        {"tools.kye",
         {},
         "key file 'tools.kye' (MORVELKEY) cannot be opened: No such file or directory" + noKey},
        {"short.key", folder / "short.key",
         "key file 'short.key' (MORVELKEY) holds only 8 of the 490 non-whitespace bytes a "
         "complete key needs"},
        {"empty.key",
         {},
         "key file 'empty.key' (MORVELKEY) holds only 0 of the 490 non-whitespace bytes a "
         "complete key needs" +
             noKey},
        {"cancel.key",
         {},
         "key file 'cancel.key' (MORVELKEY) cancels itself: every key byte equals the key-block "
         "byte it is combined with" +
             noKey},
    };
    for (const Case& c : cases) {
        const std::string what = c.variable ? "MORVELKEY='" + *c.variable + "'" : "unset";
        RunOptions run = options();
        if (c.variable) {
            run.environment["MORVELKEY"] = *c.variable;
        } else {
            // Removes the variable that options() set, so the run starts with no MORVELKEY at all.
            run.environment.erase("MORVELKEY");
        }
        const RunResult result = runProgram(linwode, {"-e", "abc"}, run);
        EXPECT_EQ(result.status, 0) << what;
        EXPECT_EQ(result.out, linwodeAbc(folder / "tools.par", c.keyFile)) << what;
        EXPECT_EQ(result.err, c.warning.empty() ? "" : "linwode: warning: " + c.warning + "\n")
            << what;
    }
}

// Both files may come through a pipe, as `MORVELKEY=<(gpg -d tools.key.gpg)`
// hands one in: they are read as they come, like regular files.
TEST_F(ToolsTest, ParameterAndKeyFilesMayBePipes) {
    ASSERT_EQ(::mkfifo((folder / "par.fifo").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((folder / "key.fifo").c_str(), 0600), 0);
    RunOptions run = options();
    // Replaces the environment from options() with the two FIFOs.
    run.environment = {{"MORVELPAR", "par.fifo"}, {"MORVELKEY", "key.fifo"}};
    RunningProgram running(linwode, {"-e", "abc"}, run);
    // The parameter file is read first, then the key file.
    for (const auto& [fifo, content] :
         {std::pair{"par.fifo", std::string(parameterText)}, std::pair{"key.fifo", keyText}}) {
        // Waits until linwode opens this FIFO for reading; writing the key file before the
        // parameter file has been read would wait indefinitely.
        const int descriptor = openForWriting(folder / fifo);
        ASSERT_GE(descriptor, 0) << fifo;
        EXPECT_TRUE(writeAll(descriptor, toBytes(content))) << fifo;
        ::close(descriptor);
    }
    // finish without an expected signal: the run must end on its own once both files are read.
    const RunResult result = running.finish();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, linwodeAbc(folder / "tools.par", folder / "tools.key"));
}

TEST_F(ToolsTest, KeyFileTheUserMayNotReadIsWarnedAbout) {
    // No permission bits; as root, the run moves to nobody, who is then refused.
    fs::permissions(folder / "tools.key", fs::perms::none);
    giveFolderToNobody();
    const RunResult result = runUnprivileged(linwode, {"-e", "abc"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, linwodeAbc(folder / "tools.par", {}));
    EXPECT_EQ(result.err,
              "linwode: warning: key file 'tools.key' (MORVELKEY) cannot be opened: Permission "
              "denied; the keystream is the same as with no key file\n");
}

// A parameter file whose reading stopped early: a refusal names the line and
// the word; a usable set gets a warning and keeps status and output.
TEST_F(ToolsTest, ParameterFileNotReadToItsEndIsNamedByLineAndWord) {
    const std::string unusable = "linwode: unusable parameter file 'stop.par': ";
    const std::string noCell = "= 0: a register needs at least one cell; ";
    struct Case {
        std::string text;
        int status;
        std::string err;
    };
    // A word that is not a number, a keyword in the wrong case, or an early end of file leaves a
    // length at 0, and the refusal names the line and word. A prerun over 65535 stops reading
    // after a usable set has been read, so it only warns.
    const Case cases[] = {
        {"# registers\nlengths 23, 29, 31, 37, 41, 43, 47, 53\n", 2,
         unusable + "lengths[1] " + noCell +
             "reading stopped at line 2, word '23,' as lengths[1]: not a number"},
        {"Lengths 23 29 31 37 41 43 47 53\n", 2,
         unusable + "lengths[0] " + noCell + "the file has no keyword 'lengths'"},
        {"lengths 23 29 31\n", 2,
         unusable + "lengths[3] " + noCell +
             "reading stopped at the end of the file, before lengths[3]"},
        // tab_manip 1 is never read: the set stays that of tools.par.
        {std::string(parameterText) + "prerun 100000\ntab_manip 1\n", 0,
         "linwode: warning: parameter file 'stop.par': reading stopped at line 6, word "
         "'100000' as prerun: more than 65535"},
        // A comment line of 254 characters and CR LF ends at its line end.
        {"# " + std::string(253, 'c') + "\r\n" + parameterText, 0, ""},
    };
    for (const Case& c : cases) {
        writeFile(folder / "stop.par", c.text);
        RunOptions run = options();
        run.environment["MORVELPAR"] = "stop.par";
        const RunResult result = runProgram(linwode, {"-e", "abc"}, run);
        EXPECT_EQ(result.status, c.status) << c.err;
        // Usable cases must print the output of tools.par and tools.key, since their text either
        // repeats parameterText or stops after it.
        EXPECT_EQ(result.out, c.status == 0 ? linwodeAbc(folder / "tools.par", folder / "tools.key")
                                            : pleaseWait)
            << c.err;
        // A case with no expected message requires an empty standard error; otherwise the message
        // plus a newline.
        EXPECT_EQ(result.err, c.err.empty() ? "" : c.err + "\n");
    }
}

}  // namespace
}  // namespace morvel::testing
