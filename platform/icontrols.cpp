#include "icontrols.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "fltk/native.h"
#include "iapplication.h"

namespace {

// A text that the buffer allocated, released when it goes.
struct BufferText {
    char* text;
    ~BufferText() { std::free(text); }
};

// How long a paste waits for the clipboard's owner to hand over its text.
constexpr std::chrono::seconds pasteTimeout{5};

Fl_Text_Buffer& bufferOf(IWindowHandle handle) {
    return *platform_detail::editor(handle).buffer();
}

// The buffer holds a line feed where the area's text form has CR LF.
unsigned long formLength(Fl_Text_Buffer& buffer) {
    BufferText all{buffer.text()};
    return static_cast<unsigned long>(buffer.length()) +
           static_cast<unsigned long>(std::count(all.text, all.text + buffer.length(), '\n'));
}

int bufferPosition(Fl_Text_Buffer& buffer, unsigned long formPosition) {
    unsigned long reached = 0;
    int position = 0;
    for (int length = buffer.length(); position < length && reached < formPosition; ++position)
        reached += buffer.byte_at(position) == '\n' ? 2 : 1;
    return position;
}

}  // namespace

namespace platform_detail {

void insertText(Native& area, std::string_view text) {
    text = text.substr(0, std::min(text.size(), text.find('\0')));
    std::string converted;
    converted.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) converted += text[i];
    auto& edit = static_cast<EditWidget&>(*area.widget);
    unsigned long added = converted.size() + std::count(converted.begin(), converted.end(), '\n');
    if (formLength(*edit.buffer()) + added > area.limit)
        throw IAccessError("the text does not fit: a text area holds at most " +
                           std::to_string(area.limit) + " bytes");
    edit.insert(converted.c_str());
}

}  // namespace platform_detail

IMultiLineEdit::IMultiLineEdit(unsigned long id, IWindow* parent) {
    startHandlingEventsFor(id, parent);
}
IMultiLineEdit::~IMultiLineEdit() = default;

std::string IMultiLineEdit::text() const {
    Fl_Text_Buffer& buffer = bufferOf(handle());
    BufferText all{buffer.text()};
    std::string form;
    form.reserve(static_cast<std::size_t>(buffer.length()));
    for (const char* c = all.text; *c; ++c) {
        if (*c == '\n') form += '\r';
        form += *c;
    }
    return form;
}

unsigned long IMultiLineEdit::textLength() const {
    return formLength(bufferOf(handle()));
}

unsigned long IMultiLineEdit::limit() const {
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
    int start = bufferPosition(buffer, range.lowerBound());
    int end = bufferPosition(buffer, range.upperBound());
    buffer.select(start, end);
    edit.insert_position(end);
    return *this;
}

bool IMultiLineEdit::hasSelectedText() const {
    int start = 0, end = 0;
    return bufferOf(handle()).selection_position(&start, &end) && end > start;
}

IMultiLineEdit& IMultiLineEdit::removeAll() {
    bufferOf(handle()).text("");
    return *this;
}

IMultiLineEdit& IMultiLineEdit::insert(std::string_view text) {
    platform_detail::editor(handle());
    platform_detail::insertText(platform_detail::require(handle()), text);
    return *this;
}

IMultiLineEdit& IMultiLineEdit::copy(unsigned long) {
    if (!hasSelectedText()) throw IAccessError("nothing is selected to copy");
    BufferText selected{bufferOf(handle()).selection_text()};
    // The buffer already holds the X11 form: a line feed alone ends a line.
    Fl::copy(selected.text, static_cast<int>(std::strlen(selected.text)), 1,
             Fl::clipboard_plain_text);
    return *this;
}

IMultiLineEdit& IMultiLineEdit::paste() {
    platform_detail::EditWidget& edit = platform_detail::editor(handle());
    if (!clipboardHasTextFormat()) throw IAccessError("the clipboard holds no text");
    edit.awaitingPaste = true;
    edit.pasteArrived = false;
    edit.pasted.clear();
    // The owner of the clipboard answers through the event loop, perhaps at once.
    Fl::paste(edit, 1, Fl::clipboard_plain_text);
    auto deadline = std::chrono::steady_clock::now() + pasteTimeout;
    while (!edit.pasteArrived && std::chrono::steady_clock::now() < deadline) Fl::wait(0.05);
    edit.awaitingPaste = false;
    if (!edit.pasteArrived) throw IAccessError("the clipboard's owner did not hand over its text");
    std::string pasted = std::move(edit.pasted);
    platform_detail::insertText(platform_detail::require(handle()), pasted);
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

struct OpenBox {
    Fl_Window* window;
    std::string text;
};

std::vector<OpenBox>& openBoxes() {
    static std::vector<OpenBox> boxes;
    return boxes;
}

void closeBox(Fl_Widget* widget, void*) {
    Fl_Window* window = widget->as_window() ? widget->as_window() : widget->window();
    auto& boxes = openBoxes();
    boxes.erase(std::remove_if(boxes.begin(), boxes.end(),
                               [window](const OpenBox& box) { return box.window == window; }),
                boxes.end());
    window->hide();
    Fl::delete_widget(window);
}

}  // namespace

void IMessageBox::show(const std::string& text) {
    platform_detail::ensureDisplay();
    constexpr int margin = 12, buttonWidth = 80, buttonHeight = 28, textWidth = 420;
    fl_font(FL_HELVETICA, 14);
    int measuredWidth = textWidth, measuredHeight = 0;
    fl_measure(text.c_str(), measuredWidth, measuredHeight, 0);
    int width = std::max(measuredWidth, buttonWidth) + 2 * margin;
    int height = measuredHeight + buttonHeight + 3 * margin;
    auto* window = new Fl_Double_Window(width, height);
    if (owner_ && owner_->isValid()) window->copy_label(owner_->text().c_str());
    auto* message = new Fl_Box(margin, margin, width - 2 * margin, measuredHeight);
    message->copy_label(text.c_str());
    message->align(FL_ALIGN_INSIDE | FL_ALIGN_LEFT | FL_ALIGN_WRAP);
    auto* ok = new Fl_Return_Button((width - buttonWidth) / 2, height - margin - buttonHeight,
                                    buttonWidth, buttonHeight, "OK");
    ok->callback(closeBox);
    window->end();
    window->callback(closeBox);
    window->set_modal();
    openBoxes().push_back({window, text});
    window->show();
}

std::vector<std::string> IMessageBox::openTexts() {
    std::vector<std::string> texts;
    for (const OpenBox& box : openBoxes()) texts.push_back(box.text);
    return texts;
}
