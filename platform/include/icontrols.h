#pragma once

#include <string>
#include <string_view>

#include "iwindow.h"

// Positions [lowerBound, upperBound) in a text.
class IRange {
  public:
    IRange(unsigned long lowerBound, unsigned long upperBound)
        : lowerBound_(lowerBound), upperBound_(upperBound) {}
    unsigned long lowerBound() const { return lowerBound_; }
    unsigned long upperBound() const { return upperBound_; }

  private:
    unsigned long lowerBound_;
    unsigned long upperBound_;
};

// Wrappers of a dialog's existing controls, found by id under their parent.
// Destroying a wrapper leaves the control in place.

// A multi-line text area. Its text is handed out and taken in the clipboard
// text form: a carriage return and line feed end each line. On the X11
// clipboard itself a line ends with a line feed alone.
class IMultiLineEdit : public IWindow {
  public:
    // The limit of a text area whose program sets none, in bytes of its text form.
    static constexpr unsigned long defaultLimit = 1024 * 1024;

    IMultiLineEdit(unsigned long id, IWindow* parent);
    ~IMultiLineEdit() override;

    std::string text() const;
    unsigned long textLength() const;
    unsigned long limit() const;
    IMultiLineEdit& setLimit(unsigned long limit);

    // Selects the range (clipped to the text) and puts the cursor at its end.
    IMultiLineEdit& selectRange(const IRange& range);
    bool hasSelectedText() const;
    IMultiLineEdit& removeAll();
    // Inserts `text` up to its first zero byte at the cursor, which then
    // stands after it. IAccessError, with nothing inserted, when the text
    // would pass the limit.
    IMultiLineEdit& insert(std::string_view text);

    // Copies the selection to the clipboard as text; `format` 0 is text, the
    // only format. IAccessError when nothing is selected.
    IMultiLineEdit& copy(unsigned long format = 0);
    // Inserts the clipboard's text at the cursor, byte for byte up to its first
    // zero byte. IAccessError, with nothing inserted, when the clipboard holds
    // no text, its owner goes 5 seconds without handing over the next part, or
    // the text would pass the limit (a transfer stops as soon as it passes it).
    // While it waits the program's events are handled; a request to close a
    // window ends the wait, with nothing inserted, and the close goes ahead.
    IMultiLineEdit& paste();
};

class IPushButton : public IWindow {
  public:
    IPushButton(unsigned long id, IWindow* parent);
    ~IPushButton() override;
};

class IStaticText : public IWindow {
  public:
    IStaticText(unsigned long id, IWindow* parent);
    ~IStaticText() override;
};

class IGroupBox : public IWindow {
  public:
    IGroupBox(unsigned long id, IWindow* parent);
    ~IGroupBox() override;
};

// A modal note with an OK button over its owner's frame, titled with the
// application's name. show() returns at once; the box goes away when the user
// presses OK.
class IMessageBox {
  public:
    explicit IMessageBox(IWindow* owner) : owner_(owner) {}
    void show(const std::string& text);

    // Texts of the boxes that are open now, oldest first.
    static std::vector<std::string> openTexts();

  private:
    IWindow* owner_;
};
