#include "fltk/clipboard.h"

#include <FL/Fl.H>
#include <FL/x.H>
#include <X11/Xatom.h>
#include <poll.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

// FLTK's hidden window, owner of the selection of a drag that starts in this
// program; exported by FLTK, declared only for its own sources.
extern Window fl_message_window;

namespace platform_detail {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto transferTimeout = std::chrono::seconds(transferTimeoutSeconds);
constexpr auto handOverTimeout = std::chrono::seconds(handOverTimeoutSeconds);

// Replies are read in slices of this size, so that however much an owner
// puts into one property, no more than the limit is ever held.
constexpr long sliceBytes = 64 * 1024;
// More targets than any owner offers; a longer list is cut off here.
constexpr long maxTargets = 1024;
// Each request names the next of these properties: a late answer to an
// earlier request lands in a property that is no longer read.
constexpr std::size_t transferPropertyCount = 8;

enum class Reply { pending, received, refused, malformed, tooLong, noAnswer, interrupted };

// One conversion request and what has come of it.
struct Request {
    Atom selection = None;
    Atom target = None;
    Atom property = None;
    Time time = CurrentTime;
    std::size_t maxLength = 0;
    Reply reply = Reply::pending;
    bool incremental = false;  // the owner hands the value over in pieces (INCR)
    std::string bytes;
    std::vector<Atom> atoms;
    Clock::time_point lastWord;
};

// One slice of a window's property.
struct Slice {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;

    Slice() = default;
    Slice(const Slice&) = delete;
    Slice& operator=(const Slice&) = delete;
    ~Slice() {
        if (data) XFree(data);
    }
    std::string_view bytes() const {
        return {reinterpret_cast<const char*>(data), format == 8 ? count : 0};
    }
};

Transfer outcomeOf(Reply reply) {
    switch (reply) {
        case Reply::received:
            return Transfer::text;
        case Reply::tooLong:
            return Transfer::tooLong;
        case Reply::noAnswer:
            return Transfer::noAnswer;
        case Reply::interrupted:
            return Transfer::interrupted;
        default:
            return Transfer::noText;
    }
}

bool contains(const std::vector<Atom>& atoms, Atom atom) {
    return std::find(atoms.begin(), atoms.end(), atom) != atoms.end();
}

const unsigned char* bytesOf(const void* data) {
    return static_cast<const unsigned char*>(data);
}

// Catches the X errors of what it covers: a requestor's window may be gone
// before the layer writes to it, which is no fault of the layer's.
class ErrorTrap {
  public:
    explicit ErrorTrap(Display* display) : display_(display), previous_(XSetErrorHandler(ignore)) {}
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;
    ~ErrorTrap() {
        XSync(display_, False);
        XSetErrorHandler(previous_);
    }

  private:
    static int ignore(Display*, XErrorEvent*) { return 0; }
    Display* display_;
    XErrorHandler previous_;
};

// A text served in pieces (INCR) to one requestor's property.
struct PiecewiseTransfer {
    Window requestor;
    Atom property;
    Atom type;
    std::shared_ptr<const std::string> text;
    std::size_t sent = 0;
    Clock::time_point lastWord;
};

void handOverAtExit();

// Set when the connection to the X server is lost: Xlib's handler then ends
// the program, and the hand-over at its end must not touch the connection.
bool connectionLost = false;
XIOErrorHandler connectionLostBefore = nullptr;

int onConnectionLost(Display* display) {
    connectionLost = true;
    return connectionLostBefore ? connectionLostBefore(display) : 0;
}

// The layer's side of the selections: an unmapped window of its own, its
// properties, and the one request under way.
class Selections {
  public:
    static Selections& instance() {
        static Selections selections;
        return selections;
    }

    Atom atomOf(Selection selection) const {
        switch (selection) {
            case Selection::clipboard:
                return clipboard_;
            case Selection::drop:
                return dropSelection_;
            default:
                return XA_PRIMARY;
        }
    }

    bool ownedHere(Atom selection) const {
        // FLTK's drags own the selection with its message window.
        Window owner = XGetSelectionOwner(display_, selection);
        return owner != None &&
               (owner == window_ || owner == fl_message_window || fl_find(owner) != nullptr);
    }

