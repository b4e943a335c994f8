#pragma once

// What the window tests need around the layer: the real X11 clipboard as
// other programs see it (through xclip), and the event pumping that lets the
// test process serve its own clipboard while xclip reads it.

#include <chrono>
#include <functional>
#include <optional>
#include <string>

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
std::optional<std::string> clipboardText();
// Hands the clipboard to an xclip process holding `text`.
void setClipboardText(const std::string& text);
// Hands the clipboard to an xclip process holding only a PNG image.
void setClipboardImageOnly();

}  // namespace gui_test
