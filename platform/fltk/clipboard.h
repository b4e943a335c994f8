#pragma once

// The X11 selections as the layer uses them: text taken from another
// program's CLIPBOARD or PRIMARY, and the layer's own text served as the
// CLIPBOARD, on a window and properties of the layer's own. Works on FLTK's
// display connection (open it first) and sees the X events that concern it
// before FLTK does; every other event goes on to FLTK untouched and in order.

#include <cstddef>
#include <functional>
#include <string>

namespace platform_detail {

// `drop`: the text of a drag and drop, offered by the program it comes from.
enum class Selection { clipboard, primary, drop };

enum class Transfer {
    text,         // the text came
    noText,       // no owner, or it offers no text or refused to hand it over
    tooLong,      // the text is longer than asked for: refused whole
    noAnswer,     // the owner went `transferTimeout` without a word
    interrupted,  // `stopWaiting` turned true while waiting
    busy,         // another transfer is under way (one waits inside the other)
};

// How long a transfer may go without a word from the owner.
inline constexpr int transferTimeoutSeconds = 5;

// Whether the selection's owner offers text (UTF8_STRING or STRING).
// Transfer::text when it does.
Transfer selectionHasText(Selection selection, const std::function<bool()>& stopWaiting);

// The selection's text, byte for byte, up to its first zero byte. A text
// longer than `maxLength` bytes is refused as soon as the transfer passes that
// length, so no more than `maxLength` bytes are ever held. While waiting for
// the owner, the program's events are handled as usual; `stopWaiting` is
// asked after each of them.
Transfer readSelectionText(Selection selection, std::size_t maxLength,
                           const std::function<bool()>& stopWaiting, std::string& text);

// Whether a window of this program owns the selection (a drag that started here).
bool ownedHere(Selection selection);

// Makes the layer the clipboard's owner with `text`, served to every program
// that asks (TARGETS, UTF8_STRING, STRING, TEXT, TIMESTAMP, MULTIPLE; a text
// larger than one X request in pieces, INCR) until another program takes the
// clipboard. When the program ends still owning it, and a clipboard manager
// runs, the manager is asked to keep the text (SAVE_TARGETS) and served for at
// most `handOverTimeoutSeconds`. False when the X server gave the clipboard to
// another program.
bool ownClipboardText(std::string text);

inline constexpr int handOverTimeoutSeconds = 2;

}  // namespace platform_detail
