#include "front_end.h"

#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "report.h"
#include "tool_error.h"

#ifndef MORVEL_TOOLS_DEFAULT_KEY_BYTE
#error "MORVEL_TOOLS_DEFAULT_KEY_BYTE must be defined by the build"
#endif

namespace morvel::tools {

namespace {

constexpr std::uint8_t defaultKeyByte = static_cast<std::uint8_t>(MORVEL_TOOLS_DEFAULT_KEY_BYTE);

constexpr std::string_view progressLine = "Please wait . . .";

// The progress line of a tool whose result is a file: written past the stdio
// buffer, so that nothing of it is left to be written later, and a closed or
// full standard output or a reader that has gone is no reason to stop.
void writeProgressLine() {
    const std::string line = std::string(progressLine) + '\n';
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t count = ::write(STDOUT_FILENO, line.data() + done, line.size() - done);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return;
        }
        done += static_cast<std::size_t>(count);
    }
}

int run(const ToolProfile& profile, int argc, char** argv, const Transformation& transform) {
    MorvelCipher cipher(Dialect::Tools);
    if (argc < profile.minimumArgc) {
        printUsage(profile);
        return profile.usageStatus;
    }
    if (profile.printsResult) {
        writeLine(progressLine);
    } else {
        writeProgressLine();
    }
    try {
        cipher.checkLimits();
    } catch (const ParameterError& error) {
        throw ToolError(report::unusableParameters(cipher.parameterReading(), error));
    }
    if (const auto warning = report::parameterWarning(cipher.parameterReading())) {
        report::warning(profile.name, *warning);
    }
    const KeyMaterial keyMaterial = loadKeyMaterial(cipher.keyLength(), defaultKeyByte);
    if (const auto warning = report::keyFileWarning(keyMaterial)) {
        report::warning(profile.name, *warning);
    }
    cipher.setKey(keyMaterial);
    cipher.seek(keyMaterial, 0);
    transform(cipher, keyMaterial, isEncryptMode(argv[1]), argv);
    return profile.runStatus;
}

}  // namespace

bool isEncryptMode(const char* modeArgument) {
    return modeArgument[0] != '\0' && modeArgument[1] == 'e';
}

void writeLine(std::string_view text) {
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() ||
        std::fputc('\n', stdout) == EOF || std::fflush(stdout) != 0) {
        const int error = errno;
        throw ToolError(std::string("cannot write to standard output: ") + std::strerror(error));
    }
}

void printUsage(const ToolProfile& profile) {
    for (const char* line : profile.usage) {
        writeLine(line);
    }
}

int runTool(const ToolProfile& profile, int argc, char** argv, const Transformation& transform) {
    // Past a file size limit a write then fails with "File too large", and to
    // a pipe whose reader has gone with "Broken pipe": the run ends as any
    // failed write does, reported, instead of the process being killed.
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    // A core dump would hold the key material and the text being written:
    // Ctrl-\ (SIGQUIT) or a crash ends the run without leaving one.
    ::prctl(PR_SET_DUMPABLE, 0);
    try {
        return run(profile, argc, argv, transform);
    } catch (const ToolError& error) {
        report::failure(profile.name, error.what());
    } catch (const std::bad_alloc&) {
        report::failure(profile.name, report::notEnoughMemory);
    } catch (const std::exception& error) {
        report::failure(profile.name, error.what());
    }
    return failureStatus;
}

}  // namespace morvel::tools
