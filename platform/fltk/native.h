#pragma once

// The layer's window system underneath: a registry of windows by handle, the
// thread's message queue and the FLTK widgets. Only the layer includes this;
// it knows nothing of the I-classes above it.

#include <FL/Fl_Text_Editor.H>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fltk/clipboard.h"
#include "imessages.h"
#include "iresource.h"

class IWindow;

namespace platform_detail {

enum class Kind { Frame, Edit, Button, Label, GroupBox };

// The limit of a text area whose program sets none, in bytes of its text form.
inline constexpr unsigned long defaultTextLimit = 1024 * 1024;

struct Native {
    IWindowHandle handle = 0;
    unsigned long id = 0;
    Kind kind = Kind::Frame;
    IWindowHandle parent = 0;  // 0: the desktop
    IWindowHandle owner = 0;
    Fl_Widget* widget = nullptr;
    std::vector<IWindowHandle> children;
    IWindow* window = nullptr;  // the object that handles its events
    unsigned long limit = 0;    // text areas only
};

struct Message {
    IWindowHandle window;
    unsigned long eventId;
    unsigned long parameter1;
    unsigned long parameter2;
};

// Opens the X display once; IAccessError when there is none.
void ensureDisplay();

// The X class of the windows shown from now on, and the title of message boxes.
const std::string& applicationName();
void setApplicationName(const std::string& name);

Native* find(IWindowHandle handle);
Native& require(IWindowHandle handle);

// A hidden frame from the template, or a plain one for nullptr.
IWindowHandle createFrame(const IDialogTemplate* dialog, IWindowHandle owner);
// Destroys the window and its children. The last primary window destroyed
// while the message loop runs posts the quit message.
void destroyWindow(IWindowHandle handle);

void postMessage(const Message& message);
bool takeMessage(Message& message);
void setLoopRunning(bool running);
// Whether a request to close a window waits in the queue.
bool closePending();

// A text area: keeps its own buffer, and takes the user's pastes from the
// selections through the layer's own transfer, under the area's limit.
class EditWidget : public Fl_Text_Editor {
  public:
    EditWidget(int x, int y, int w, int h, IWindowHandle handle);
    ~EditWidget() override;
    int handle(int event) override;

  private:
    // The editor's own clipboard keys would take FLTK's transfer.
    static int pasteKey(int key, Fl_Text_Editor* editor);
    static int copyKey(int key, Fl_Text_Editor* editor);
    static int cutKey(int key, Fl_Text_Editor* editor);
    // A paste the user asked for: a refusal only beeps.
    void pasteFromUser(Selection selection, bool replaceSelection);

    std::unique_ptr<Fl_Text_Buffer> buffer_;
    IWindowHandle handle_;
};

EditWidget& editor(IWindowHandle handle);

// The area's text form: a carriage return and line feed end each line, where
// the buffer holds a line feed alone.
std::string formText(Fl_Text_Buffer& buffer);
unsigned long formLength(Fl_Text_Buffer& buffer);
// The buffer position of a position in the text form.
int bufferPosition(Fl_Text_Buffer& buffer, unsigned long formPosition);

// Inserts text of the area's form, up to its first zero byte, at the cursor,
// or in place of the selection with `replaceSelection`. IAccessError, with
// nothing changed, when the result would pass the area's limit; the message
// names the text as `what`.
void insertText(Native& area, std::string_view text, bool replaceSelection = false,
                std::string_view what = "the text");
// Inserts the selection's text as insertText does. IAccessError when it
// holds no text, its owner does not hand it over in time, or it would not
// fit. Does nothing when a close request cut the wait short.
void pasteText(IWindowHandle area, Selection selection, bool replaceSelection = false);
// Puts the area's selected text on the clipboard. IAccessError when nothing
// is selected or the X server gives the clipboard to another program.
void copySelection(IWindowHandle area);
// Whether the clipboard holds text; IAccessError when its owner does not
// answer in time. False when a close request cut the wait short.
bool clipboardHasText();

}  // namespace platform_detail
