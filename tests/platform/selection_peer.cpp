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
//     --misbehave KIND hands the text over wrongly: "stall" stops after the first piece, "exit"
//     ends the program after it, "late" sends the rest 7 seconds later, "flicker" writes a piece
//     and deletes it itself each second; "atom" and "format16" send it as 32-bit ATOM or 16-bit
//     items; "empty" sends a property of no length; "huge-incr" announces a size of 2^31-1 for its
//     pieces; "none-now" refuses with the time CurrentTime; "targets-bytes" answers TARGETS with
//     8-bit items, "targets-huge" with 200000 atoms, the text ones last.
//   selection_peer requestor stall|vanish
//     Asks for CLIPBOARD as UTF8_STRING and, when it comes in pieces, never takes a piece
//     (stall) or ends at once (vanish). Prints "asked" once the answer has come.
//   selection_peer forge
//     Sends the CLIPBOARD's owner requests no real requestor makes: for a window that does not
//     exist, and MULTIPLE with an odd, a missing and a huge list of pairs. Prints "sent".
//   selection_peer manager [silent|refuse]
//     Owns CLIPBOARD_MANAGER. Asked to SAVE_TARGETS, it converts the listed
//     targets of CLIPBOARD with one MULTIPLE request (pieces accepted), owns
//     CLIPBOARD with what it got, then answers; "silent" never answers, "refuse" refuses at once.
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
    bool resumed = false;  // with "late": the pause is over
};

// Writes a piece to the requestor's property and deletes it at once, each second,
// without ever handing anything over, until another program takes the selection.
int flicker(const XPropertyEvent& transfer, const std::string& piece) {
    for (;;) {
        XChangeProperty(display, transfer.window, transfer.atom, utf8Atom, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(piece.data()),
                        static_cast<int>(piece.size()));
        XDeleteProperty(display, transfer.window, transfer.atom);
        XFlush(display);
        auto due = Clock::now() + std::chrono::seconds(1);
        XEvent event;
        while (nextEvent(event, &due))
            if (event.type == SelectionClear) return 0;
    }
}

// Where a drag goes: a window and a point in it.
struct DragTarget {
    Window window = None;
    int x = 0, y = 0;
};

void sendDragMessage(Window target, const char* name, std::vector<long> data) {
    XClientMessageEvent message{};
    message.type = ClientMessage;
    message.window = target;
    message.message_type = XInternAtom(display, name, False);
    message.format = 32;
    data.insert(data.begin(), static_cast<long>(window));
    for (std::size_t i = 0; i < data.size() && i < 5; ++i) message.data.l[i] = data[i];
    XSendEvent(display, target, False, NoEventMask, reinterpret_cast<XEvent*>(&message));
    XFlush(display);
}

// Drags the owned text over the target and drops it there, as a drag source does.
void startDrag(const DragTarget& drag, const std::vector<long>& offered) {
    int rootX = 0, rootY = 0;
    Window child = None;
    XTranslateCoordinates(display, drag.window, DefaultRootWindow(display), drag.x, drag.y, &rootX,
                          &rootY, &child);
    std::vector<long> enter{5L << 24};
    for (std::size_t i = 1; i < offered.size() && enter.size() < 4; ++i)
        enter.push_back(offered[i]);
    sendDragMessage(drag.window, "XdndEnter", enter);
    sendDragMessage(drag.window, "XdndPosition",
                    {0, (static_cast<long>(rootX) << 16) | rootY, CurrentTime,
                     static_cast<long>(XInternAtom(display, "XdndActionCopy", False))});
}

