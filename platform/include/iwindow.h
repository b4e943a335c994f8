#pragma once

#include <string>
#include <vector>

#include "iexception.h"
#include "imessages.h"
#include "iresource.h"

class IWindow;

// One message as a window and its handlers see it.
class IEvent {
  public:
    IEvent(IWindow* window, unsigned long eventId, unsigned long parameter1,
           unsigned long parameter2)
        : window_(window), eventId_(eventId), parameter1_(parameter1), parameter2_(parameter2) {}
    IWindow* window() const { return window_; }
    unsigned long eventId() const { return eventId_; }
    unsigned long parameter1() const { return parameter1_; }
    unsigned long parameter2() const { return parameter2_; }
    unsigned long result() const { return result_; }
    IEvent& setResult(unsigned long result) {
        result_ = result;
        return *this;
    }

  private:
    IWindow* window_;
    unsigned long eventId_;
    unsigned long parameter1_;
    unsigned long parameter2_;
    unsigned long result_ = 0;
};

// WM_COMMAND and WM_SYSCOMMAND: the command id is the low 16 bits of the
// first parameter.
class ICommandEvent : public IEvent {
  public:
    explicit ICommandEvent(const IEvent& event) : IEvent(event) {}
    unsigned long commandId() const { return parameter1() & 0xFFFF; }
};

class IFrameEvent : public IEvent {
  public:
    explicit IFrameEvent(const IEvent& event) : IEvent(event) {}
};

// Sees the events of the windows it is attached to, before their default
// processing. Detaches itself from every window when destroyed.
class IHandler {
  public:
    IHandler() = default;
    IHandler(const IHandler&) = delete;
    IHandler& operator=(const IHandler&) = delete;
    virtual ~IHandler();

    // Puts this handler in front of the window's handler list, once.
    virtual IHandler& handleEventsFor(IWindow* window);
    virtual IHandler& stopHandlingEventsFor(IWindow* window);

  protected:
    // True when the event is handled: it then goes no further.
    virtual bool dispatchHandlerEvent(IEvent& event) = 0;

  private:
    friend class IWindow;
    std::vector<IWindow*> windows_;
};

// Hands WM_COMMAND to command() and WM_SYSCOMMAND to systemCommand(). A true
// answer ends the event with the command event's result; false passes it on.
class ICommandHandler : public IHandler {
  protected:
    bool dispatchHandlerEvent(IEvent& event) override;
    virtual bool command(ICommandEvent& event);
    virtual bool systemCommand(ICommandEvent& event);
};

// The frames' default handler: WM_CLOSE calls closed(), which destroys the
// frame's window.
class IFrameHandler : public IHandler {
  public:
    // The one handler every frame gets when it is created.
    static IFrameHandler& defaultHandler();

  protected:
    bool dispatchHandlerEvent(IEvent& event) override;
    virtual bool closed(IFrameEvent& event);
};

// A window object. It may outlive its window-system window, which isValid()
// then denies.
class IWindow {
  public:
    IWindow(const IWindow&) = delete;
    IWindow& operator=(const IWindow&) = delete;
    virtual ~IWindow();

    IWindowHandle handle() const { return handle_; }
    bool isValid() const;
    unsigned long id() const;
    bool isVisible() const;
    std::string text() const;

    IWindow& addHandler(IHandler* handler);
    IWindow& removeHandler(IHandler* handler);
    const std::vector<IHandler*>& handlers() const { return handlers_; }

    // Dispatches the message now: handlers front to back, then the default processing.
    unsigned long sendEvent(unsigned long eventId, unsigned long parameter1 = 0,
                            unsigned long parameter2 = 0);
    // Queues the message for the thread's message loop.
    void postEvent(unsigned long eventId, unsigned long parameter1 = 0,
                   unsigned long parameter2 = 0);

    IWindow& setFocus();
    IWindow& show();

    // The window object that handles events for this handle, if any.
    static IWindow* windowWithHandle(IWindowHandle handle);

  protected:
    IWindow() = default;
    // Finds the child of `parent` with this id and handles its events from
    // now on; IInvalidRequest when there is none.
    IWindow& startHandlingEventsFor(unsigned long id, IWindow* parent);
    IWindow& startHandlingEventsFor(IWindowHandle handle);
    // What happens to an event that no handler took.
    virtual void defaultProcedure(IEvent& event);

  private:
    friend class ICurrentApplication;
    void dispatch(IEvent& event);

    IWindowHandle handle_ = 0;
    std::vector<IHandler*> handlers_;
};

// A top-level frame, loaded from a dialog template or plain.
class IFrameWindow : public IWindow {
  public:
    enum FrameSource { noDialogResource = 0, dialogResource = 1, tryDialogResource = 2 };

    // dialogResource: the template must exist; tryDialogResource: a plain
    // frame when it does not. The frame starts hidden unless the template
    // says otherwise. `owner` nullptr makes it a primary window.
    IFrameWindow(const IResourceId& resourceId, IWindow* owner, FrameSource source);
    ~IFrameWindow() override;

  protected:
    void defaultProcedure(IEvent& event) override;
};
