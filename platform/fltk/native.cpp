#include "fltk/native.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Editor.H>
#include <FL/fl_ask.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>

#include "iexception.h"

namespace platform_detail {
namespace {

std::map<IWindowHandle, Native>& registry() {
    static std::map<IWindowHandle, Native> windows;
    return windows;
}

std::deque<Message>& queue() {
    static std::deque<Message> messages;
    return messages;
}

IWindowHandle nextHandle = 1;

// A message posted from a timer or a check would otherwise wait for the next X
// event: a byte in this pipe wakes the loop's wait instead.
int wakePipe[2] = {-1, -1};
bool wakePending = false;

void drainWakePipe(FL_SOCKET fd, void*) {
    char bytes[64];
    while (read(fd, bytes, sizeof bytes) > 0) {
    }
    wakePending = false;
}

void openWakePipe() {
    if (pipe2(wakePipe, O_NONBLOCK | O_CLOEXEC) != 0)
        throw IAccessError("cannot make the message pipe");
    Fl::add_fd(wakePipe[0], FL_READ, drainWakePipe);
}

bool loopRunning = false;

std::string& nameOfApplication() {
    static std::string name = program_invocation_short_name;
    return name;
}

// A text the buffer allocated, released when it goes.
struct BufferText {
    char* text;
    ~BufferText() { std::free(text); }
};

// Removes the selected text and puts the cursor where it began.
void removeSelection(Fl_Text_Editor& edit) {
    int start = 0, end = 0;
    edit.buffer()->selection_position(&start, &end);
    edit.buffer()->remove_selection();
    edit.insert_position(start);
}

[[noreturn]] void raiseTransferFailure(Transfer outcome, unsigned long limit) {
    switch (outcome) {
        case Transfer::noAnswer:
            throw IAccessError("the clipboard's owner did not answer within " +
                               std::to_string(transferTimeoutSeconds) + " seconds");
        case Transfer::tooLong:
            throw IAccessError("the clipboard's text does not fit: a text area holds at most " +
                               std::to_string(limit) + " bytes");
        case Transfer::busy:
            throw IAccessError("the clipboard is busy with another transfer");
        default:
            throw IAccessError("the clipboard holds no text");
    }
}

// A group box: a thin frame with its text on the top edge.
class GroupBoxWidget : public Fl_Box {
  public:
    using Fl_Box::Fl_Box;
    void draw() override {
        fl_font(labelfont(), labelsize());
        int half = fl_height() / 2;
        draw_box(FL_ENGRAVED_FRAME, x(), y() + half, w(), h() - half, color());
        if (!label() || !*label()) return;
        int textWidth = static_cast<int>(fl_width(label())) + 4;
        fl_color(color());
        fl_rectf(x() + 6, y(), textWidth, fl_height());
        fl_color(labelcolor());
        fl_draw(label(), x() + 8, y() + fl_height() - fl_descent());
    }
};

// The fixed-pitch face of the dialogs' "System VIO" font.
constexpr Fl_Font systemVio = FL_FREE_FONT;

// A frame keeps the place its template gives it, even against FLTK's wish to
// leave room for a window manager's border at the screen's edge.
class FrameWidget : public Fl_Double_Window {
  public:
    using Fl_Double_Window::Fl_Double_Window;
    void show() override {
        int placeX = x(), placeY = y();
        bool firstShow = !shown();
        Fl_Double_Window::show();
        if (!firstShow) return;
        XMoveWindow(fl_display, fl_xid(this), placeX, placeY);
        position(placeX, placeY);
    }
};

struct Font {
    Fl_Font face = FL_HELVETICA;
    int pixels = 14;
};

// "<points>.<face>": a face with "VIO" or "Mono" in its name is fixed-pitch.
Font parseFont(const char* name, Font inherited) {
    if (!name) return inherited;
    char* end = nullptr;
    long points = std::strtol(name, &end, 10);
    if (end == name || *end != '.' || points <= 0) return inherited;
    std::string face(end + 1);
    Font font;
    font.face = (face.find("VIO") != std::string::npos || face.find("Mono") != std::string::npos)
                    ? systemVio
                    : FL_HELVETICA;
    font.pixels = static_cast<int>(std::lround(static_cast<double>(points) * 96.0 / 72.0));
    return font;
}

// Converts dialog units of one font to pixels. Each edge is converted on its
// own so that neighbouring controls meet without rounding gaps.
struct Units {
    double across;  // pixels per horizontal dialog unit
    double up;      // pixels per vertical dialog unit
    int x(int du) const { return static_cast<int>(std::lround(du * across)); }
    int y(int du) const { return static_cast<int>(std::lround(du * up)); }
};

Units unitsOf(Font font) {
    fl_font(font.face, font.pixels);
    static const char sample[] =
        " !\"#$%&'()*+,-./"
        "0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~";
    double average = fl_width(sample) / (sizeof sample - 1);
    return Units{average / 4.0, fl_height() / 8.0};
}

void frameCallback(Fl_Widget*, void* data) {
    // Escape is no Close here; the window manager's close button is.
    if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) return;
    postMessage({static_cast<IWindowHandle>(reinterpret_cast<std::uintptr_t>(data)), WM_SYSCOMMAND,
                 SC_CLOSE, CMDSRC_MENU});
}

void buttonCallback(Fl_Widget*, void* data) {
    Native* button = find(static_cast<IWindowHandle>(reinterpret_cast<std::uintptr_t>(data)));
    if (!button) return;
    postMessage({button->owner, WM_COMMAND, button->id & 0xFFFF, CMDSRC_PUSHBUTTON});
}

void* handleData(IWindowHandle handle) {
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(handle));
}

