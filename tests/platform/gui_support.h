#pragma once

// What the window tests need around the layer: the real X11 clipboard as
// other programs see it (through xclip), and the event pumping that lets the
// test process serve its own clipboard while xclip reads it.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace gui_test {

using namespace std::chrono_literals;

// Handles window-system events until `condition` holds or `timeout` passes;
// returns the condition's last answer.
bool pumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 10s);

// Runs the layer's message loop until `condition` holds (checked every few
// milliseconds) or `timeout` passes; returns the condition's last answer.
bool runLoopUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 10s);

// Runs the layer's message loop and reports whether it ended by itself; a
// guard ends it after `guard` so that a fault fails instead of hanging.
bool runLoopToItsEnd(std::chrono::milliseconds guard = 10s);

// Runs a shell command with `input` on its standard input and returns its
// standard output, pumping events meanwhile; nullopt when it fails or times out.
std::optional<std::string> runCommand(const std::string& command, const std::string& input = "",
                                      std::chrono::milliseconds timeout = 10s);

// The clipboard's text as another program reads it; nullopt when it holds none.
// `selection` "primary" reads the primary selection instead.
std::optional<std::string> clipboardText(const std::string& selection = "clipboard");
// Hands the clipboard (or the primary selection) to an xclip process holding `text`.
void setClipboardText(const std::string& text, const std::string& selection = "clipboard");
// A top-level window found by its exact title: its id and size in pixels.
struct WindowGeometry {
    long id = 0;
    int width = 0, height = 0;
};
std::optional<WindowGeometry> findWindow(const std::string& title);

// Hands the clipboard to an xclip process holding only a PNG image.
void setClipboardImageOnly();

// A program started in the background with `input` on its standard input;
// ended (SIGTERM) when the object goes.
class BackgroundProgram {
  public:
    explicit BackgroundProgram(const std::vector<std::string>& argv, const std::string& input = "");
    BackgroundProgram(const BackgroundProgram&) = delete;
    BackgroundProgram& operator=(const BackgroundProgram&) = delete;
    ~BackgroundProgram();

    // Waits (handling events) for a line on its standard output; false at its end or time out.
    bool waitForLine(std::chrono::milliseconds timeout = 10s);

  private:
    int pid_ = -1;
    int output_ = -1;
    std::string inputPath_;
};

// A clipboard owner of the test helper selection_peer, holding `text` (see
// selection_peer.cpp for the options), once it owns the clipboard.
std::unique_ptr<BackgroundProgram> startClipboardOwner(
    const std::string& text, const std::vector<std::string>& options = {});
// Runs selection_peer with `arguments` in the background; its first line of output is awaited.
std::unique_ptr<BackgroundProgram> startSelectionPeer(const std::vector<std::string>& arguments);
// Asks the top-level window with this exact title to close, as a window
// manager's close button does, after `delay`.
std::unique_ptr<BackgroundProgram> closeWindowLater(const std::string& title,
                                                    std::chrono::milliseconds delay);
// Text of `size` bytes in lines of printable characters, each ending in a line feed.
std::string sampleText(std::size_t size);
// `text` as a text area hands it out: each line feed, alone or after a carriage return, becomes CR
// LF.
std::string areaForm(const std::string& text);

}  // namespace gui_test
