/*
 * Binds window objects to window-system windows kept in a native table, and runs each message
 * through the window's attached handlers before its default procedure. A window object claims a
 * handle with startHandlingEventsFor, which records the object in the native entry;
 * windowWithHandle and the destructor use that back pointer. Handlers and windows hold mirrored
 * lists of each other, and both destructors unlink their side. Frames are created from a dialog
 * template or plain, get the shared frame handler, and turn the system menu's Close into WM_CLOSE.
 */
#include "iwindow.h"

#include <FL/Fl_Widget.H>
#include <FL/Fl_Window.H>

#include <algorithm>

#include "fltk/native.h"

using platform_detail::Native;

namespace {

// Removes every occurrence of the value, not just the first, and keeps the order of the rest.
template <typename T>
void eraseValue(std::vector<T*>& list, T* value) {
    list.erase(std::remove(list.begin(), list.end(), value), list.end());
}

bool contains(const std::vector<IHandler*>& list, IHandler* handler) {
    return std::find(list.begin(), list.end(), handler) != list.end();
}

}  // namespace

// Each removeHandler also drops that window from windows_, so once the loop over the copy ends,
// windows_ is empty.
IHandler::~IHandler() {
    // Copy: removeHandler edits windows_.
    for (IWindow* window : std::vector<IWindow*>(windows_)) window->removeHandler(this);
}

IHandler& IHandler::handleEventsFor(IWindow* window) {
    if (window) window->addHandler(this);
    return *this;
}

IHandler& IHandler::stopHandlingEventsFor(IWindow* window) {
    if (window) window->removeHandler(this);
    return *this;
}

// Only the two command messages get through. The result is copied back from the command event only
// when the handler answers true, so a result set by a handler that returns false never reaches the
// caller of sendEvent.
bool ICommandHandler::dispatchHandlerEvent(IEvent& event) {
    if (event.eventId() != WM_COMMAND && event.eventId() != WM_SYSCOMMAND) return false;
    ICommandEvent commandEvent(event);
    bool handled =
        event.eventId() == WM_COMMAND ? command(commandEvent) : systemCommand(commandEvent);
    if (handled) event.setResult(commandEvent.result());
    return handled;
}

bool ICommandHandler::command(ICommandEvent&) {
    return false;
}
bool ICommandHandler::systemCommand(ICommandEvent&) {
    return false;
}

IFrameHandler& IFrameHandler::defaultHandler() {
    static IFrameHandler handler;
    return handler;
}

bool IFrameHandler::dispatchHandlerEvent(IEvent& event) {
    if (event.eventId() != WM_CLOSE) return false;
    IFrameEvent frameEvent(event);
    return closed(frameEvent);
}

// Always answers true, so handlers behind this one never see WM_CLOSE, and the frame's
// defaultProcedure is not reached for it.
bool IFrameHandler::closed(IFrameEvent& event) {
    if (IWindow* window = event.window()) platform_detail::destroyWindow(window->handle());
    return true;
}

// Only the handlers' side of each link is cut here. The native entry's back pointer is cleared
// only when it still names this object, because another object may have claimed the same handle
// since.
IWindow::~IWindow() {
    for (IHandler* handler : handlers_) eraseValue(handler->windows_, this);
    if (Native* native = platform_detail::find(handle_); native && native->window == this)
        native->window = nullptr;
}

// Valid exactly while find gives an entry for the handle.
bool IWindow::isValid() const {
    return platform_detail::find(handle_) != nullptr;
}

// Unlike isValid and isVisible, which answer false for a missing entry, id, text, setFocus and
// show all go through require.
unsigned long IWindow::id() const {
    return platform_detail::require(handle_).id;
}

bool IWindow::isVisible() const {
    Native* native = platform_detail::find(handle_);
    if (!native || !native->widget) return false;
    // A window counts as visible once it is mapped, a control when its window is.
    Fl_Window* window =
        native->widget->as_window() ? native->widget->as_window() : native->widget->window();
    // visible_r also needs every parent widget to be visible, so a control inside a hidden group
    // counts as hidden even when its window is shown.
    return window && window->shown() && native->widget->visible_r();
}

std::string IWindow::text() const {
    // A null label becomes an empty string.
    const char* label = platform_detail::require(handle_).widget->label();
    return label ? label : "";
}

