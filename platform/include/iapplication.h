#pragma once

#include <string>

#include "iresource.h"

class IWindow;

// The process's single application object: its resource library and the
// message loop of the calling thread.
class ICurrentApplication {
  public:
    static ICurrentApplication& current();

    // Where windows look for their resources; the program's own module unless set.
    IResourceLibrary& userResourceLibrary() const { return *userLibrary_; }
    ICurrentApplication& setUserResourceLibrary(IResourceLibrary& library);

    // Takes the thread's messages one at a time and dispatches each to its
    // window. A quit message that names an existing window becomes that
    // window's Close; one that names no window ends the loop.
    ICurrentApplication& run();
    bool isRunning() const { return running_; }

    // Queues the quit message, naming `window` or (nullptr) no window.
    ICurrentApplication& postQuit(IWindow* window = nullptr);

    // The program's name as the window system shows it: the X class of its
    // windows and the title of its message boxes. The program file's name
    // unless set; windows shown before it is set keep the class they had.
    std::string name() const;
    ICurrentApplication& setName(const std::string& name);

  private:
    ICurrentApplication();
    IResourceLibrary* userLibrary_;
    bool running_ = false;
};

// Whether the clipboard holds text right now. IAccessError when its owner does
// not answer within 5 seconds. While it waits the program's events are handled;
// a request to close a window ends the wait with false, and the close goes ahead.
bool clipboardHasTextFormat();
