// The harness that runs programs as processes: what it reports as a failure
// and how it starts them.

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tool_test_support.h"

namespace morvel::testing {
namespace {

RunOptions inTemporaryFolder(const TempFolder& folder) {
    RunOptions options;
    options.folder = folder.path();
    return options;
}

TEST(HarnessTest, SanitizerStatusAndUnexpectedSignalsFailTheTest) {
    const TempFolder folder;
    const RunOptions options = inTemporaryFolder(folder);
    const std::string sanitizerExit = "exit " + std::to_string(sanitizerExitStatus);
    EXPECT_NONFATAL_FAILURE(runProgram("/bin/sh", {"-c", sanitizerExit}, options),
                            "the sanitizers' exit status");
    EXPECT_NONFATAL_FAILURE(runProgram("/bin/sh", {"-c", "kill -SEGV $$"}, options), "(SIGSEGV)");
    // A signal that the test sends on purpose is a result like any other.
    const RunResult ended =
        RunningProgram("/bin/sh", {"-c", "kill -TERM $$"}, options).finish(SIGTERM);
    EXPECT_EQ(ended.signal, SIGTERM);
    EXPECT_EQ(ended.status, -1);
}

// The presets give every test this environment, and the programs a test
// starts inherit it.
TEST(HarnessTest, TestEnvironmentGivesTheSanitizersTheirOwnStatus) {
    const std::string status = "exitcode=" + std::to_string(sanitizerExitStatus);
    for (const char* variable : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
        const char* value = std::getenv(variable);
        ASSERT_NE(value, nullptr) << variable << " is not set: run the tests through a test preset";
        EXPECT_NE(std::string(value).find(status), std::string::npos) << variable << "=" << value;
    }
    EXPECT_NE(std::string(std::getenv("UBSAN_OPTIONS")).find("halt_on_error=1"), std::string::npos);
}

// Whatever the test process ignores or blocks, a program starts as a shell
// would start it.
TEST(HarnessTest, ProgramsStartWithDefaultSignalDispositions) {
    const TempFolder folder;
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previousTerm = {};
    struct sigaction previousXfsz = {};
    ::sigaction(SIGTERM, &ignore, &previousTerm);
    ::sigaction(SIGXFSZ, &ignore, &previousXfsz);
    sigset_t usr1;
    sigset_t previousMask;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    ::pthread_sigmask(SIG_BLOCK, &usr1, &previousMask);

    for (const bool withFileSizeLimit : {false, true}) {
        RunOptions options = inTemporaryFolder(folder);
        if (withFileSizeLimit) {
            options.fileSizeLimit = 1 << 20;
        }
        const RunResult result =
            runProgram("/bin/grep", {"-E", "^Sig(Blk|Ign)", "/proc/self/status"}, options);
        const std::string what =
            std::string(withFileSizeLimit ? "with" : "without") + " a file size limit";
        ASSERT_EQ(result.out.size(), 2 * 25u) << what;
        const std::uint64_t blocked = std::stoull(result.out.substr(8, 16), nullptr, 16);
        const std::uint64_t ignored = std::stoull(result.out.substr(25 + 8, 16), nullptr, 16);
        // Bits 31 and 32 are signals 32 and 33, which the C library keeps for
        // itself and which posix_spawn may leave ignored; no program sees them.
        constexpr std::uint64_t libraryOwn = (std::uint64_t{1} << 31) | (std::uint64_t{1} << 32);
        EXPECT_EQ(blocked, 0u) << what;
        EXPECT_EQ(ignored & ~libraryOwn, 0u) << what;
    }

    ::pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    ::sigaction(SIGTERM, &previousTerm, nullptr);
    ::sigaction(SIGXFSZ, &previousXfsz, nullptr);
}

}  // namespace
}  // namespace morvel::testing