    // The text targets the owner offers, best first; Transfer::text when there are any.
    Transfer textTargets(Atom selection, const std::function<bool()>& stopWaiting,
                         std::vector<Atom>& targets) {
        if (active_) return Transfer::busy;
        if (ownsText(selection)) {
            targets.push_back(utf8String_);
            return Transfer::text;
        }
        if (XGetSelectionOwner(display_, selection) == None) return Transfer::noText;
        Request request;
        Reply reply = ask(request, selection, targets_, 0, stopWaiting);
        if (reply != Reply::received) return outcomeOf(reply);
        for (Atom target : {utf8String_, static_cast<Atom>(XA_STRING)})
            if (contains(request.atoms, target)) targets.push_back(target);
        return targets.empty() ? Transfer::noText : Transfer::text;
    }

    Transfer readText(Atom selection, std::size_t maxLength,
                      const std::function<bool()>& stopWaiting, std::string& text) {
        std::vector<Atom> targets;
        Transfer offered = textTargets(selection, stopWaiting, targets);
        if (offered != Transfer::text) return offered;
        if (ownsText(selection)) {
            // The layer's own text, without a round through the server.
            std::string_view own(*ownedText_);
            own = own.substr(0, own.find('\0'));
            if (own.size() > maxLength) return Transfer::tooLong;
            text.assign(own);
            return Transfer::text;
        }
        // An owner that lists a target and then refuses it may still hand over the next.
        for (Atom target : targets) {
            Request request;
            Reply reply = ask(request, selection, target, maxLength, stopWaiting);
            if (reply == Reply::refused || reply == Reply::malformed) continue;
            if (reply == Reply::received) text = std::move(request.bytes);
            return outcomeOf(reply);
        }
        return Transfer::noText;
    }

    bool own(std::string text) {
        Time since = serverTime();
        XSetSelectionOwner(display_, clipboard_, window_, since);
        if (XGetSelectionOwner(display_, clipboard_) != window_) return false;
        ownedText_ = std::make_shared<const std::string>(std::move(text));
        ownedSince_ = since;
        if (!handOverRegistered_) {
            connectionLostBefore = XSetIOErrorHandler(onConnectionLost);
            handOverRegistered_ = std::atexit(handOverAtExit) == 0;
        }
        return true;
    }

    // Asks a clipboard manager, if one runs, to keep the clipboard's text,
    // and serves it until the manager answers or time is up. Only events of
    // the layer's are handled: the program is ending.
    void handOver() {
        if (connectionLost || !ownsText(clipboard_) ||
            XGetSelectionOwner(display_, manager_) == None)
            return;
        const long kept[] = {static_cast<long>(utf8String_), static_cast<long>(XA_STRING)};
        XChangeProperty(display_, window_, saveList_, XA_ATOM, 32, PropModeReplace, bytesOf(kept),
                        2);
        handedOver_ = false;
        XConvertSelection(display_, manager_, saveTargets_, saveList_, window_, serverTime());
        auto deadline = Clock::now() + handOverTimeout;
        while (!handedOver_) {
            while (!handedOver_ && XPending(display_)) {
                XEvent event;
                XNextEvent(display_, &event);
                handle(event);
            }
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (handedOver_ || left.count() <= 0) break;
            pollfd connection{ConnectionNumber(display_), POLLIN, 0};
            poll(&connection, 1, static_cast<int>(left.count()));
        }
    }