Native& addNative(Kind kind, unsigned long id, IWindowHandle parent, IWindowHandle owner) {
    IWindowHandle handle = nextHandle++;
    Native& native = registry()[handle];
    native.handle = handle;
    native.id = id;
    native.kind = kind;
    native.parent = parent;
    native.owner = owner;
    return native;
}

// A control's place in its frame, in pixels.
struct Placement {
    int x, y, width, height;
};

Fl_Widget* withText(Fl_Widget* widget, const IDialogItem& item) {
    if (item.text) widget->copy_label(item.text);
    return widget;
}

Fl_Widget* makeEdit(const IDialogItem& item, const Placement& at, Font font, IWindowHandle handle) {
    auto* edit = new EditWidget(at.x, at.y, at.width, at.height, handle);
    if (item.style & MLS_WORDWRAP) edit->wrap_mode(Fl_Text_Display::WRAP_AT_BOUNDS, 0);
    edit->box((item.style & MLS_BORDER) ? FL_DOWN_BOX : FL_FLAT_BOX);
    edit->textfont(font.face);
    edit->textsize(font.pixels);
    return edit;
}

Fl_Widget* makeButton(const IDialogItem& item, const Placement& at, Font, IWindowHandle handle) {
    auto* button = new Fl_Button(at.x, at.y, at.width, at.height);
    button->callback(buttonCallback, handleData(handle));
    return withText(button, item);
}

Fl_Widget* makeGroupBox(const IDialogItem& item, const Placement& at, Font, IWindowHandle) {
    return withText(new GroupBoxWidget(at.x, at.y, at.width, at.height), item);
}

Fl_Widget* makeLabel(const IDialogItem& item, const Placement& at, Font, IWindowHandle) {
    auto* label = new Fl_Box(at.x, at.y, at.width, at.height);
    label->box(FL_NO_BOX);
    label->align(FL_ALIGN_INSIDE | FL_ALIGN_CLIP |
                 ((item.style & DT_CENTER) ? FL_ALIGN_CENTER : FL_ALIGN_LEFT));
    return withText(label, item);
}

// One row for each kind of control a template item can make; the first row
// whose test the item passes makes it.
struct ControlKind {
    Kind kind;
    bool (*isKindOf)(const IDialogItem& item);
    Fl_Widget* (*make)(const IDialogItem& item, const Placement& at, Font font,
                       IWindowHandle handle);
    unsigned long limit;  // of a text area's text
};

