/*
 * Helpers for the tool tests: they build a keyed cipher and its keystream, compute the expected
 * encoded output, manage a throwaway folder, and run tools as child processes. A RunningProgram
 * starts a child with standard error, and usually standard output, redirected to capture files
 * under the temporary directory. finish waits for the child, reads and deletes those captures, and
 * flags sanitizer statuses and unexpected signals as test failures. A RunningProgram destroyed
 * before finish kills and reaps its child. runPrograms keeps up to eight children running at once.
 */
#include "tool_test_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <utility>

extern char** environ;

namespace morvel::testing {

Bytes toBytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

std::string toString(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// An empty parameter path means defaultParameters; otherwise parameters start from an empty
// ParameterSet, so only what the file supplies is set. The key and key block are first filled with
// defaultKeyByte, and a key file then overwrites whatever readKeyMaterial reads.
KeyedCipher keyedCipher(const std::filesystem::path& parameterFile,
                        const std::filesystem::path& keyFile, std::uint8_t defaultKeyByte) {
    ParameterSet params = defaultParameters();
    if (!parameterFile.empty()) {
        params = ParameterSet{};
        std::ifstream input(parameterFile);
        readParameters(input, Dialect::Tools, params);
    }
    KeyedCipher keyed;
    keyed.cipher = std::make_unique<MorvelCipher>(Dialect::Tools, params);
    // The key length comes from the cipher built with these parameters, so the key can only be
    // sized after that construction.
    keyed.keyMaterial.key.assign(keyed.cipher->keyLength(), defaultKeyByte);
    keyed.keyMaterial.keyBlock.fill(defaultKeyByte);
    if (!keyFile.empty()) {
        std::ifstream input(keyFile, std::ios::binary);
        readKeyMaterial(input, keyed.keyMaterial);
    }
    keyed.cipher->setKey(keyed.keyMaterial);
    return keyed;
}

Bytes keystream(const std::filesystem::path& parameterFile, const std::filesystem::path& keyFile,
                std::uint8_t defaultKeyByte, std::size_t n) {
    // A fresh cipher is keyed on each call, so every call returns the first n bytes of the stream.
    KeyedCipher keyed = keyedCipher(parameterFile, keyFile, defaultKeyByte);
    Bytes stream(n);
    for (auto& byte : stream) {
        byte = keyed.cipher->nextByte();
    }
    return stream;
}

std::string referenceBase64(const Bytes& clear, const Bytes& keystream) {
    std::string text;
    // Clear bytes are taken three at a time, and positions past the end are zero but still XORed
    // with the keystream. The keystream must therefore cover clear.size() rounded up to a multiple
    // of three, or at() throws. For example, 4 clear bytes make two groups and read 6 keystream
    // bytes. Empty input gives an empty string.
    for (std::size_t i = 0; i < clear.size(); i += 3) {
        std::uint8_t x[3];
        for (std::size_t k = 0; k < 3; ++k) {
            const std::uint8_t byte = i + k < clear.size() ? clear[i + k] : 0;
            x[k] = byte ^ keystream.at(i + k);
        }
        const auto group = encodeBase64Group(x[0], x[1], x[2]);
        text.append(group.begin(), group.end());
    }
    return text;
}

std::string referencePelvaneFile(const Bytes& clear, const Bytes& keystream) {
    // The decimal length is padded with spaces to 10 columns; 5 clear bytes give "5" followed by
    // nine spaces.
    std::string field = std::to_string(clear.size());
    field.resize(10, ' ');
    return field + referenceBase64(clear, keystream);
}

TempFolder::TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "morvel-tools-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in place, so after success pattern holds the created folder's
    // path.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a temporary folder");
    }
    path_ = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    // Tests may leave folders without write permission behind.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored)) {
        // Owner rwx is added to directories only, so remove_all can delete their entries. Symlinks
        // are skipped so no permission change follows a link out of the folder. Errors are ignored
        // so the destructor never throws.
        if (entry.is_directory(ignored) && !entry.is_symlink(ignored)) {
            std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
        }
    }
    std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> TempFolder::entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
        names.push_back(entry.path().filename().string());
    }
    // Only the top level is listed, and names are sorted so tests can compare against a fixed list
    // whatever the directory order.
    std::sort(names.begin(), names.end());
    return names;
}