  private:
    Selections() : display_(fl_display) {
        window_ =
            XCreateSimpleWindow(display_, RootWindow(display_, fl_screen), -10, -10, 1, 1, 0, 0, 0);
        XSelectInput(display_, window_, PropertyChangeMask);
        clipboard_ = XInternAtom(display_, "CLIPBOARD", False);
        dropSelection_ = XInternAtom(display_, "XdndSelection", False);
        targets_ = XInternAtom(display_, "TARGETS", False);
        incr_ = XInternAtom(display_, "INCR", False);
        utf8String_ = XInternAtom(display_, "UTF8_STRING", False);
        stamp_ = XInternAtom(display_, "_MORVEL_TIMESTAMP", False);
        multiple_ = XInternAtom(display_, "MULTIPLE", False);
        timestamp_ = XInternAtom(display_, "TIMESTAMP", False);
        text_ = XInternAtom(display_, "TEXT", False);
        atomPair_ = XInternAtom(display_, "ATOM_PAIR", False);
        manager_ = XInternAtom(display_, "CLIPBOARD_MANAGER", False);
        saveTargets_ = XInternAtom(display_, "SAVE_TARGETS", False);
        saveList_ = XInternAtom(display_, "_MORVEL_SAVE_TARGETS", False);
        // Above the server's plain request size a text goes in pieces; a
        // requestor need not read more at once.
        pieceBytes_ = static_cast<std::size_t>(XMaxRequestSize(display_)) * 4 - 100;
        for (std::size_t i = 0; i < transferPropertyCount; ++i)
            transferProperties_[i] =
                XInternAtom(display_, ("_MORVEL_SELECTION_" + std::to_string(i)).c_str(), False);
        Fl::add_system_handler(onEvent, this);
    }

    static int onEvent(void* event, void* data) {
        return static_cast<Selections*>(data)->handle(*static_cast<const XEvent*>(event)) ? 1 : 0;
    }

    // True for the events that are the layer's own business; FLTK never sees them.
    bool handle(const XEvent& event) {
        switch (event.type) {
            case SelectionNotify:
                if (event.xselection.requestor != window_) return false;
                onNotify(event.xselection);
                return true;
            case PropertyNotify:
                if (event.xproperty.window == window_) {
                    onPropertyChange(event.xproperty);
                    return true;
                }
                return onRequestorChange(event.xproperty);
            case SelectionRequest:
                if (event.xselectionrequest.owner != window_) return false;
                serve(event.xselectionrequest);
                return true;
            case SelectionClear:
                if (event.xselectionclear.window != window_) return false;
                if (event.xselectionclear.selection == clipboard_) ownedText_.reset();
                return true;
            default:
                return false;
        }
    }

    bool ownsText(Atom selection) const {
        return selection == clipboard_ && ownedText_ &&
               XGetSelectionOwner(display_, clipboard_) == window_;
    }

    void serve(const XSelectionRequestEvent& request) {
        dropStalledTransfers();
        XSelectionEvent reply{};
        reply.type = SelectionNotify;
        reply.display = display_;
        reply.requestor = request.requestor;
        reply.selection = request.selection;
        reply.target = request.target;
        reply.time = request.time;
        reply.property = None;
        // Requestors of old name no property: the target stands for it.
        Atom property = request.property != None ? request.property : request.target;
        bool current = ownedText_ && request.selection == clipboard_ &&
                       (request.time == CurrentTime || request.time >= ownedSince_);
        ErrorTrap trap(display_);
        if (current &&
            (request.target == multiple_
                 ? request.property != None && convertMultiple(request.requestor, request.property)
                 : convert(request.requestor, request.target, property)))
            reply.property = property;
        XSendEvent(display_, request.requestor, False, NoEventMask,
                   reinterpret_cast<XEvent*>(&reply));
    }

    bool convert(Window requestor, Atom target, Atom property) {
        if (target == targets_) {
            const long offered[] = {static_cast<long>(targets_),   static_cast<long>(multiple_),
                                    static_cast<long>(timestamp_), static_cast<long>(utf8String_),
                                    static_cast<long>(XA_STRING),  static_cast<long>(text_)};
            XChangeProperty(display_, requestor, property, XA_ATOM, 32, PropModeReplace,
                            bytesOf(offered), std::size(offered));
            return true;
        }
        if (target == timestamp_) {
            const long since = static_cast<long>(ownedSince_);
            XChangeProperty(display_, requestor, property, XA_INTEGER, 32, PropModeReplace,
                            bytesOf(&since), 1);
            return true;
        }
        if (target != utf8String_ && target != XA_STRING && target != text_) return false;
        // The same bytes whatever the target: the text goes byte for byte.
        sendText(requestor, property, target == XA_STRING ? XA_STRING : utf8String_);
        return true;
    }

