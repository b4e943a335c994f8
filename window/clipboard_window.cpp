/*
 * Runs the main window's clipboard steps. Text is pasted into the upper area, encrypted or
 * decrypted with the program-wide cipher and key material into the lower area, and either area can
 * be copied back to the clipboard. The constructor wraps the dialog's controls in owned objects.
 * command sends each of the five button ids to a helper here and shows any failure in a message
 * box.
 */
#include "clipboard_window.h"

#include <new>

#include "dialog_template.h"
#include "iapplication.h"
#include "program_state.h"
#include "report.h"
#include "text_envelope.h"

namespace {

void selectAll(IMultiLineEdit& area) {
    // Selects from 0 to the text's length, so a later copy or read takes the whole area.
    area.selectRange(IRange(0, area.textLength()));
}

void getClipboardText(IMultiLineEdit& original) {
    // Emptied first, so that when the clipboard offers no text the area stays empty instead of
    // keeping the old text.
    original.removeAll();
    if (clipboardHasTextFormat()) original.paste();
}

// Encrypting and decrypting share their road: the upper text in, the result
// into the emptied lower area.
template <typename Transform>
void transformOriginal(IMultiLineEdit& original, IMultiLineEdit& modified, Transform transform) {
    selectAll(original);
    // Emptied before the transform runs, so a transform that throws leaves the lower area empty
    // rather than stale.
    modified.removeAll();
    std::string text = original.text();
    // Both envelope functions seek the cipher to position 0, so each press starts from the start
    // of the keystream whatever ran before.
    std::string result = transform(programCipher(), programKeyMaterial(), text);
    modified.insert(result);
}

void encryptOriginal(IMultiLineEdit& original, IMultiLineEdit& modified) {
    transformOriginal(
        original, modified,
        [&](morvel::MorvelCipher& cipher, const morvel::KeyMaterial& keys,
            const std::string& text) {
            // For a limit of 1000, longestEnvelopedText gives (1000 - 16) / 4 * 3 = 738. A
            // 738-byte text makes 246 groups and an envelope of 13 + 984 + 3 = 1000 bytes.
            std::string envelope = morvel::encodeEnvelope(cipher, keys, text);
            // The area would refuse it too, but say what the user can do.
            if (envelope.size() > modified.limit())
                throw IAccessError("the envelope of this text (" + std::to_string(envelope.size()) +
                                   " bytes) does not fit: a text area holds at most " +
                                   std::to_string(modified.limit()) +
                                   " bytes, so the longest text that can be encrypted has " +
                                   std::to_string(morvel::longestEnvelopedText(modified.limit())) +
                                   " bytes (a line end counts as two)");
            return envelope;
        });
}

void putToClipboard(IMultiLineEdit& area) {
    selectAll(area);
    // An empty area selects nothing, so the clipboard is left as it was.
    if (area.hasSelectedText()) area.copy(0);
}

}  // namespace

ClipboardWindow::ClipboardWindow(IWindow* owner)
    : IFrameWindow(
          IResourceId(clipboardDialogId, ICurrentApplication::current().userResourceLibrary()),
          owner, tryDialogResource) {
    // Routes the frame's command events to this object's command override.
    handleEventsFor(this);
    // Each wrapper binds to the dialog's control with that id. The credit line is the one control
    // left unwrapped.
    originalText = std::make_unique<IMultiLineEdit>(originalTextId, this);
    modifiedText = std::make_unique<IMultiLineEdit>(modifiedTextId, this);
    originalTextLabel = std::make_unique<IStaticText>(originalTextLabelId, this);
    modifiedTextLabel = std::make_unique<IStaticText>(modifiedTextLabelId, this);
    putModifiedButton = std::make_unique<IPushButton>(putModifiedButtonId, this);
    encryptButton = std::make_unique<IPushButton>(encryptButtonId, this);
    decryptButton = std::make_unique<IPushButton>(decryptButtonId, this);
    getClipboardButton = std::make_unique<IPushButton>(getClipboardButtonId, this);
    step2OrLabel = std::make_unique<IStaticText>(step2OrLabelId, this);
    getClipboardLabel = std::make_unique<IStaticText>(getClipboardLabelId, this);
    intoUpperWindowLabel = std::make_unique<IStaticText>(intoUpperWindowLabelId, this);
    putOriginalButton = std::make_unique<IPushButton>(putOriginalButtonId, this);
    step3OrLabel = std::make_unique<IStaticText>(step3OrLabelId, this);
    step1Group = std::make_unique<IGroupBox>(step1GroupId, this);
    step2Group = std::make_unique<IGroupBox>(step2GroupId, this);
    step3Group = std::make_unique<IGroupBox>(step3GroupId, this);
    // The dialog's frame starts hidden, so the window is shown only once every control is wrapped.
    setFocus();
    show();
}

ClipboardWindow::~ClipboardWindow() {
    // Releases the wrappers in declaration order. Without these lines the members would go in
    // reverse order, still before the frame's base destructor.
    originalText.reset();
    modifiedText.reset();
    originalTextLabel.reset();
    modifiedTextLabel.reset();
    putModifiedButton.reset();
    encryptButton.reset();
    decryptButton.reset();
    getClipboardButton.reset();
    step2OrLabel.reset();
    getClipboardLabel.reset();
    intoUpperWindowLabel.reset();
    putOriginalButton.reset();
    step3OrLabel.reset();
    step1Group.reset();
    step2Group.reset();
    step3Group.reset();
}

bool ClipboardWindow::command(ICommandEvent& event) {
    try {
        switch (event.commandId()) {
            case getClipboardButtonId:
                getClipboardText(*originalText);
                return true;
            case encryptButtonId:
                encryptOriginal(*originalText, *modifiedText);
                return true;
            case decryptButtonId:
                // decodeEnvelope already takes cipher, keys and text, so it serves as the
                // transform unchanged, with no size check.
                transformOriginal(*originalText, *modifiedText, morvel::decodeEnvelope);
                return true;
            case putModifiedButtonId:
                putToClipboard(*modifiedText);
                return true;
            case putOriginalButtonId:
                putToClipboard(*originalText);
                return true;
            default:
                return false;
        }
    } catch (const IException& failure) {
        // Each caught failure ends with the event reported as handled (true) after its message.
        // Other exception types leave the handler.
        IMessageBox(this).show(failure.what());
    } catch (const morvel::EnvelopeCountError& refused) {
        // Thrown for a text above maxEnvelopeCount or an envelope whose count field asks for more.
        IMessageBox(this).show(refused.what());
    } catch (const morvel::EnvelopeBodyError& damaged) {
        // The message names the offending character with its line and column in the upper text.
        IMessageBox(this).show(damaged.what());
    } catch (const std::bad_alloc&) {
        // Running out of memory shows a fixed report text.
        IMessageBox(this).show(morvel::report::notEnoughMemory);
    }
    return true;
}
