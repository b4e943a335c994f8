#include "fltk/clipboard.h"

#include <FL/Fl.H>
#include <FL/x.H>
#include <X11/Xatom.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <string_view>
#include <vector>

namespace platform_detail {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto transferTimeout = std::chrono::seconds(transferTimeoutSeconds);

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

// One slice of a property of the layer's window.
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

// The layer's side of the selections: an unmapped window of its own, its
// properties, and the one request under way.
class Selections {
  public:
    static Selections& instance() {
        static Selections selections;
        return selections;
    }

    Atom atomOf(Selection selection) const {
        return selection == Selection::clipboard ? clipboard_ : XA_PRIMARY;
    }

    // The text targets the owner offers, best first; Transfer::text when there are any.
    Transfer textTargets(Atom selection, const std::function<bool()>& stopWaiting,
                         std::vector<Atom>& targets) {
        if (active_) return Transfer::busy;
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

  private:
    Selections() : display_(fl_display) {
        window_ =
            XCreateSimpleWindow(display_, RootWindow(display_, fl_screen), -10, -10, 1, 1, 0, 0, 0);
        XSelectInput(display_, window_, PropertyChangeMask);
        clipboard_ = XInternAtom(display_, "CLIPBOARD", False);
        targets_ = XInternAtom(display_, "TARGETS", False);
        incr_ = XInternAtom(display_, "INCR", False);
        utf8String_ = XInternAtom(display_, "UTF8_STRING", False);
        stamp_ = XInternAtom(display_, "_MORVEL_TIMESTAMP", False);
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
        if (event.type == SelectionNotify && event.xselection.requestor == window_) {
            onNotify(event.xselection);
            return true;
        }
        if (event.type == PropertyNotify && event.xproperty.window == window_) {
            onPropertyChange(event.xproperty);
            return true;
        }
        return false;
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
        return XGetWindowProperty(display_, window_, property, offset, length,
                                  remove ? True : False, AnyPropertyType, &slice.type,
                                  &slice.format, &slice.count, &slice.remaining,
                                  &slice.data) == Success;
    }

    void onNotify(const XSelectionEvent& notify) {
        Request* request = active_;
        bool answers = request && request->reply == Reply::pending && !request->incremental &&
                       notify.selection == request->selection && notify.target == request->target &&
                       (notify.property == request->property ||
                        (notify.property == None && notify.time == request->time));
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
            active_->lastWord = Clock::now();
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
        if (!readSlice(request.property, 0, 0, false, head) || head.type == None) return;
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
    Atom clipboard_, targets_, incr_, utf8String_, stamp_;
    std::array<Atom, transferPropertyCount> transferProperties_{};
    std::size_t nextProperty_ = 0;
    Request* active_ = nullptr;
};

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

}  // namespace platform_detail