    // MULTIPLE: the requestor's property lists target and property pairs;
    // each pair the layer cannot convert gets None for its property.
    bool convertMultiple(Window requestor, Atom property) {
        Slice list;
        if (!readSlice(requestor, property, 0, 2 * maxTargets, false, list)) return false;
        std::vector<long> pairs;
        if (list.data && list.format == 32) {
            const long* items = reinterpret_cast<const long*>(list.data);
            pairs.assign(items, items + list.count - list.count % 2);
        }
        if (pairs.empty()) return false;
        for (std::size_t i = 0; i < pairs.size(); i += 2) {
            Atom target = static_cast<Atom>(pairs[i]);
            Atom into = static_cast<Atom>(pairs[i + 1]);
            if (into == None || target == multiple_ || !convert(requestor, target, into))
                pairs[i + 1] = None;
        }
        XChangeProperty(display_, requestor, property, atomPair_, 32, PropModeReplace,
                        bytesOf(pairs.data()), static_cast<int>(pairs.size()));
        return true;
    }

    void sendText(Window requestor, Atom property, Atom type) {
        const std::string& text = *ownedText_;
        if (text.size() <= pieceBytes_) {
            XChangeProperty(display_, requestor, property, type, 8, PropModeReplace,
                            bytesOf(text.data()), static_cast<int>(text.size()));
            return;
        }
        // In pieces, each written once the requestor has deleted the one before.
        std::erase_if(outgoing_, [&](const PiecewiseTransfer& transfer) {
            return transfer.requestor == requestor && transfer.property == property;
        });
        if (requestor != window_) XSelectInput(display_, requestor, PropertyChangeMask);
        const long size = static_cast<long>(text.size());
        XChangeProperty(display_, requestor, property, incr_, 32, PropModeReplace, bytesOf(&size),
                        1);
        outgoing_.push_back({requestor, property, type, ownedText_, 0, Clock::now()});
    }

    // Property changes on requestors' windows: the deletions that ask for the
    // next piece. True for every change on a window the layer serves in pieces.
    bool onRequestorChange(const XPropertyEvent& change) {
        auto transfer = std::find_if(outgoing_.begin(), outgoing_.end(), [&](const auto& item) {
            return item.requestor == change.window && item.property == change.atom;
        });
        if (transfer == outgoing_.end())
            return std::any_of(outgoing_.begin(), outgoing_.end(),
                               [&](const auto& item) { return item.requestor == change.window; });
        if (change.state != PropertyDelete) return true;
        const std::string& text = *transfer->text;
        std::size_t size = std::min(pieceBytes_, text.size() - transfer->sent);
        ErrorTrap trap(display_);
        XChangeProperty(display_, transfer->requestor, transfer->property, transfer->type, 8,
                        PropModeReplace, bytesOf(text.data() + transfer->sent),
                        static_cast<int>(size));
        transfer->sent += size;
        transfer->lastWord = Clock::now();
        // The empty piece ends the transfer.
        if (size == 0) endTransfer(transfer);
        return true;
    }

    void endTransfer(std::vector<PiecewiseTransfer>::iterator transfer) {
        Window requestor = transfer->requestor;
        outgoing_.erase(transfer);
        bool more = std::any_of(outgoing_.begin(), outgoing_.end(),
                                [&](const auto& item) { return item.requestor == requestor; });
        if (!more && requestor != window_) XSelectInput(display_, requestor, NoEventMask);
    }

    // A requestor that stops taking pieces is given up.
    void dropStalledTransfers() {
        if (outgoing_.empty()) return;
        ErrorTrap trap(display_);
        for (auto transfer = outgoing_.begin(); transfer != outgoing_.end();) {
            if (Clock::now() - transfer->lastWord < transferTimeout) {
                ++transfer;
                continue;
            }
            endTransfer(transfer);
            transfer = outgoing_.begin();
        }
    }

    bool isTransferProperty(Atom property) const {
        return std::find(transferProperties_.begin(), transferProperties_.end(), property) !=
               transferProperties_.end();
    }

    bool isPending(Atom property) const {
        return active_ && active_->reply == Reply::pending && active_->property == property;
    }

