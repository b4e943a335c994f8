// Another program on the X display, for the clipboard tests: a clipboard owner
// that behaves as told, or a clipboard manager that takes over the clipboard
// when its owner ends.
//
//   selection_peer owner [--piece BYTES] [--delay-ms MS] [--silent] [--string-only]
//                        [--primary] <text
//     Owns CLIPBOARD (PRIMARY with --primary) with the bytes of its standard input and offers them
//     as UTF8_STRING and STRING (only STRING with --string-only): in one property, or with --piece
//     in pieces of that many bytes (INCR). --delay-ms hands the text over that much later (TARGETS
//     is answered at once); --silent answers nothing. Ends when another program takes the
//     selection.
//   selection_peer manager
//     Owns CLIPBOARD_MANAGER. Asked to SAVE_TARGETS, it converts the listed
//     targets of CLIPBOARD with one MULTIPLE request (pieces accepted), owns
//     CLIPBOARD with what it got, then answers.
//
// Prints "ready" on standard output once it owns its selection.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iostream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

Display* display = nullptr;
Window window = None;
Atom clipboardAtom, targetsAtom, multipleAtom, incrAtom, utf8Atom, atomPairAtom, managerAtom,
    saveTargetsAtom;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "selection_peer: %s\n", what);
    std::exit(1);
}

void own(Atom selection) {
    XSetSelectionOwner(display, selection, window, CurrentTime);
    if (XGetSelectionOwner(display, selection) != window) fail("cannot own the selection");
    std::printf("ready\n");
    std::fflush(stdout);
}

// Waits for the next event, or until `due` when one is given; false on time out.
bool nextEvent(XEvent& event, const Clock::time_point* due) {
    while (!XPending(display)) {
        int wait = -1;
        if (due) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*due - Clock::now());
            if (left.count() <= 0) return false;
            wait = static_cast<int>(left.count());
        }
        pollfd connection{ConnectionNumber(display), POLLIN, 0};
        poll(&connection, 1, wait);
    }
    XNextEvent(display, &event);
    return true;
}

void notify(const XSelectionRequestEvent& request, Atom property) {
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.property = property;
    reply.time = request.time;
    XSendEvent(display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    XFlush(display);
}

void putAtoms(Window requestor, Atom property, Atom type, const std::vector<long>& atoms) {
    XChangeProperty(display, requestor, property, type, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(atoms.data()),
                    static_cast<int>(atoms.size()));
}

// The whole value of a property of our window, removed after reading.
struct Property {
    Atom type = None;
    int format = 0;
    std::string bytes;
    std::vector<long> longs;
};

Property takeProperty(Atom property) {
    Property result;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, 0x1FFFFFFF, True, AnyPropertyType,
                           &result.type, &result.format, &count, &remaining, &data) != Success)
        return result;
    if (result.format == 8) result.bytes.assign(reinterpret_cast<char*>(data), count);
    if (result.format == 32) {
        const long* longs = reinterpret_cast<const long*>(data);
        result.longs.assign(longs, longs + count);
    }
    if (data) XFree(data);
    return result;
}

// An owner's transfer in pieces to one requestor's property.
struct Piecewise {
    Atom type;
    std::size_t sent = 0;
};

int runOwner(Atom selection, std::size_t piece, int delayMs, bool silent, bool stringOnly) {
    std::string text(std::istreambuf_iterator<char>(std::cin), {});
    std::vector<long> offered{static_cast<long>(targetsAtom)};
    if (!stringOnly) offered.push_back(static_cast<long>(utf8Atom));
    offered.push_back(static_cast<long>(XA_STRING));
    std::map<std::pair<Window, Atom>, Piecewise> transfers;
    std::deque<std::pair<Clock::time_point, XSelectionRequestEvent>> delayed;

    auto answer = [&](const XSelectionRequestEvent& request) {
        Atom property = request.property != None ? request.property : request.target;
        bool textTarget = false;
        for (long atom : offered)
            if (static_cast<Atom>(atom) == request.target && request.target != targetsAtom)
                textTarget = true;
        if (request.target == targetsAtom) {
            putAtoms(request.requestor, property, XA_ATOM, offered);
        } else if (!textTarget) {
            property = None;
        } else if (piece == 0 || text.size() <= piece) {
            XChangeProperty(display, request.requestor, property, request.target, 8,
                            PropModeReplace, reinterpret_cast<const unsigned char*>(text.data()),
                            static_cast<int>(text.size()));
        } else {
            XSelectInput(display, request.requestor, PropertyChangeMask);
            putAtoms(request.requestor, property, incrAtom, {static_cast<long>(text.size())});
            transfers[{request.requestor, property}] = {request.target};
        }
        notify(request, property);
    };

    own(selection);
    for (;;) {
        XEvent event;
        const Clock::time_point* due = delayed.empty() ? nullptr : &delayed.front().first;
        if (!nextEvent(event, due)) {
            answer(delayed.front().second);
            delayed.pop_front();
            continue;
        }
        if (event.type == SelectionClear) return 0;
        if (event.type == SelectionRequest) {
            if (silent) continue;
            if (delayMs > 0 && event.xselectionrequest.target != targetsAtom) {
                delayed.emplace_back(Clock::now() + std::chrono::milliseconds(delayMs),
                                     event.xselectionrequest);
            } else {
                answer(event.xselectionrequest);
            }
        }
        if (event.type == PropertyNotify && event.xproperty.state == PropertyDelete) {
            auto found = transfers.find({event.xproperty.window, event.xproperty.atom});
            if (found == transfers.end()) continue;
            Piecewise& transfer = found->second;
            std::size_t size = std::min(piece, text.size() - transfer.sent);
            XChangeProperty(display, found->first.first, found->first.second, transfer.type, 8,
                            PropModeReplace,
                            reinterpret_cast<const unsigned char*>(text.data() + transfer.sent),
                            static_cast<int>(size));
            XFlush(display);
            transfer.sent += size;
            if (size == 0) transfers.erase(found);
        }
    }
}