// Null and duplicates are ignored. The newest handler goes to the front and sees events first:
// adding A and then B dispatches to B, then A.
IWindow& IWindow::addHandler(IHandler* handler) {
    if (!handler || contains(handlers_, handler)) return *this;
    handlers_.insert(handlers_.begin(), handler);
    handler->windows_.push_back(this);
    return *this;
}

// Removing a handler that is not attached does nothing; otherwise both sides of the link are cut.
IWindow& IWindow::removeHandler(IHandler* handler) {
    if (!contains(handlers_, handler)) return *this;
    eraseValue(handlers_, handler);
    eraseValue(handler->windows_, this);
    return *this;
}

void IWindow::dispatch(IEvent& event) {
    // A handler may detach handlers (itself included) while it runs.
    for (IHandler* handler : std::vector<IHandler*>(handlers_))
        if (contains(handlers_, handler) && handler->dispatchHandlerEvent(event)) return;
    // Reached only when no handler answered true.
    defaultProcedure(event);
}

unsigned long IWindow::sendEvent(unsigned long eventId, unsigned long parameter1,
                                 unsigned long parameter2) {
    // The result starts at 0, so an event whose result nobody sets returns 0.
    IEvent event(this, eventId, parameter1, parameter2);
    dispatch(event);
    return event.result();
}

void IWindow::postEvent(unsigned long eventId, unsigned long parameter1, unsigned long parameter2) {
    // Returns at once; no result comes back, unlike sendEvent.
    platform_detail::postMessage({handle_, eventId, parameter1, parameter2});
}

IWindow& IWindow::setFocus() {
    platform_detail::require(handle_).widget->take_focus();
    return *this;
}

IWindow& IWindow::show() {
    platform_detail::require(handle_).widget->show();
    return *this;
}

IWindow* IWindow::windowWithHandle(IWindowHandle handle) {
    Native* native = platform_detail::find(handle);
    return native ? native->window : nullptr;
}

// Searches only the parent's direct children, in their stored order, and takes the first with a
// matching id. A null or unknown parent is reported as window 0 in the exception text.
IWindow& IWindow::startHandlingEventsFor(unsigned long id, IWindow* parent) {
    Native* parentWindow = parent ? platform_detail::find(parent->handle()) : nullptr;
    if (parentWindow)
        for (IWindowHandle child : parentWindow->children)
            if (platform_detail::require(child).id == id) return startHandlingEventsFor(child);
    throw IInvalidRequest("window " + std::to_string(parentWindow ? parentWindow->id : 0) +
                          " has no control with id " + std::to_string(id));
}

IWindow& IWindow::startHandlingEventsFor(IWindowHandle handle) {
    // handle_ changes only after require returns. A second object that claims the same handle
    // replaces the first in windowWithHandle.
    platform_detail::require(handle).window = this;
    handle_ = handle;
    return *this;
}

// The base default leaves the event unhandled, with whatever result it already has.
void IWindow::defaultProcedure(IEvent&) {}

IFrameWindow::IFrameWindow(const IResourceId& resourceId, IWindow* owner, FrameSource source) {
    // noDialogResource never looks the template up. tryDialogResource with no template passes
    // nullptr on, which gives the plain frame.
    const IDialogTemplate* dialog =
        source == noDialogResource ? nullptr : resourceId.resourceLibrary().dialog(resourceId.id());
    if (!dialog && source == dialogResource)
        throw IInvalidRequest("no dialog resource " + std::to_string(resourceId.id()));
    // An owner of 0 means none, in line with handle 0 meaning no window.
    startHandlingEventsFor(platform_detail::createFrame(dialog, owner ? owner->handle() : 0));
    // Added at the front once the handle is set. Handlers the caller attaches later go in front of
    // it, so they see WM_CLOSE before it destroys the window.
    addHandler(&IFrameHandler::defaultHandler());
}

IFrameWindow::~IFrameWindow() {
    platform_detail::destroyWindow(handle());
}

void IFrameWindow::defaultProcedure(IEvent& event) {
    // The system menu's Close asks the frame to close, as WM_CLOSE does.
    if (event.eventId() == WM_SYSCOMMAND && (event.parameter1() & 0xFFFF) == SC_CLOSE)
        event.setResult(sendEvent(WM_CLOSE));
}
