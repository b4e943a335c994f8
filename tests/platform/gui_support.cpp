#include "gui_support.h"

#include <FL/Fl.H>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

#include "iapplication.h"

extern char** environ;

namespace gui_test {
namespace {

// A 1x1 PNG image.
const unsigned char tinyPng[] = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48,
    0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
    0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x44, 0x41, 0x54, 0x78,
    0x9C, 0x63, 0xF8, 0xCF, 0xC0, 0xF0, 0x1F, 0x00, 0x05, 0x00, 0x01, 0xFF, 0x89, 0x99,
    0x3D, 0x1D, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

std::string temporaryPath(const char* stem) {
    char pattern[64];
    std::snprintf(pattern, sizeof pattern, "/tmp/%s-XXXXXX", stem);
    int fd = mkstemp(pattern);
    if (fd < 0) throw std::runtime_error("cannot make a temporary file");
    close(fd);
    return pattern;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Ends the message loop once the condition holds or time is up.
struct LoopWatch {
    const std::function<bool()>* condition;
    std::chrono::steady_clock::time_point deadline;
    bool met = false;
    bool stopped = false;
};

void checkLoopWatch(void* data) {
    auto& watch = *static_cast<LoopWatch*>(data);
    watch.met = (*watch.condition)();
    if (watch.met || std::chrono::steady_clock::now() >= watch.deadline) {
        watch.stopped = true;
        ICurrentApplication::current().postQuit();
    } else {
        Fl::repeat_timeout(0.005, checkLoopWatch, data);
    }
}

}  // namespace

bool pumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return condition();
        Fl::wait(0.01);
    }
    return true;
}

bool runLoopUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    LoopWatch watch{&condition, std::chrono::steady_clock::now() + timeout};
    Fl::add_timeout(0.0, checkLoopWatch, &watch);
    ICurrentApplication::current().run();
    if (!watch.stopped) Fl::remove_timeout(checkLoopWatch, &watch);
    return watch.met || condition();
}

bool runLoopToItsEnd(std::chrono::milliseconds guard) {
    static const std::function<bool()> never = [] { return false; };
    LoopWatch watch{&never, std::chrono::steady_clock::now() + guard};
    Fl::add_timeout(0.0, checkLoopWatch, &watch);
    ICurrentApplication::current().run();
    if (!watch.stopped) Fl::remove_timeout(checkLoopWatch, &watch);
    return !watch.stopped;
}

std::optional<std::string> runCommand(const std::string& command, const std::string& input,
                                      std::chrono::milliseconds timeout) {
    std::string inputPath = temporaryPath("gui-test-in");
    std::string outputPath = temporaryPath("gui-test-out");
    { std::ofstream(inputPath, std::ios::binary) << input; }
    std::string line = command + " <" + inputPath + " >" + outputPath;
    const char* argv[] = {"/bin/sh", "-c", line.c_str(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
        return std::nullopt;
    int status = 0;
    bool done = pumpUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, timeout);
    if (!done) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    std::string output = readFile(outputPath);
    unlink(inputPath.c_str());
    unlink(outputPath.c_str());
    if (!done || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return output;
}

std::optional<std::string> clipboardText() {
    // Only when the clipboard offers text: xclip would take anything else for it.
    auto targets = runCommand("xclip -selection clipboard -o -t TARGETS");
    if (!targets || (targets->find("UTF8_STRING") == std::string::npos &&
                     targets->find("STRING") == std::string::npos))
        return std::nullopt;
    return runCommand("xclip -selection clipboard -o");
}

void setClipboardText(const std::string& text) {
    if (!runCommand("xclip -selection clipboard -i", text))
        throw std::runtime_error("xclip cannot take the clipboard");
    if (!pumpUntil([&] { return clipboardText() == text; }))
        throw std::runtime_error("the clipboard does not hold the text");
}

void setClipboardImageOnly() {
    std::string image(reinterpret_cast<const char*>(tinyPng), sizeof tinyPng);
    if (!runCommand("xclip -selection clipboard -t image/png -i", image))
        throw std::runtime_error("xclip cannot take the clipboard");
    if (!pumpUntil([] { return !clipboardText().has_value(); }))
        throw std::runtime_error("the clipboard still holds text");
}

}  // namespace gui_test