constexpr ControlKind controlKinds[] = {
    {Kind::Edit, [](const IDialogItem& item) { return item.windowClass == IWindowClass::WC_MLE; },
     makeEdit, defaultTextLimit},
    {Kind::Button,
     [](const IDialogItem& item) { return item.windowClass == IWindowClass::WC_BUTTON; },
     makeButton, 0},
    {Kind::GroupBox,
     [](const IDialogItem& item) {
         return item.windowClass == IWindowClass::WC_STATIC &&
                (item.style & SS_KIND_MASK) == SS_GROUPBOX;
     },
     makeGroupBox, 0},
    {Kind::Label, [](const IDialogItem&) { return true; }, makeLabel, 0},
};

void addControl(Native& frame, const IDialogItem& item, const Units& units, int frameHeight,
                Font font) {
    const ControlKind& kind =
        *std::find_if(std::begin(controlKinds), std::end(controlKinds),
                      [&](const ControlKind& candidate) { return candidate.isKindOf(item); });
    Placement at{units.x(item.x), frameHeight - units.y(item.y + item.cy),
                 units.x(item.x + item.cx) - units.x(item.x),
                 units.y(item.y + item.cy) - units.y(item.y)};
    // A dialog's controls are owned by its frame: their commands go there.
    Native& control = addNative(kind.kind, item.id, frame.handle, frame.handle);
    frame.children.push_back(control.handle);
    Fl_Widget* widget = kind.make(item, at, font, control.handle);
    widget->labelfont(font.face);
    widget->labelsize(font.pixels);
    widget->visible_focus((item.style & WS_TABSTOP) != 0);
    if (!(item.style & WS_VISIBLE)) widget->hide();
    control.widget = widget;
    control.limit = kind.limit;
}

}  // namespace

void ensureDisplay() {
    if (fl_display) return;
    const char* name = std::getenv("DISPLAY");
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        throw IAccessError(std::string("cannot open the X display '") + (name ? name : "") + "'");
    fl_open_display(display);
    openWakePipe();
    Fl_Window::default_xclass(applicationName().c_str());
    // Xft's plain "mono" may pick a face with a taller line; name the one we want.
    Fl::set_font(systemVio, " DejaVu Sans Mono");
}

const std::string& applicationName() {
    return nameOfApplication();
}

void setApplicationName(const std::string& name) {
    nameOfApplication() = name;
    Fl_Window::default_xclass(name.c_str());
}

Native* find(IWindowHandle handle) {
    auto it = registry().find(handle);
    return it == registry().end() ? nullptr : &it->second;
}

Native& require(IWindowHandle handle) {
    Native* native = find(handle);
    if (!native) throw IInvalidRequest("the window no longer exists");
    return *native;
}

IWindowHandle createFrame(const IDialogTemplate* dialog, IWindowHandle owner) {
    ensureDisplay();
    Native& frame = addNative(Kind::Frame, dialog ? dialog->frame.id : 0, 0, owner);
    IWindowHandle handle = frame.handle;
    if (!dialog) {
        auto* window = new Fl_Double_Window(400, 300);
        window->callback(frameCallback, handleData(handle));
        window->end();
        frame.widget = window;
        return handle;
    }
    Font font = parseFont(dialog->frame.font, Font{});
    Units units = unitsOf(font);
    int width = units.x(dialog->frame.x + dialog->frame.cx) - units.x(dialog->frame.x);
    int height = units.y(dialog->frame.y + dialog->frame.cy) - units.y(dialog->frame.y);
    int screenX, screenY, screenW, screenH;
    Fl::screen_xywh(screenX, screenY, screenW, screenH, 0);
    // The template's origin is the desktop's lower-left corner.
    auto* window =
        new FrameWidget(screenX + units.x(dialog->frame.x),
                        screenY + screenH - units.y(dialog->frame.y) - height, width, height);
    window->copy_label(dialog->frame.text ? dialog->frame.text : "");
    window->callback(frameCallback, handleData(handle));
    frame.widget = window;
    for (const IDialogItem& item : dialog->controls)
        addControl(registry()[handle], item, units, height, parseFont(item.font, font));
    window->end();
    // No sizing border: the window keeps its size.
    window->size_range(width, height, width, height);
    return handle;
}