    // Asks the owner to convert the selection and handles events until it has
    // answered, `stopWaiting` says so, or it has gone silent for too long.
    Reply ask(Request& request, Atom selection, Atom target, std::size_t maxLength,
              const std::function<bool()>& stopWaiting) {
        if (stopWaiting()) return Reply::interrupted;
        request.selection = selection;
        request.target = target;
        request.maxLength = maxLength;
        request.property = transferProperties_[nextProperty_++ % transferPropertyCount];
        request.time = serverTime();
        XDeleteProperty(display_, window_, request.property);
        XConvertSelection(display_, selection, target, request.property, window_, request.time);
        XFlush(display_);
        request.lastWord = Clock::now();
        active_ = &request;
        struct Finished {
            Request*& active;
            ~Finished() { active = nullptr; }
        } finished{active_};
        while (request.reply == Reply::pending) {
            if (stopWaiting()) return Reply::interrupted;
            std::chrono::duration<double> left = request.lastWord + transferTimeout - Clock::now();
            if (left.count() <= 0) return Reply::noAnswer;
            Fl::wait(left.count());
        }
        return request.reply;
    }

    // A timestamp of the server's: ICCCM asks requests for one, not CurrentTime.
    Time serverTime() {
        unsigned char nothing = 0;
        XChangeProperty(display_, window_, stamp_, XA_INTEGER, 8, PropModeAppend, &nothing, 0);
        XSync(display_, False);
        XEvent event;
        if (XCheckIfEvent(display_, &event, isStampChange, reinterpret_cast<XPointer>(this)))
            return event.xproperty.time;
        return CurrentTime;
    }

    static Bool isStampChange(Display*, XEvent* event, XPointer data) {
        auto* self = reinterpret_cast<Selections*>(data);
        return event->type == PropertyNotify && event->xproperty.window == self->window_ &&
               event->xproperty.atom == self->stamp_;
    }

    // With `remove` the property goes once its last slice is read.
    bool readSlice(Atom property, long offset, long length, bool remove, Slice& slice) {
        return readSlice(window_, property, offset, length, remove, slice);
    }

    bool readSlice(Window window, Atom property, long offset, long length, bool remove,
                   Slice& slice) {
        return XGetWindowProperty(display_, window, property, offset, length, remove ? True : False,
                                  AnyPropertyType, &slice.type, &slice.format, &slice.count,
                                  &slice.remaining, &slice.data) == Success;
    }

    // A refusal names no property: its time tells which request it answers. Some
    // owners refuse with CurrentTime; that is taken for the request under way.
    static bool isRequestTime(Time time, const Request& request) {
        return time == request.time || time == CurrentTime;
    }

    void onNotify(const XSelectionEvent& notify) {
        if (notify.selection == manager_ && notify.target == saveTargets_) {
            // The manager has the text, or will not take it: either way the end.
            handedOver_ = true;
            return;
        }
        Request* request = active_;
        bool answers = request && request->reply == Reply::pending && !request->incremental &&
                       notify.selection == request->selection && notify.target == request->target &&
                       (notify.property == request->property ||
                        (notify.property == None && isRequestTime(notify.time, *request)));
        if (!answers) {
            // A late answer to a request given up: its value goes unread.
            if (isTransferProperty(notify.property) && !isPending(notify.property))
                XDeleteProperty(display_, window_, notify.property);
            return;
        }
        request->lastWord = Clock::now();
        if (notify.property == None) {
            request->reply = Reply::refused;
        } else if (request->target == targets_) {
            readTargets(*request);
        } else {
            readReply(*request);
        }
    }

    void onPropertyChange(const XPropertyEvent& change) {
        if (change.state != PropertyNewValue) return;
        if (isPending(change.atom)) {
            // Before the owner's notice the property holds its answer, read then.
            if (!active_->incremental) return;
            readPiece(*active_);
        } else if (isTransferProperty(change.atom)) {
            // A piece of a transfer given up: thrown away, so that its owner can finish.
            XDeleteProperty(display_, window_, change.atom);
        }
    }

