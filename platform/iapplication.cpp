/*
 * Binds the application object to the layer's queue and window registry. run opens the display,
 * marks the loop as running for exactly its own lifetime, then takes messages one by one, sleeping
 * in FLTK's wait while the queue is empty, and hands each to the IWindow wrapped around its
 * handle. Quit messages either end the loop or turn into a close command for the window they name.
 * The name and clipboard query pass straight through to the layer.
 */
#include "iapplication.h"

#include <FL/Fl.H>

#include "fltk/native.h"
#include "iwindow.h"

ICurrentApplication::ICurrentApplication() : userLibrary_(&IResourceLibrary::programModule()) {}

ICurrentApplication& ICurrentApplication::current() {
    static ICurrentApplication application;
    return application;
}

ICurrentApplication& ICurrentApplication::setUserResourceLibrary(IResourceLibrary& library) {
    userLibrary_ = &library;
    return *this;
}

ICurrentApplication& ICurrentApplication::run() {
    platform_detail::ensureDisplay();
    // The guard clears both flags even when a dispatch throws, so the layer stops posting quit on
    // the last primary window's destruction once run has left.
    struct Running {
        bool& flag;
        explicit Running(bool& running) : flag(running) {
            flag = true;
            platform_detail::setLoopRunning(true);
        }
        ~Running() {
            flag = false;
            platform_detail::setLoopRunning(false);
        }
    } running(running_);
    platform_detail::Message message{};
    for (;;) {
        // Fl::wait() without a time returns at once when no window is shown.
        while (!platform_detail::takeMessage(message)) Fl::wait(1e20);
        if (message.eventId == WM_QUIT) {
            // postQuit(nullptr) posts window 0 and ends the loop here, as does a quit naming a
            // window that is already gone; a live window gets a close command and the loop keeps
            // running.
            if (message.window == 0 || !platform_detail::find(message.window)) break;
            platform_detail::postMessage({message.window, WM_SYSCOMMAND, SC_CLOSE, CMDSRC_MENU});
            continue;
        }
        // Messages whose handle has no wrapping IWindow are dropped.
        if (IWindow* window = IWindow::windowWithHandle(message.window)) {
            IEvent event(window, message.eventId, message.parameter1, message.parameter2);
            window->dispatch(event);
        }
    }
    return *this;
}

ICurrentApplication& ICurrentApplication::postQuit(IWindow* window) {
    platform_detail::postMessage({window ? window->handle() : 0, WM_QUIT, 0, 0});
    return *this;
}

std::string ICurrentApplication::name() const {
    return platform_detail::applicationName();
}

ICurrentApplication& ICurrentApplication::setName(const std::string& name) {
    platform_detail::setApplicationName(name);
    return *this;
}

bool clipboardHasTextFormat() {
    return platform_detail::clipboardHasText();
}