int runOwner(Atom selection, std::size_t piece, int delayMs, bool silent, bool stringOnly,
             const std::string& misbehave, const DragTarget& drag) {
    std::string text(std::istreambuf_iterator<char>(std::cin), {});
    std::vector<long> offered{static_cast<long>(targetsAtom)};
    if (!stringOnly) offered.push_back(static_cast<long>(utf8Atom));
    offered.push_back(static_cast<long>(XA_STRING));
    std::map<std::pair<Window, Atom>, Piecewise> transfers;
    std::deque<std::pair<Clock::time_point, XSelectionRequestEvent>> delayed;

    auto served = [] {
        std::printf("served\n");
        std::fflush(stdout);
    };
    auto answer = [&](XSelectionRequestEvent request) {
        Atom property = request.property != None ? request.property : request.target;
        bool textTarget = false;
        for (long atom : offered)
            if (static_cast<Atom>(atom) == request.target && request.target != targetsAtom)
                textTarget = true;
        if (request.target == targetsAtom && misbehave == "targets-bytes") {
            XChangeProperty(display, request.requestor, property, XA_ATOM, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>("UTF8_STRING"), 11);
        } else if (request.target == targetsAtom && misbehave == "targets-huge") {
            std::vector<long> many(200000, static_cast<long>(XA_INTEGER));
            many.insert(many.end(), offered.begin(), offered.end());
            putAtoms(request.requestor, property, XA_ATOM, many);
        } else if (request.target == targetsAtom) {
            putAtoms(request.requestor, property, XA_ATOM, offered);
        } else if (!textTarget || misbehave == "none-now") {
            property = None;
            if (misbehave == "none-now") request.time = CurrentTime;
        } else if (misbehave == "atom") {
            putAtoms(request.requestor, property, XA_ATOM, {static_cast<long>(utf8Atom)});
        } else if (misbehave == "format16") {
            XChangeProperty(display, request.requestor, property, request.target, 16,
                            PropModeReplace, reinterpret_cast<const unsigned char*>(text.data()),
                            static_cast<int>(text.size() / 2));
        } else if (misbehave == "empty") {
            XChangeProperty(display, request.requestor, property, request.target, 8,
                            PropModeReplace, nullptr, 0);
        } else if (!textTarget) {
            property = None;
        } else if (piece == 0 || text.size() <= piece) {
            XChangeProperty(display, request.requestor, property, request.target, 8,
                            PropModeReplace, reinterpret_cast<const unsigned char*>(text.data()),
                            static_cast<int>(text.size()));
            if (drag.window != None) served();
        } else {
            XSelectInput(display, request.requestor, PropertyChangeMask);
            long announced = misbehave == "huge-incr" ? 0x7FFFFFFF : static_cast<long>(text.size());
            putAtoms(request.requestor, property, incrAtom, {announced});
            transfers[{request.requestor, property}] = {request.target};
        }
        notify(request, property);
    };

    // Sends the next piece to the requestor that has deleted the one before.
    auto sendPiece = [&](Window requestor, Atom property) {
        auto found = transfers.find({requestor, property});
        if (found == transfers.end()) return;
        Piecewise& transfer = found->second;
        std::size_t size = std::min(piece, text.size() - transfer.sent);
        XChangeProperty(display, requestor, property, transfer.type, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(text.data() + transfer.sent),
                        static_cast<int>(size));
        XFlush(display);
        transfer.sent += size;
        if (size > 0) return;
        transfers.erase(found);
        if (drag.window != None) served();
    };
    std::deque<std::pair<Clock::time_point, XPropertyEvent>> latePieces;

    own(selection);
    if (drag.window != None) {
        offered.push_back(static_cast<long>(XInternAtom(display, "text/plain", False)));
        startDrag(drag, offered);
    }
    for (;;) {
        XEvent event;
        const Clock::time_point* due = nullptr;
        if (!delayed.empty()) due = &delayed.front().first;
        if (!latePieces.empty() && (!due || latePieces.front().first < *due))
            due = &latePieces.front().first;
        if (!nextEvent(event, due)) {
            if (!latePieces.empty() && due == &latePieces.front().first) {
                sendPiece(latePieces.front().second.window, latePieces.front().second.atom);
                latePieces.pop_front();
            } else {
                answer(delayed.front().second);
                delayed.pop_front();
            }
            continue;
        }
        if (event.type == SelectionClear) return 0;
        if (event.type == ClientMessage && drag.window != None) {
            // The target's status answer lets the drop follow; its end ends the drag.
            Atom message = event.xclient.message_type;
            if (message == XInternAtom(display, "XdndStatus", False))
                sendDragMessage(drag.window, "XdndDrop", {0, CurrentTime});
            if (message == XInternAtom(display, "XdndFinished", False)) {
                std::printf("finished\n");
                std::fflush(stdout);
            }
        }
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
            if (transfer.sent > 0 && misbehave == "stall") continue;
            if (misbehave == "flicker") return flicker(event.xproperty, text.substr(0, piece));
            if (transfer.sent > 0 && misbehave == "exit") return 0;
            if (transfer.sent > 0 && misbehave == "late" && !transfer.resumed) {
                transfer.resumed = true;
                latePieces.emplace_back(Clock::now() + std::chrono::seconds(7), event.xproperty);
                continue;
            }
            sendPiece(event.xproperty.window, event.xproperty.atom);
        }
    }
}