    void readTargets(Request& request) {
        Slice slice;
        if (!readSlice(request.property, 0, maxTargets, false, slice) || slice.format != 32 ||
            (slice.type != XA_ATOM && slice.type != targets_)) {
            XDeleteProperty(display_, window_, request.property);
            request.reply = Reply::malformed;
            return;
        }
        // Xlib hands 32-bit items over as longs.
        const auto* atoms = reinterpret_cast<const unsigned long*>(slice.data);
        request.atoms.assign(atoms, atoms + slice.count);
        XDeleteProperty(display_, window_, request.property);
        request.reply = Reply::received;
    }

    void readReply(Request& request) {
        Slice head;
        if (!readSlice(request.property, 0, 0, false, head) || head.type == None) {
            request.reply = Reply::malformed;
            return;
        }
        if (head.type == incr_) {
            // The pieces follow, one each time the property is deleted.
            request.incremental = true;
            XDeleteProperty(display_, window_, request.property);
            return;
        }
        if (head.format == 8 && head.remaining == 0) {
            XDeleteProperty(display_, window_, request.property);
            request.reply = Reply::received;
            return;
        }
        appendProperty(request);
        if (request.reply == Reply::pending) request.reply = Reply::received;
    }

    void readPiece(Request& request) {
        Slice head;
        // Only a piece that is there counts as a word from the owner: one gone before it was
        // read brought nothing.
        if (!readSlice(request.property, 0, 0, false, head) || head.type == None) return;
        request.lastWord = Clock::now();
        if (head.format == 8 && head.remaining == 0) {
            // The empty piece ends the transfer.
            XDeleteProperty(display_, window_, request.property);
            request.reply = Reply::received;
            return;
        }
        appendProperty(request);
    }

    // Appends the property's bytes to the request's text, up to the first zero
    // byte, and deletes the property.
    void appendProperty(Request& request) {
        for (long offset = 0;;) {
            Slice slice;
            if (!readSlice(request.property, offset, sliceBytes / 4, true, slice) ||
                slice.format != 8) {
                request.reply = Reply::malformed;
                break;
            }
            std::string_view bytes = slice.bytes();
            std::size_t zero = bytes.find('\0');
            std::string_view wanted = bytes.substr(0, zero);
            if (request.bytes.size() + wanted.size() > request.maxLength) {
                request.reply = Reply::tooLong;
                break;
            }
            request.bytes.append(wanted);
            if (zero != std::string_view::npos) {
                // Nothing after a zero byte is taken: the text ends there.
                request.reply = Reply::received;
                break;
            }
            if (slice.remaining == 0) return;  // and the read deleted the property
            offset += static_cast<long>(slice.count / 4);
        }
        XDeleteProperty(display_, window_, request.property);
    }

    Display* display_;
    Window window_ = None;
    Atom clipboard_, dropSelection_, targets_, incr_, utf8String_, stamp_, multiple_, timestamp_,
        text_, atomPair_, manager_, saveTargets_, saveList_;
    std::array<Atom, transferPropertyCount> transferProperties_{};
    std::size_t nextProperty_ = 0;
    Request* active_ = nullptr;

    std::size_t pieceBytes_ = 0;
    std::shared_ptr<const std::string> ownedText_;  // while the layer owns the clipboard
    Time ownedSince_ = CurrentTime;
    std::vector<PiecewiseTransfer> outgoing_;
    bool handOverRegistered_ = false;
    bool handedOver_ = false;
};

void handOverAtExit() {
    Selections::instance().handOver();
}

}  // namespace

Transfer selectionHasText(Selection selection, const std::function<bool()>& stopWaiting) {
    Selections& selections = Selections::instance();
    std::vector<Atom> targets;
    return selections.textTargets(selections.atomOf(selection), stopWaiting, targets);
}

Transfer readSelectionText(Selection selection, std::size_t maxLength,
                           const std::function<bool()>& stopWaiting, std::string& text) {
    Selections& selections = Selections::instance();
    return selections.readText(selections.atomOf(selection), maxLength, stopWaiting, text);
}

bool ownedHere(Selection selection) {
    Selections& selections = Selections::instance();
    return selections.ownedHere(selections.atomOf(selection));
}

bool ownClipboardText(std::string text) {
    return Selections::instance().own(std::move(text));
}

}  // namespace platform_detail
