/*
 * Gives the control wrappers and message box their FLTK behaviour. Each text area method finds the
 * area's EditWidget and buffer from the wrapper's handle, and converts between the clipboard text
 * form and buffer positions through the layer's helpers; limited insertion, copying and pasting
 * are left to the layer. Message boxes are built as modal windows that do not block, and each
 * stays in a static list from show until closeBox erases and deletes it; openTexts reads that
 * list.
 */
#include "icontrols.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <cstdlib>

#include "fltk/native.h"
#include "iapplication.h"

// The layer applies its own default to areas with no limit set, so the two constants must agree; a
// mismatch fails the build.
static_assert(IMultiLineEdit::defaultLimit == platform_detail::defaultTextLimit);

namespace {

Fl_Text_Buffer& bufferOf(IWindowHandle handle) {
    return *platform_detail::editor(handle).buffer();
}

}  // namespace

IMultiLineEdit::IMultiLineEdit(unsigned long id, IWindow* parent) {
    startHandlingEventsFor(id, parent);
}
IMultiLineEdit::~IMultiLineEdit() = default;

std::string IMultiLineEdit::text() const {
    return platform_detail::formText(bufferOf(handle()));
}

unsigned long IMultiLineEdit::textLength() const {
    return platform_detail::formLength(bufferOf(handle()));
}

unsigned long IMultiLineEdit::limit() const {
    // The result is unused: editor() runs so that any failure it raises for the handle comes
    // before the Native's limit is read.
    platform_detail::editor(handle());
    return platform_detail::require(handle()).limit;
}

IMultiLineEdit& IMultiLineEdit::setLimit(unsigned long limit) {
    platform_detail::editor(handle());
    platform_detail::require(handle()).limit = limit;
    return *this;
}

IMultiLineEdit& IMultiLineEdit::selectRange(const IRange& range) {
    platform_detail::EditWidget& edit = platform_detail::editor(handle());
    Fl_Text_Buffer& buffer = *edit.buffer();
    // Both bounds go from text-form positions, where a line end counts two bytes, to buffer
    // positions, where it counts one; in "ab\r\ncd" form position 4 (the c) becomes buffer
    // position 3.
    int start = platform_detail::bufferPosition(buffer, range.lowerBound());
    int end = platform_detail::bufferPosition(buffer, range.upperBound());
    buffer.select(start, end);
    edit.insert_position(end);
    return *this;
}

bool IMultiLineEdit::hasSelectedText() const {
    int start = 0, end = 0;
    // selection_position reports whether a selection exists; an empty one, with end equal to
    // start, counts as no selection.
    return bufferOf(handle()).selection_position(&start, &end) && end > start;
}

IMultiLineEdit& IMultiLineEdit::removeAll() {
    // Emptying the buffer goes around insertText, as it can only shrink the text and needs no
    // limit check.
    bufferOf(handle()).text("");
    return *this;
}

IMultiLineEdit& IMultiLineEdit::insert(std::string_view text) {
    platform_detail::editor(handle());
    // insertText checks the limit stored in the area's Native, so it takes the registry entry
    // after editor() has accepted the handle.
    platform_detail::insertText(platform_detail::require(handle()), text);
    return *this;
}

IMultiLineEdit& IMultiLineEdit::copy(unsigned long) {
    platform_detail::copySelection(handle());
    return *this;
}

// Reads the clipboard selection and, with replaceSelection left false, inserts at the cursor
// without removing a selection.
IMultiLineEdit& IMultiLineEdit::paste() {
    platform_detail::pasteText(handle(), platform_detail::Selection::clipboard);
    return *this;
}

IPushButton::IPushButton(unsigned long id, IWindow* parent) {
    startHandlingEventsFor(id, parent);
}
IPushButton::~IPushButton() = default;

IStaticText::IStaticText(unsigned long id, IWindow* parent) {
    startHandlingEventsFor(id, parent);
}
IStaticText::~IStaticText() = default;

IGroupBox::IGroupBox(unsigned long id, IWindow* parent) {
    startHandlingEventsFor(id, parent);
}
IGroupBox::~IGroupBox() = default;

namespace {

// An open box's window with the text it shows, kept so openTexts can report it.
struct OpenBox {
    Fl_Window* window;
    std::string text;
};

std::vector<OpenBox>& openBoxes() {
    static std::vector<OpenBox> boxes;
    return boxes;
}

void closeBox(Fl_Widget* widget, void*) {
    // Runs from the OK button, whose window() is the box, and from the box's own close callback,
    // where the widget is the window itself.
    Fl_Window* window = widget->as_window() ? widget->as_window() : widget->window();
    auto& boxes = openBoxes();
    boxes.erase(std::remove_if(boxes.begin(), boxes.end(),
                               [window](const OpenBox& box) { return box.window == window; }),
                boxes.end());
    window->hide();
    // The deletion is deferred because this runs inside a callback of the window's own widgets.
    Fl::delete_widget(window);
}

}  // namespace

void IMessageBox::show(const std::string& text) {
    platform_detail::ensureDisplay();
    constexpr int margin = 12, buttonWidth = 80, buttonHeight = 28, textWidth = 420;
    fl_font(FL_HELVETICA, 14);
    int measuredWidth = textWidth, measuredHeight = 0;
    // With a nonzero width fl_measure wraps at 420 and returns the height; a short text narrows
    // the width, so a 50-pixel text gives a box max(50, 80) + 24 = 104 wide.
    fl_measure(text.c_str(), measuredWidth, measuredHeight, 0);
    int width = std::max(measuredWidth, buttonWidth) + 2 * margin;
    int height = measuredHeight + buttonHeight + 3 * margin;
    auto* window = new Fl_Double_Window(width, height);
    // The box is centred over the owner's frame only when the owner is still valid; otherwise FLTK
    // places it.
    if (owner_ && owner_->isValid()) {
        const Fl_Widget& frame = *platform_detail::require(owner_->handle()).widget;
        window->position(frame.x() + (frame.w() - width) / 2, frame.y() + (frame.h() - height) / 2);
    }
    // A title of its own: the window system lists it apart from its owner.
    window->copy_label(platform_detail::applicationName().c_str());
    auto* message = new Fl_Box(margin, margin, width - 2 * margin, measuredHeight);
    message->copy_label(text.c_str());
    message->align(FL_ALIGN_INSIDE | FL_ALIGN_LEFT | FL_ALIGN_WRAP);
    auto* ok = new Fl_Return_Button((width - buttonWidth) / 2, height - margin - buttonHeight,
                                    buttonWidth, buttonHeight, "OK");
    ok->callback(closeBox);
    // Closes the window's group so widgets created later are not added to the box.
    window->end();
    window->callback(closeBox);
    // Modal for input, yet show does not wait: the box lives on through run's loop until closeBox.
    window->set_modal();
    // Recorded before showing, at the end of the list, which keeps openTexts oldest first.
    openBoxes().push_back({window, text});
    window->show();
}

std::vector<std::string> IMessageBox::openTexts() {
    std::vector<std::string> texts;
    for (const OpenBox& box : openBoxes()) texts.push_back(box.text);
    return texts;
}