void destroyWindow(IWindowHandle handle) {
    Native* native = find(handle);
    if (!native) return;
    bool primary = native->kind == Kind::Frame && native->owner == 0;
    for (IWindowHandle child : native->children) registry().erase(child);
    Fl_Widget* widget = native->widget;
    registry().erase(handle);
    if (widget && widget->parent()) widget->parent()->remove(widget);
    delete widget;
    if (!primary || !loopRunning) return;
    for (const auto& [other, window] : registry())
        if (window.kind == Kind::Frame && window.owner == 0) return;
    postMessage({0, WM_QUIT, 0, 0});
}

void postMessage(const Message& message) {
    queue().push_back(message);
    if (wakePending || wakePipe[1] < 0) return;
    wakePending = write(wakePipe[1], "", 1) == 1;
}

bool takeMessage(Message& message) {
    if (queue().empty()) return false;
    message = queue().front();
    queue().pop_front();
    return true;
}

void setLoopRunning(bool running) {
    loopRunning = running;
}

bool closePending() {
    return std::any_of(queue().begin(), queue().end(), [](const Message& message) {
        return message.eventId == WM_CLOSE ||
               (message.eventId == WM_SYSCOMMAND && (message.parameter1 & 0xFFFF) == SC_CLOSE) ||
               (message.eventId == WM_QUIT && message.window != 0);
    });
}

EditWidget::EditWidget(int x, int y, int w, int h, IWindowHandle handle)
    : Fl_Text_Editor(x, y, w, h), buffer_(std::make_unique<Fl_Text_Buffer>()), handle_(handle) {
    buffer(buffer_.get());
    for (Key_Binding* binding = key_bindings; binding; binding = binding->next) {
        if (binding->function == kf_paste) binding->function = pasteKey;
        if (binding->function == kf_copy) binding->function = copyKey;
        if (binding->function == kf_cut) binding->function = cutKey;
    }
}

EditWidget::~EditWidget() {
    buffer(nullptr);
}

int EditWidget::handle(int event) {
    if (event == FL_PUSH && Fl::event_button() == FL_MIDDLE_MOUSE) {
        // The primary selection where the user clicked, unless a scroll bar takes the click.
        if (Fl_Group::handle(event)) return 1;
        insert_position(xy_to_position(Fl::event_x(), Fl::event_y(), CURSOR_POS));
        take_focus();
        pasteFromUser(Selection::primary, false);
        return 1;
    }
    if (event == FL_DND_RELEASE && !ownedHere(Selection::drop)) {
        // Another program's text dropped here comes through the layer's own transfer, not
        // FLTK's, whose piecewise transfer breaks; FLTK then ends the drop and fetches nothing.
        Fl_Text_Editor::handle(event);  // the insertion point stays where the text was dropped
        pasteFromUser(Selection::drop, false);
        return 0;
    }
    if (event != FL_PASTE) return Fl_Text_Editor::handle(event);
    // Text pasted by FLTK, dragged from an area of this program: the same limit, refused with a
    // beep.
    try {
        if (Native* area = platform_detail::find(handle_))
            insertText(*area, std::string_view(Fl::event_text(),
                                               static_cast<std::size_t>(Fl::event_length())));
    } catch (const IAccessError&) {
        fl_beep();
    }
    return 1;
}

int EditWidget::pasteKey(int, Fl_Text_Editor* editor) {
    auto* edit = static_cast<EditWidget*>(editor);
    edit->pasteFromUser(Selection::clipboard, true);
    edit->show_insert_position();
    return 1;
}

int EditWidget::copyKey(int, Fl_Text_Editor* editor) {
    auto* edit = static_cast<EditWidget*>(editor);
    try {
        if (edit->buffer()->selected()) copySelection(edit->handle_);
    } catch (const IException&) {
        fl_beep();
    }
    return 1;
}

int EditWidget::cutKey(int, Fl_Text_Editor* editor) {
    auto* edit = static_cast<EditWidget*>(editor);
    try {
        if (!edit->buffer()->selected()) return 1;
        copySelection(edit->handle_);
        removeSelection(*edit);
        edit->show_insert_position();
    } catch (const IException&) {
        fl_beep();  // and the text stays
    }
    return 1;
}