int runRequestor(const std::string& how) {
    XSelectInput(display, window, PropertyChangeMask);
    Atom property = XInternAtom(display, "_PEER_TEXT", False);
    XConvertSelection(display, clipboardAtom, utf8Atom, property, window, CurrentTime);
    XFlush(display);
    for (;;) {
        XEvent event;
        nextEvent(event, nullptr);
        if (event.type != SelectionNotify) continue;
        Atom type = None;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(display, window, property, 0, 0, False, AnyPropertyType, &type, &format,
                           &count, &remaining, &data);
        if (data) XFree(data);
        std::printf("asked\n");
        std::fflush(stdout);
        if (type != incrAtom || how == "vanish") return 0;
        // stall: the owner waits in vain for the deletion that asks for the next piece.
        for (;;) nextEvent(event, nullptr);
    }
}

int runForger() {
    Window owner = XGetSelectionOwner(display, clipboardAtom);
    if (owner == None) fail("the clipboard has no owner");
    Window gone = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XDestroyWindow(display, gone);
    Atom property = XInternAtom(display, "_PEER_TEXT", False);
    auto request = [&](Window requestor, Atom target, Atom into) {
        XSelectionRequestEvent forged{};
        forged.type = SelectionRequest;
        forged.owner = owner;
        forged.requestor = requestor;
        forged.selection = clipboardAtom;
        forged.target = target;
        forged.property = into;
        forged.time = CurrentTime;
        XSendEvent(display, owner, False, NoEventMask, reinterpret_cast<XEvent*>(&forged));
    };
    request(gone, utf8Atom, property);
    request(gone, targetsAtom, property);
    request(gone, multipleAtom, multipleAtom);
    // Pairs on a window of our own: an odd list, none at all, and a huge one.
    putAtoms(window, multipleAtom, atomPairAtom, {static_cast<long>(utf8Atom)});
    request(window, multipleAtom, multipleAtom);
    Atom missing = XInternAtom(display, "_PEER_MISSING", False);
    request(window, multipleAtom, missing);
    std::vector<long> huge;
    for (int i = 0; i < 100000; ++i)
        huge.insert(huge.end(), {static_cast<long>(targetsAtom), static_cast<long>(property)});
    Atom hugeList = XInternAtom(display, "_PEER_HUGE", False);
    putAtoms(window, hugeList, atomPairAtom, huge);
    request(window, multipleAtom, hugeList);
    XSync(display, False);
    std::printf("sent\n");
    std::fflush(stdout);
    return 0;
}

int runManager(const std::string& misbehave) {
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
            if (request.selection == managerAtom && request.target == saveTargetsAtom &&
                misbehave == "silent")
                continue;
            if (request.selection == managerAtom && request.target == saveTargetsAtom &&
                misbehave == "refuse") {
                notify(request, None);
                continue;
            }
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
    if (mode == "manager") return runManager(argc > 2 ? argv[2] : "");
    if (mode == "requestor" && argc == 3) return runRequestor(argv[2]);
    if (mode == "forge") return runForger();
    if (mode != "owner") fail("unknown mode");
    std::size_t piece = 0;
    int delayMs = 0;
    bool silent = false, stringOnly = false;
    std::string misbehave;
    DragTarget drag;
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
        } else if (option == "--misbehave" && i + 1 < argc) {
            misbehave = argv[++i];
        } else if (option == "--drag-to" && i + 3 < argc) {
            drag.window = std::strtoul(argv[++i], nullptr, 0);
            drag.x = std::atoi(argv[++i]);
            drag.y = std::atoi(argv[++i]);
            selection = XInternAtom(display, "XdndSelection", False);
        } else if (option == "--primary") {
            selection = XA_PRIMARY;
        } else {
            fail("unknown option");
        }
    }
    return runOwner(selection, piece, delayMs, silent, stringOnly, misbehave, drag);
}
