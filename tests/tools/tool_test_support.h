#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "morvel_cipher.h"

namespace morvel::testing {

using Bytes = std::vector<std::uint8_t>;

Bytes toBytes(const std::string& text);
std::string toString(const Bytes& bytes);

// A cipher keyed as a tool keys it: from the parameter and key files when
// given (empty path: none), else the built-in set and the default key byte.
struct KeyedCipher {
    KeyMaterial keyMaterial;
    std::unique_ptr<MorvelCipher> cipher;
};
KeyedCipher keyedCipher(const std::filesystem::path& parameterFile,
                        const std::filesystem::path& keyFile, std::uint8_t defaultKeyByte);

// The first n keystream bytes of such a cipher, drawn one at a time.
Bytes keystream(const std::filesystem::path& parameterFile, const std::filesystem::path& keyFile,
                std::uint8_t defaultKeyByte, std::size_t n);

// The crypt-file text of `clear` for the given keystream, built the plain way:
// whole file in memory, one byte and one group at a time.
std::string referencePelvaneFile(const Bytes& clear, const Bytes& keystream);
// The Linwode base64 text of `clear`, built the same plain way.
std::string referenceBase64(const Bytes& clear, const Bytes& keystream);

// A folder under the system's temporary folder, removed with its content.
class TempFolder {
  public:
    TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder();
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    // The names in the folder, sorted.
    std::vector<std::string> entries() const;

  private:
    std::filesystem::path path_;
};

void writeFile(const std::filesystem::path& path, const Bytes& content);
void writeFile(const std::filesystem::path& path, const std::string& content);
Bytes readFile(const std::filesystem::path& path);

// A standard output that takes nothing.
enum class BrokenOutput {
    none,
    closed,      // as `>&-` leaves it
    readerGone,  // a pipe whose reader has ended, as `| true` may leave it
};

struct RunOptions {
    std::filesystem::path folder;  // working folder
    std::map<std::string, std::string>
        environment;  // set in addition; MORVELPAR and MORVELKEY are unset otherwise
    std::optional<std::uint64_t> fileSizeLimit;           // bytes, as `ulimit -f` sets it
    std::vector<std::pair<int, rlim_t>> resourceLimits;   // more, as ulimit sets them
    std::optional<std::filesystem::path> standardOutput;  // instead of a capture file
    BrokenOutput brokenOutput = BrokenOutput::none;       // instead of a capture file
    mode_t umask = 022;
};

struct RunResult {
    int status = -1;  // exit status, or -1 when ended by a signal
    int signal = 0;   // the signal that ended it, or 0
    bool coreDumped = false;
    std::string out;
    std::string err;
};

// The exit status the test environment gives AddressSanitizer, LeakSanitizer
// and UndefinedBehaviorSanitizer (see CMakePresets.json): no program uses it.
inline constexpr int sanitizerExitStatus = MORVEL_SANITIZER_EXIT_STATUS;

// A program started as a shell starts one: every signal at its default action
// and none blocked, whatever the test process has set for itself.
class RunningProgram {
  public:
    RunningProgram(const std::string& program, const std::vector<std::string>& arguments,
                   const RunOptions& options);
    RunningProgram(RunningProgram&& other) noexcept;
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;
    ~RunningProgram();

    pid_t pid() const { return child_; }
    // Waits for the end. The sanitizers' exit status, and a signal other than
    // `expectedSignal`, fail the test that called it.
    RunResult finish(int expectedSignal = 0);

  private:
    std::string program_;
    pid_t child_ = -1;
    std::string outPath_;
    std::string errPath_;
    bool capturesOut_ = true;
};

// Runs a program as a process and waits for it.
RunResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                     const RunOptions& options);

// The same for many runs, a few processes at a time; results in the order of `runs`.
struct ProgramRun {
    std::string program;
    std::vector<std::string> arguments;
};
std::vector<RunResult> runPrograms(const std::vector<ProgramRun>& runs, const RunOptions& options);

}  // namespace morvel::testing