int runManager() {
    XSelectInput(display, window, PropertyChangeMask);
    XSelectionRequestEvent saveRequest{};
    std::map<Atom, std::string> saved;      // target -> bytes
    std::map<Atom, std::string> receiving;  // property -> pieces so far
    bool saving = false;

    auto finishSaving = [&] {
        XSetSelectionOwner(display, clipboardAtom, window, CurrentTime);
        notify(saveRequest, saveRequest.property);
        saving = false;
    };

    own(managerAtom);
    for (;;) {
        XEvent event;
        nextEvent(event, nullptr);
        if (event.type == SelectionRequest) {
            const XSelectionRequestEvent& request = event.xselectionrequest;
            Atom property = request.property != None ? request.property : request.target;
            if (request.selection == managerAtom && request.target == saveTargetsAtom && !saving) {
                // The owner names the targets to save in the request's property.
                unsigned long count = 0, remaining = 0;
                unsigned char* data = nullptr;
                Atom type = None;
                int format = 0;
                XGetWindowProperty(display, request.requestor, request.property, 0, 64, False,
                                   XA_ATOM, &type, &format, &count, &remaining, &data);
                std::vector<long> pairs;
                for (unsigned long i = 0; data && i < count; ++i) {
                    long target = reinterpret_cast<long*>(data)[i];
                    pairs.push_back(target);
                    pairs.push_back(target);
                }
                if (data) XFree(data);
                if (pairs.empty()) {
                    notify(request, None);
                    continue;
                }
                saveRequest = request;
                saving = true;
                saved.clear();
                putAtoms(window, multipleAtom, atomPairAtom, pairs);
                XConvertSelection(display, clipboardAtom, multipleAtom, multipleAtom, window,
                                  request.time);
                XFlush(display);
            } else if (request.selection == clipboardAtom && request.target == targetsAtom) {
                std::vector<long> targets{static_cast<long>(targetsAtom)};
                for (const auto& [target, bytes] : saved)
                    targets.push_back(static_cast<long>(target));
                putAtoms(request.requestor, property, XA_ATOM, targets);
                notify(request, property);
            } else if (request.selection == clipboardAtom && saved.count(request.target)) {
                const std::string& bytes = saved[request.target];
                XChangeProperty(display, request.requestor, property, request.target, 8,
                                PropModeReplace,
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
                notify(request, property);
            } else {
                notify(request, None);
            }
        } else if (event.type == SelectionNotify && saving &&
                   event.xselection.target == multipleAtom) {
            if (event.xselection.property == None) {
                notify(saveRequest, None);
                saving = false;
                continue;
            }
            Property pairs = takeProperty(multipleAtom);
            for (std::size_t i = 0; i + 1 < pairs.longs.size(); i += 2) {
                Atom target = static_cast<Atom>(pairs.longs[i]);
                Atom property = static_cast<Atom>(pairs.longs[i + 1]);
                if (property == None) continue;
                Property value = takeProperty(property);
                if (value.type == incrAtom) {
                    receiving[property].clear();
                } else if (value.format == 8) {
                    saved[target] = value.bytes;
                }
            }
            if (receiving.empty()) finishSaving();
        } else if (event.type == PropertyNotify && event.xproperty.state == PropertyNewValue &&
                   receiving.count(event.xproperty.atom)) {
            Property value = takeProperty(event.xproperty.atom);
            if (value.type == None) continue;
            std::string& sofar = receiving[event.xproperty.atom];
            if (!value.bytes.empty()) {
                sofar += value.bytes;
                continue;
            }
            saved[event.xproperty.atom] = sofar;  // the property is named after its target
            receiving.erase(event.xproperty.atom);
            if (receiving.empty()) finishSaving();
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) fail("usage: selection_peer owner|manager [options]");
    display = XOpenDisplay(nullptr);
    if (!display) fail("cannot open the X display");
    window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    clipboardAtom = XInternAtom(display, "CLIPBOARD", False);
    targetsAtom = XInternAtom(display, "TARGETS", False);
    multipleAtom = XInternAtom(display, "MULTIPLE", False);
    incrAtom = XInternAtom(display, "INCR", False);
    utf8Atom = XInternAtom(display, "UTF8_STRING", False);
    atomPairAtom = XInternAtom(display, "ATOM_PAIR", False);
    managerAtom = XInternAtom(display, "CLIPBOARD_MANAGER", False);
    saveTargetsAtom = XInternAtom(display, "SAVE_TARGETS", False);

    std::string mode = argv[1];
    if (mode == "manager") return runManager();
    if (mode != "owner") fail("unknown mode");
    std::size_t piece = 0;
    int delayMs = 0;
    bool silent = false, stringOnly = false;
    Atom selection = clipboardAtom;
    for (int i = 2; i < argc; ++i) {
        std::string option = argv[i];
        if (option == "--piece" && i + 1 < argc) {
            piece = std::strtoul(argv[++i], nullptr, 10);
        } else if (option == "--delay-ms" && i + 1 < argc) {
            delayMs = std::atoi(argv[++i]);
        } else if (option == "--silent") {
            silent = true;
        } else if (option == "--string-only") {
            stringOnly = true;
        } else if (option == "--primary") {
            selection = XA_PRIMARY;
        } else {
            fail("unknown option");
        }
    }
    return runOwner(selection, piece, delayMs, silent, stringOnly);
}
