/*
 * Drives the real X11 clipboard and windows through outside tools (a shell, xclip, xdotool) while
 * keeping FLTK's event handling going, so the test process can serve its own selections while
 * those tools read them. runCommand is the hub: it spawns /bin/sh with standard input and output
 * sent to temporary files, and polls for the child's exit from inside pumpUntil. The clipboard and
 * window helpers are built on it. runLoopUntil and runLoopToItsEnd instead run the application's
 * own loop and end it from a repeating timeout that posts a quit. BackgroundProgram keeps a child
 * running with a pipe on its standard output, so tests can wait for its lines, and ends it when
 * destroyed.
 */
#include "gui_support.h"

#include <FL/Fl.H>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

#include "iapplication.h"

// Passed to posix_spawn so that every child inherits the test process's whole environment.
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

// mkstemp fills in the XXXXXX and creates the file, so the name is taken; the descriptor is closed
// at once and the file is reopened by name later. A stem long enough to cut off the X's makes
// mkstemp fail, which throws.
std::string temporaryPath(const char* stem) {
    char pattern[64];
    std::snprintf(pattern, sizeof pattern, "/tmp/%s-XXXXXX", stem);
    int fd = mkstemp(pattern);
    if (fd < 0) throw std::runtime_error("cannot make a temporary file");
    close(fd);
    return pattern;
}

// Reads the file as raw bytes; a file that cannot be opened gives an empty string.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Ends the message loop once the condition holds or time is up.
struct LoopWatch {
    // Points at the caller's function, which must outlive the loop run that checks it.
    const std::function<bool()>* condition;
    std::chrono::steady_clock::time_point deadline;
    // The condition's answer at the last check.
    bool met = false;
    // Set once the watch has posted the quit; from then on no timeout of this watch is pending.
    bool stopped = false;
};

// Timer callback: each call asks the condition, and on success or at the deadline posts a quit.
// Otherwise it re-arms itself 5 ms later, so at most one timeout per watch is ever pending.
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

// Fl::wait(0.01) handles what is pending or returns within about 10 ms, so the condition is asked
// roughly every 10 ms. At the deadline it is asked once more, so something that became true during
// the last wait still counts.
bool pumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return condition();
        Fl::wait(0.01);
    }
    return true;
}

// The watch lives in this frame and the timer holds its address. If the loop ended for another
// reason, such as a closed primary frame, the timeout is still pending and must be removed here
// before the frame goes.
bool runLoopUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    LoopWatch watch{&condition, std::chrono::steady_clock::now() + timeout};
    Fl::add_timeout(0.0, checkLoopWatch, &watch);
    ICurrentApplication::current().run();
    if (!watch.stopped) Fl::remove_timeout(checkLoopWatch, &watch);
    return watch.met || condition();
}

// The condition is never true, so the watch stops only at the guard; stopped therefore means the
// loop did not end by itself.
bool runLoopToItsEnd(std::chrono::milliseconds guard) {
    // Static so that the pointer in the watch stays valid.
    static const std::function<bool()> never = [] { return false; };
    LoopWatch watch{&never, std::chrono::steady_clock::now() + guard};
    Fl::add_timeout(0.0, checkLoopWatch, &watch);
    ICurrentApplication::current().run();
    if (!watch.stopped) Fl::remove_timeout(checkLoopWatch, &watch);
    return !watch.stopped;
}

// Input and output go through files, so the only thing waited on is the child's exit. That exit is
// polled with WNOHANG inside pumpUntil, so this process keeps answering selection requests
// meanwhile. On timeout the child is killed and reaped with a blocking wait. Spawn failure,
// timeout, death by a signal or a nonzero status all give nullopt.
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

// Either target name counts; "STRING" also matches within "UTF8_STRING". A failed TARGETS query
// gives nullopt as well.
std::optional<std::string> clipboardText(const std::string& selection) {
    // Only when the clipboard offers text: xclip would take anything else for it.
    auto targets = runCommand("xclip -selection " + selection + " -o -t TARGETS");
    if (!targets || (targets->find("UTF8_STRING") == std::string::npos &&
                     targets->find("STRING") == std::string::npos))
        return std::nullopt;
    return runCommand("xclip -selection " + selection + " -o");
}

// The pump waits until a reader sees exactly `text`, so the handover is complete before the test
// goes on.
void setClipboardText(const std::string& text, const std::string& selection) {
    if (!runCommand("xclip -selection " + selection + " -i", text))
        throw std::runtime_error("xclip cannot take the clipboard");
    if (!pumpUntil([&] { return clipboardText(selection) == text; }))
        throw std::runtime_error("the clipboard does not hold the text");
}

