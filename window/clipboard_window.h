#pragma once

#include <memory>

#include "icontrols.h"
#include "iwindow.h"

// The main window: dialog 256 with its 16 wrapped controls, and its own
// command handler for the five buttons.
class ClipboardWindow : public IFrameWindow, public ICommandHandler {
  public:
    // Loads the dialog, wires the commands, then focuses and shows the frame.
    // IInvalidRequest when the dialog lacks a control.
    explicit ClipboardWindow(IWindow* owner);
    ~ClipboardWindow() override;

    std::unique_ptr<IMultiLineEdit> originalText;
    std::unique_ptr<IMultiLineEdit> modifiedText;
    std::unique_ptr<IStaticText> originalTextLabel;
    std::unique_ptr<IStaticText> modifiedTextLabel;
    std::unique_ptr<IPushButton> putModifiedButton;
    std::unique_ptr<IPushButton> encryptButton;
    std::unique_ptr<IPushButton> decryptButton;
    std::unique_ptr<IPushButton> getClipboardButton;
    std::unique_ptr<IStaticText> step2OrLabel;
    std::unique_ptr<IStaticText> getClipboardLabel;
    std::unique_ptr<IStaticText> intoUpperWindowLabel;
    std::unique_ptr<IPushButton> putOriginalButton;
    std::unique_ptr<IStaticText> step3OrLabel;
    std::unique_ptr<IGroupBox> step1Group;
    std::unique_ptr<IGroupBox> step2Group;
    std::unique_ptr<IGroupBox> step3Group;

  protected:
    // The five buttons' commands; false for every other id. A failure inside a
    // command is shown in a message box and the window goes on.
    bool command(ICommandEvent& event) override;
};