void writeFile(const std::filesystem::path& path, const Bytes& content) {
    std::ofstream output(path, std::ios::binary | std::ios::trunc);
    output.write(reinterpret_cast<const char*>(content.data()),
                 static_cast<std::streamsize>(content.size()));
    // The stream state after the write covers both a failed open and a failed write; the file is
    // truncated first.
    if (!output) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

void writeFile(const std::filesystem::path& path, const std::string& content) {
    writeFile(path, toBytes(content));
}

Bytes readFile(const std::filesystem::path& path) {
    std::ifstream input(path, std::ios::binary);
    if (!input) {
        throw std::runtime_error("cannot read " + path.string());
    }
    return Bytes(std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>());
}

namespace {

std::string readText(const std::filesystem::path& path) {
    std::error_code error;
    // A missing capture gives an empty string, as when a child exits with 127 before opening its
    // capture file.
    if (!std::filesystem::exists(path, error)) {
        return {};
    }
    return toString(readFile(path));
}

// A test that ends a program with SIGQUIT must not find a core file in its folder.
void noCoreFiles() {
    // The static initializer runs once per process and sets only the soft limit to zero. Spawned
    // and forked children inherit it.
    static const bool done = [] {
        rlimit limit{};
        ::getrlimit(RLIMIT_CORE, &limit);
        limit.rlim_cur = 0;
        ::setrlimit(RLIMIT_CORE, &limit);
        return true;
    }();
    (void)done;
}

std::string describeSignal(int signalNumber) {
    // For example, 9 gives "signal 9 (SIGKILL)"; for a number with no known abbreviation the name
    // part is left out.
    const char* name = ::sigabbrev_np(signalNumber);
    return "signal " + std::to_string(signalNumber) +
           (name ? " (SIG" + std::string(name) + ")" : "");
}

}  // namespace

RunningProgram::RunningProgram(const std::string& program,
                               const std::vector<std::string>& arguments, const RunOptions& options)
    : program_(program) {
    noCoreFiles();
    // Captures live outside the working folder so that they never show in it.
    static int runCount = 0;
    // The process id plus a per-process counter keeps capture paths distinct for every child,
    // including children running at the same time in runPrograms.
    const std::string captureBase =
        (std::filesystem::temp_directory_path() /
         ("morvel-capture-" + std::to_string(::getpid()) + "-" + std::to_string(++runCount)))
            .string();
    // When standardOutput names a file, output goes there and finish neither reads nor deletes it;
    // broken output has nothing to capture.
    capturesOut_ = !options.standardOutput && options.brokenOutput == BrokenOutput::none;
    outPath_ = options.standardOutput ? options.standardOutput->string() : captureBase + ".out";
    errPath_ = captureBase + ".err";

    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        // Inherited MORVELPAR and MORVELKEY are dropped so the tool sees them only when
        // options.environment supplies them.
        if (text.rfind("MORVELPAR=", 0) != 0 && text.rfind("MORVELKEY=", 0) != 0) {
            environment.push_back(text);
        }
    }
    for (const auto& [name, value] : options.environment) {
        environment.push_back(name + "=" + value);
    }

    // const_cast only satisfies the char* signatures of the exec calls. These pointers and those
    // in envp stay valid while program, arguments and environment are unchanged until the child is
    // started.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);

    // Standard output: the capture file, or a pipe whose read end is closed at once.
    int pipeEnds[2] = {-1, -1};
    // The read end is closed before the child starts, so the child's writes to standard output
    // fail with EPIPE or raise SIGPIPE. The close-on-exec flag keeps the original write end out of
    // the exec'd program; dup2 onto descriptor 1 clears it there.
    if (options.brokenOutput == BrokenOutput::readerGone) {
        if (::pipe2(pipeEnds, O_CLOEXEC) != 0) {
            throw std::runtime_error("cannot create a pipe");
        }
        ::close(pipeEnds[0]);
    }
    // Closes the parent's write end when the constructor returns or throws; -1 means there is no
    // pipe.
    struct ClosePipe {
        int descriptor;
        ~ClosePipe() {
            if (descriptor >= 0) {
                ::close(descriptor);
            }
        }
    } const writeEnd{pipeEnds[1]};

    // The test process may ignore or block signals; a shell's child has none of that.
    sigset_t allSignals;
    sigset_t noSignals;
    sigfillset(&allSignals);
    sigemptyset(&noSignals);
    // posix_spawn cannot set resource limits in the child, so only runs without limits take this
    // path.
    if (!options.fileSizeLimit && options.resourceLimits.empty()) {
        // Spawning shares the parent's memory until exec, far cheaper than a
        // fork of a large sanitized test process.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        switch (options.brokenOutput) {
            case BrokenOutput::none:
                posix_spawn_file_actions_addopen(&actions, 1, outPath_.c_str(),
                                                 O_WRONLY | O_CREAT | O_TRUNC, 0600);
                break;
            case BrokenOutput::closed:
                posix_spawn_file_actions_addclose(&actions, 1);
                break;
            case BrokenOutput::readerGone:
                posix_spawn_file_actions_adddup2(&actions, writeEnd.descriptor, 1);
                break;
        }
        posix_spawn_file_actions_addopen(&actions, 2, errPath_.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // File actions run in order, so a relative standardOutput path is opened against the
        // test's working folder, not options.folder. The fork path keeps the same order.
        posix_spawn_file_actions_addchdir_np(&actions, options.folder.c_str());
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setsigdefault(&attributes, &allSignals);
        posix_spawnattr_setsigmask(&attributes, &noSignals);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        // posix_spawn has no umask attribute, so the parent's mask is swapped around the call and
        // the child inherits it.
        const mode_t previousMask = ::umask(options.umask);
        const int error = ::posix_spawn(&child_, program.c_str(), &actions, &attributes,
                                        argv.data(), envp.data());
        ::umask(previousMask);
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        // posix_spawn returns an error number instead of setting errno.
        if (error != 0) {
            throw std::runtime_error("cannot start " + program);
        }
        return;
    }
    child_ = ::fork();
    if (child_ < 0) {
        throw std::runtime_error("fork failed");
    }
    if (child_ == 0) {
        // Setup failures exit with 127, the same as a failed exec; finish then sees status 127 and
        // an empty or missing error capture.
        if (options.brokenOutput == BrokenOutput::closed) {
            ::close(1);
        } else {
            const int out = options.brokenOutput == BrokenOutput::readerGone
                                ? writeEnd.descriptor
                                : ::open(outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (out < 0 || ::dup2(out, 1) < 0) {
                ::_exit(127);
            }
        }
        const int err = ::open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (err < 0 || ::dup2(err, 2) < 0 || ::chdir(options.folder.c_str()) != 0) {
            ::_exit(127);
        }
        ::umask(options.umask);
        for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) {
            ::signal(signalNumber, SIG_DFL);  // fails harmlessly for SIGKILL, SIGSTOP
        }
        ::sigprocmask(SIG_SETMASK, &noSignals, nullptr);
        if (options.fileSizeLimit) {
            // Soft and hard limits are equal. Because handlers were reset to default, a write past
            // the limit raises SIGXFSZ and ends the child.
            const rlimit limit{*options.fileSizeLimit, *options.fileSizeLimit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        for (const auto& [resource, value] : options.resourceLimits) {
            const rlimit limit{value, value};
            ::setrlimit(resource, &limit);
        }
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
}

// The source's child_ becomes -1 so its destructor neither kills nor waits. This matters when a
// vector of running programs reallocates.
RunningProgram::RunningProgram(RunningProgram&& other) noexcept
    : program_(std::move(other.program_)),
      child_(std::exchange(other.child_, -1)),
      outPath_(std::move(other.outPath_)),
      errPath_(std::move(other.errPath_)),
      capturesOut_(other.capturesOut_) {}

RunningProgram::~RunningProgram() {
    if (child_ > 0) {
        // Not finished: a test that failed on the way. Leave no process behind.
        ::kill(child_, SIGKILL);
        // Passing SIGKILL as the expected signal keeps this kill from being reported as a failure,
        // and finish still deletes the captures.
        finish(SIGKILL);
    }
}

RunResult RunningProgram::finish(int expectedSignal) {
    int waitStatus = 0;
    // waitpid is retried when a signal interrupts it. child_ is then set to -1 so the destructor
    // will not wait again.
    while (::waitpid(child_, &waitStatus, 0) < 0 && errno == EINTR) {
    }
    child_ = -1;
    RunResult result;
    // A signaled child gets status -1 and an exited one gets signal 0. For example, a child ended
    // by SIGQUIT with expectedSignal SIGQUIT gives status -1, signal 3 and no failure.
    result.status = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1;
    result.signal = WIFSIGNALED(waitStatus) ? WTERMSIG(waitStatus) : 0;
    result.coreDumped = WIFSIGNALED(waitStatus) && WCOREDUMP(waitStatus);
    if (capturesOut_) {
        result.out = readText(outPath_);
        ::unlink(outPath_.c_str());
    }
    result.err = readText(errPath_);
    ::unlink(errPath_.c_str());
    // A sanitizer report or a crash must never pass for one of the program's own statuses.
    if (result.status == sanitizerExitStatus) {
        ADD_FAILURE() << program_ << " ended with the sanitizers' exit status "
                      << sanitizerExitStatus << "; its standard error:\n"
                      << result.err;
    }
    if (result.signal != 0 && result.signal != expectedSignal) {
        ADD_FAILURE() << program_ << " was ended by " << describeSignal(result.signal)
                      << "; its standard error:\n"
                      << result.err;
    }
    return result;
}

RunResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                     const RunOptions& options) {
    // The temporary is finished within the same expression, so its destructor finds child_ already
    // at -1.
    return RunningProgram(program, arguments, options).finish();
}

std::vector<RunResult> runPrograms(const std::vector<ProgramRun>& runs, const RunOptions& options) {
    constexpr std::size_t batchSize = 8;
    std::vector<RunResult> results;
    // Runs start in batches of eight and are finished in order, so results follow the order of
    // runs. For example, 20 runs form batches of 8, 8 and 4. Every run shares the same options.
    for (std::size_t first = 0; first < runs.size(); first += batchSize) {
        std::vector<RunningProgram> batch;
        for (std::size_t i = first; i < std::min(first + batchSize, runs.size()); ++i) {
            batch.emplace_back(runs[i].program, runs[i].arguments, options);
        }
        for (auto& running : batch) {
            results.push_back(running.finish());
        }
    }
    return results;
}

}  // namespace morvel::testing