// --sync makes xdotool wait for a match, and the ^...$ pattern asks for the whole title. From the
// --shell output, X and Y are skipped; unless WINDOW, WIDTH and HEIGHT are all parsed, the result
// is nullopt.
std::optional<WindowGeometry> findWindow(const std::string& title) {
    auto geometry = runCommand("xdotool search --sync --onlyvisible --name '^" + title +
                               "$' getwindowgeometry --shell");
    WindowGeometry found;
    if (!geometry || std::sscanf(geometry->c_str(), "WINDOW=%ld X=%*d Y=%*d WIDTH=%d HEIGHT=%d",
                                 &found.id, &found.width, &found.height) != 3)
        return std::nullopt;
    return found;
}

// Waits until the TARGETS list names no string type, so the image has replaced any text.
void setClipboardImageOnly() {
    std::string image(reinterpret_cast<const char*>(tinyPng), sizeof tinyPng);
    if (!runCommand("xclip -selection clipboard -t image/png -i", image))
        throw std::runtime_error("xclip cannot take the clipboard");
    if (!pumpUntil([] { return !clipboardText().has_value(); }))
        throw std::runtime_error("the clipboard still holds text");
}

// The child opens the input file as its standard input, and the pipe's write end becomes its
// standard output. Both pipe ends are close-on-exec, so only descriptor 1 survives in the child.
// The parent closes its copy of the write end so that reads see end of file once the child's side
// is closed. args[0] must be a path, since posix_spawn does not search PATH. pid_ stays -1 unless
// the spawn succeeded.
BackgroundProgram::BackgroundProgram(const std::vector<std::string>& argv, const std::string& input)
    : inputPath_(temporaryPath("gui-test-bg")) {
    { std::ofstream(inputPath_, std::ios::binary) << input; }
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, inputPath_.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    int failed = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    output_ = pipeEnds[0];
    if (failed != 0) throw std::runtime_error("cannot start " + argv[0]);
    pid_ = pid;
}

// SIGTERM, then a blocking wait so the child is reaped before the input file is removed.
BackgroundProgram::~BackgroundProgram() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    if (output_ >= 0) close(output_);
    unlink(inputPath_.c_str());
}

// Reads one byte at a time while poll reports data, so bytes after the line feed stay in the pipe
// for the next call. A read giving no byte marks the end. An empty line counts as no line.
bool BackgroundProgram::waitForLine(std::chrono::milliseconds timeout) {
    std::string line;
    bool ended = false;
    pumpUntil(
        [&] {
            pollfd readable{output_, POLLIN, 0};
            while (poll(&readable, 1, 0) > 0) {
                char c;
                if (read(output_, &c, 1) != 1) return ended = true;
                if (c == '\n') return true;
                line += c;
            }
            return false;
        },
        timeout);
    return !ended && !line.empty();
}

// `text` becomes the owner's standard input; its first line of output signals that it has started.
std::unique_ptr<BackgroundProgram> startClipboardOwner(const std::string& text,
                                                       const std::vector<std::string>& options) {
    std::vector<std::string> argv{SELECTION_PEER_PATH, "owner"};
    argv.insert(argv.end(), options.begin(), options.end());
    auto owner = std::make_unique<BackgroundProgram>(argv, text);
    if (!owner->waitForLine()) throw std::runtime_error("the clipboard owner did not start");
    return owner;
}

std::unique_ptr<BackgroundProgram> startSelectionPeer(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{SELECTION_PEER_PATH};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    auto peer = std::make_unique<BackgroundProgram>(argv);
    if (!peer->waitForLine()) throw std::runtime_error("selection_peer said nothing");
    return peer;
}

// The delay goes to sleep in seconds with a fraction, e.g. 300 ms as 0.300000. The first window id
// that xdotool finds is handed to the WM_CLOSE_PATH helper. All of it runs in the background, so
// the caller keeps handling events.
std::unique_ptr<BackgroundProgram> closeWindowLater(const std::string& title,
                                                    std::chrono::milliseconds delay) {
    std::string script = "sleep " + std::to_string(delay.count() / 1000.0) + "; " + WM_CLOSE_PATH +
                         " $(xdotool search --name '^" + title + "$' | head -n 1)";
    return std::make_unique<BackgroundProgram>(std::vector<std::string>{"/bin/sh", "-c", script});
}

// Repeats a 56-byte line and cuts at `size`, so the last line may lack its line feed: size 100
// gives one whole line and 44 more bytes.
std::string sampleText(std::size_t size) {
    static const std::string line = "The quick brown fox jumps over the lazy dog 0123456789.\n";
    std::string text;
    text.reserve(size);
    while (text.size() < size) text += line;
    text.resize(size);
    return text;
}

// For example, "a\nb\r\n" becomes "a\r\nb\r\n". The reserve allows about one added CR per 16
// bytes.
std::string areaForm(const std::string& text) {
    std::string form;
    form.reserve(text.size() + text.size() / 16);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) form += '\r';
        form += text[i];
    }
    return form;
}

}  // namespace gui_test
