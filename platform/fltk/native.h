#pragma once

// The layer's window system underneath: a registry of windows by handle, the
// thread's message queue and the FLTK widgets. Only the layer includes this.

#include <FL/Fl_Text_Editor.H>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "iresource.h"
#include "iwindow.h"

namespace platform_detail {

enum class Kind { Frame, Edit, Button, Label, GroupBox };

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

// A text area: keeps its own buffer, and routes clipboard text through the
// area's limit and line-end rules.
class EditWidget : public Fl_Text_Editor {
  public:
    EditWidget(int x, int y, int w, int h, IWindowHandle handle);
    ~EditWidget() override;
    int handle(int event) override;

    bool awaitingPaste = false;
    bool pasteArrived = false;
    std::string pasted;

  private:
    std::unique_ptr<Fl_Text_Buffer> buffer_;
    IWindowHandle handle_;
};

EditWidget& editor(IWindowHandle handle);
// Inserts area text (clipboard form, cut at the first zero byte) at the cursor.
void insertText(Native& area, std::string_view text);

}  // namespace platform_detail