void EditWidget::pasteFromUser(Selection selection, bool replaceSelection) {
    try {
        pasteText(handle_, selection, replaceSelection);
    } catch (const IException&) {
        fl_beep();
    }
}

EditWidget& editor(IWindowHandle handle) {
    Native& native = require(handle);
    if (native.kind != Kind::Edit) throw IInvalidRequest("the window is no text area");
    return *static_cast<EditWidget*>(native.widget);
}

std::string formText(Fl_Text_Buffer& buffer) {
    BufferText all{buffer.text()};
    std::string form;
    form.reserve(static_cast<std::size_t>(buffer.length()));
    for (const char* c = all.text; *c; ++c) {
        if (*c == '\n') form += '\r';
        form += *c;
    }
    return form;
}

namespace {

unsigned long formLengthOf(std::string_view bufferText) {
    return static_cast<unsigned long>(bufferText.size() +
                                      std::count(bufferText.begin(), bufferText.end(), '\n'));
}

}  // namespace

// Counted in the buffer itself: no copy of a text that may be large.
unsigned long formLength(Fl_Text_Buffer& buffer) {
    return static_cast<unsigned long>(buffer.length() + buffer.count_lines(0, buffer.length()));
}

namespace {

unsigned long selectedFormLength(Fl_Text_Buffer& buffer) {
    int start = 0, end = 0;
    if (!buffer.selection_position(&start, &end)) return 0;
    return static_cast<unsigned long>(end - start + buffer.count_lines(start, end));
}

}  // namespace

int bufferPosition(Fl_Text_Buffer& buffer, unsigned long formPosition) {
    unsigned long reached = 0;
    int position = 0;
    for (int length = buffer.length(); position < length && reached < formPosition; ++position)
        reached += buffer.byte_at(position) == '\n' ? 2 : 1;
    return position;
}

void insertText(Native& area, std::string_view text, bool replaceSelection, std::string_view what) {
    text = text.substr(0, std::min(text.size(), text.find('\0')));
    std::string converted;
    converted.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) converted += text[i];
    auto& edit = static_cast<EditWidget&>(*area.widget);
    Fl_Text_Buffer& buffer = *edit.buffer();
    unsigned long replaced = replaceSelection ? selectedFormLength(buffer) : 0;
    if (formLength(buffer) - replaced + formLengthOf(converted) > area.limit)
        throw IAccessError(std::string(what) + " does not fit: a text area holds at most " +
                           std::to_string(area.limit) + " bytes");
    if (replaced > 0) removeSelection(edit);
    edit.insert(converted.c_str());
}

void pasteText(IWindowHandle handle, Selection selection, bool replaceSelection) {
    EditWidget& edit = editor(handle);
    unsigned long limit = require(handle).limit;
    unsigned long used =
        formLength(*edit.buffer()) - (replaceSelection ? selectedFormLength(*edit.buffer()) : 0);
    // The text form is never shorter than the text: no more than the room is taken.
    std::string text;
    Transfer outcome =
        readSelectionText(selection, used < limit ? limit - used : 0, closePending, text);
    if (outcome == Transfer::interrupted) return;
    if (outcome != Transfer::text) raiseTransferFailure(outcome, limit);
    // The area lives on: only the message loop destroys windows, never a wait.
    insertText(require(handle), text, replaceSelection, "the clipboard's text");
}

void copySelection(IWindowHandle area) {
    Fl_Text_Buffer& buffer = *editor(area).buffer();
    int start = 0, end = 0;
    if (!buffer.selection_position(&start, &end) || end <= start)
        throw IAccessError("nothing is selected to copy");
    // The buffer already holds the X11 form: a line feed alone ends a line.
    BufferText selected{buffer.selection_text()};
    if (!ownClipboardText(selected.text))
        throw IAccessError("the clipboard was given to another program");
}

bool clipboardHasText() {
    ensureDisplay();
    Transfer outcome = selectionHasText(Selection::clipboard, closePending);
    if (outcome == Transfer::text) return true;
    if (outcome == Transfer::noText || outcome == Transfer::interrupted) return false;
    raiseTransferFailure(outcome, 0);
}

}  // namespace platform_detail
