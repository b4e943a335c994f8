// The envelope decoder also reads the text of a Pelvane crypt file: the count
// in its first ten characters and the body from the eleventh.

#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "text_envelope.h"

extern char** environ;

namespace {

using namespace morvel;
namespace fs = std::filesystem;

#ifdef MORVEL_PELVANE_PATH
constexpr const char* pelvanePath = MORVEL_PELVANE_PATH;
#else
constexpr const char* pelvanePath = nullptr;
#endif

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

// Runs pelvane with only MORVELKEY in its environment, so both programs use
// the built-in parameter set; returns the exit status.
int runPelvane(const std::vector<std::string>& args, const fs::path& keyFile) {
    std::string program = pelvanePath == nullptr ? "" : pelvanePath;
    std::vector<std::string> argStrings = {program};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argStrings) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    std::string keyVariable = "MORVELKEY=" + keyFile.string();
    char* envp[] = {keyVariable.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), envp) != 0) {
        return -1;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class PelvaneCryptFile : public ::testing::Test {
  protected:
    void SetUp() override {
        if (pelvanePath == nullptr) {
            GTEST_SKIP() << "the pelvane program is not part of this build";
        }
        std::string pattern = (fs::temp_directory_path() / "morvel-envelope-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        if (!dir_.empty()) {
            fs::remove_all(dir_);
        }
    }
    fs::path dir_;
};

TEST_F(PelvaneCryptFile, DecodesToTheClearFile) {
    // A complete key file: key-length + 256 non-whitespace bytes, so neither
    // program's default key byte is left in the key material.
    MorvelCipher cipher(Dialect::Window, defaultParameters());
    std::string keyText;
    for (std::uint32_t i = 0; i < cipher.keyLength() + 256; ++i) {
        keyText.push_back(static_cast<char>('!' + (i * 11) % 94));
    }
    const fs::path keyFile = dir_ / "key.txt";
    writeFile(keyFile, keyText);

    ASSERT_EQ(setenv("MORVELKEY", keyFile.c_str(), 1), 0);
    const KeyMaterial keys = loadKeyMaterial(cipher.keyLength(), MORVEL_WINDOW_DEFAULT_KEY_BYTE);
    cipher.setKey(keys);

    std::string allBytes;
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 256; ++i) {
            allBytes.push_back(static_cast<char>(i));
        }
    }
    for (const std::string& clear :
         {std::string(), std::string("a"), std::string("five!"), allBytes}) {
        SCOPED_TRACE(clear.size());
        const fs::path clearFile = dir_ / "clear.bin";
        const fs::path cryptFile = dir_ / "crypt.txt";
        writeFile(clearFile, clear);
        ASSERT_EQ(runPelvane({"-e", clearFile.string(), cryptFile.string()}, keyFile), 1);
        const std::string cryptText = readFile(cryptFile);
        ASSERT_EQ(cryptText.size(), 10 + 4 * ((clear.size() + 2) / 3));
        EXPECT_EQ(decodeEnvelope(cipher, keys, cryptText), clear);
        // ... also when mail has wrapped it into lines of 76 characters.
        std::string wrapped;
        for (std::size_t start = 0; start < cryptText.size(); start += 76) {
            wrapped += cryptText.substr(start, 76) + "\r\n";
        }
        EXPECT_EQ(decodeEnvelope(cipher, keys, wrapped), clear);
    }
}

}  // namespace
