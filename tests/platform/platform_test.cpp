// The window layer under a real X server: handler lists, command dispatch,
// closing and the message loop, controls by id, text areas and the clipboard.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gui_support.h"
#include "iapplication.h"
#include "icontrols.h"
#include "iwindow.h"

namespace {

using namespace std::string_literals;
using namespace std::chrono_literals;

// Shared by both text areas of the template.
constexpr unsigned long editStyle = WS_VISIBLE | WS_TABSTOP | MLS_WORDWRAP | MLS_BORDER;

// Positions and sizes are in dialog units within the 190 x 90 frame. Tests look controls up by
// these ids; id 21 is absent so that a lookup can fail.
constexpr IDialogItem testControls[] = {
    {IWindowClass::WC_MLE, 10, editStyle, "", 2, 40, 100, 40, nullptr},
    {IWindowClass::WC_MLE, 11, editStyle, "", 2, 2, 100, 36, nullptr},
    {IWindowClass::WC_BUTTON, 20, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, "Press", 110, 60, 60, 12,
     nullptr},
    {IWindowClass::WC_STATIC, 30, WS_VISIBLE | SS_TEXT | DT_LEFT, "Label", 110, 40, 60, 10,
     nullptr},
    {IWindowClass::WC_STATIC, 40, WS_VISIBLE | SS_GROUPBOX, "Group", 105, 2, 80, 30, nullptr},
};

// The frame's title "Layer test" is what findWindow and closeWindowLater search for.
constexpr unsigned long testDialogId = 300;
const IDialogTemplate testDialog = {
    testDialogId,
    437,
    {IWindowClass::WC_FRAME, testDialogId, 0, "Layer test", 0, 0, 190, 90, "12.System VIO"},
    FCF_TITLEBAR | FCF_SYSMENU | FCF_BORDER,
    testControls};

// Built once, on first use, and kept for the whole run, so every frame made from it reads the same
// template.
IResourceLibrary& testLibrary() {
    static IResourceLibrary library = [] {
        IResourceLibrary made;
        made.addDialog(testDialog);
        return made;
    }();
    return library;
}

// dialogResource demands the template; the TemplateMissing test shows it throws without one.
std::unique_ptr<IFrameWindow> makeFrame(IWindow* owner = nullptr) {
    return std::make_unique<IFrameWindow>(IResourceId(testDialogId, testLibrary()), owner,
                                          IFrameWindow::dialogResource);
}

// One reached callback: which of the two it was and the command id it saw.
struct Call {
    bool system;
    unsigned long commandId;
};

// Records what reaches its two callbacks and answers as told.
class RecordingHandler : public ICommandHandler {
  public:
    // With `answer` true the handler claims the event, which stops it, and sets `result` as the
    // event's result.
    explicit RecordingHandler(bool answer = false, unsigned long result = 0)
        : answer_(answer), result_(result) {}
    std::vector<Call> calls;

  protected:
    bool command(ICommandEvent& event) override { return record(event, false); }
    bool systemCommand(ICommandEvent& event) override { return record(event, true); }

  private:
    // Records before answering, so a handler that passes the event on still shows it was reached.
    bool record(ICommandEvent& event, bool system) {
        calls.push_back({system, event.commandId()});
        if (answer_) event.setResult(result_);
        return answer_;
    }
    bool answer_;
    unsigned long result_;
};

// Two handleEventsFor calls and an addHandler still attach it once: the list grows by one and a
// command reaches it once.
TEST(HandlerList, AttachingTwiceChangesNothing) {
    auto frame = makeFrame();
    RecordingHandler handler;
    std::size_t before = frame->handlers().size();
    handler.handleEventsFor(frame.get());
    handler.handleEventsFor(frame.get());
    frame->addHandler(&handler);
    EXPECT_EQ(frame->handlers().size(), before + 1);
    EXPECT_EQ(frame->handlers().front(), &handler);
    frame->sendEvent(WM_COMMAND, 7);
    EXPECT_EQ(handler.calls.size(), 1u);
}

// The later handler is asked first; it answers with 42, so sendEvent returns 42 and the older one
// sees nothing. Once it is detached, the command reaches the older one.
TEST(HandlerList, LaterHandlerGoesFirstAndStopsWhatItHandles) {
    auto frame = makeFrame();
    RecordingHandler older(false), newer(true, 42);
    older.handleEventsFor(frame.get());
    newer.handleEventsFor(frame.get());
    EXPECT_EQ(frame->sendEvent(WM_COMMAND, 5), 42u);
    EXPECT_TRUE(older.calls.empty());
    newer.stopHandlingEventsFor(frame.get());
    frame->sendEvent(WM_COMMAND, 5);
    EXPECT_EQ(older.calls.size(), 1u);
    EXPECT_EQ(newer.calls.size(), 1u);
}

TEST(HandlerList, DestroyedHandlerDetachesItself) {
    auto frame = makeFrame();
    std::size_t before = frame->handlers().size();
    {
        RecordingHandler handler;
        handler.handleEventsFor(frame.get());
    }
    EXPECT_EQ(frame->handlers().size(), before);
    frame->sendEvent(WM_COMMAND, 5);  // must not reach the destroyed handler
}

// Only WM_COMMAND and WM_SYSCOMMAND reach a callback; for 0x5A0000 | 1006 the id seen is 1006.
// Both handlers answer false, so whatever reaches the front one must also reach the one behind.
TEST(CommandHandler, DispatchesCommandMessagesToTheirCallbacks) {
    struct Case {
        unsigned long eventId, parameter1;
        bool reachesCallback, system;
        unsigned long commandId;
    };
    const Case cases[] = {
        {WM_COMMAND, 1009, true, false, 1009},
        {WM_COMMAND, 0x5A0000 | 1006, true, false, 1006},  // only the low 16 bits count
        {WM_SYSCOMMAND, SC_CLOSE, true, true, SC_CLOSE},
        {WM_SYSCOMMAND, 0x8001, true, true, 0x8001},
        {WM_CLOSE, 0, false, false, 0},
        {0x1234, 1009, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.eventId);
        // A fresh frame for each case, so no handler or call carries over.
        auto frame = makeFrame();
        RecordingHandler behind(false), front(false);
        behind.handleEventsFor(frame.get());
        front.handleEventsFor(frame.get());
        frame->sendEvent(c.eventId, c.parameter1);
        ASSERT_EQ(front.calls.size(), c.reachesCallback ? 1u : 0u);
        // A false answer passes the event on.
        ASSERT_EQ(behind.calls.size(), front.calls.size());
        if (c.reachesCallback) {
            EXPECT_EQ(front.calls[0].system, c.system);
            EXPECT_EQ(front.calls[0].commandId, c.commandId);
        }
    }
}

// Three ways of closing; each must end the loop and destroy the window, while the C++ object
// survives. Only the close message skips the system command, so only that road shows no SC_CLOSE
// call.
TEST(MessageLoop, ClosingThePrimaryFrameEndsTheLoopAndKeepsTheObject) {
    enum class Road { systemMenuClose, closeMessage, quitNamingFrame };
    for (Road road : {Road::systemMenuClose, Road::closeMessage, Road::quitNamingFrame}) {
        SCOPED_TRACE(static_cast<int>(road));
        auto frame = makeFrame();
        RecordingHandler handler;
        handler.handleEventsFor(frame.get());
        frame->show();
        if (road == Road::systemMenuClose) frame->postEvent(WM_SYSCOMMAND, SC_CLOSE);
        if (road == Road::closeMessage) frame->postEvent(WM_CLOSE);
        if (road == Road::quitNamingFrame) ICurrentApplication::current().postQuit(frame.get());
        EXPECT_TRUE(gui_test::runLoopToItsEnd());
        EXPECT_FALSE(frame->isValid());
        EXPECT_FALSE(ICurrentApplication::current().isRunning());
        // The object stays usable: its handler list is intact.
        EXPECT_EQ(frame->handlers().front(), &handler);
        // The system menu's Close reached the command handler first.
        bool sawClose = !handler.calls.empty() && handler.calls[0].system &&
                        handler.calls[0].commandId == SC_CLOSE;
        EXPECT_EQ(sawClose, road != Road::closeMessage);
    }
}

// A quit naming no window ends the loop but leaves the frame open and visible.
TEST(MessageLoop, QuitWithoutWindowEndsTheLoopAndLeavesTheFrame) {
    auto frame = makeFrame();
    frame->show();
    ICurrentApplication::current().postQuit();
    EXPECT_TRUE(gui_test::runLoopToItsEnd());
    EXPECT_TRUE(frame->isValid());
    EXPECT_TRUE(frame->isVisible());
}

// The second frame is either owned by the primary one or a second unowned frame; closing it must
// not end the loop while the primary one remains.
TEST(MessageLoop, ClosingAFrameWhileAPrimaryOneRemainsLeavesTheLoopRunning) {
    for (bool owned : {true, false}) {
        SCOPED_TRACE(owned ? "owned frame" : "second primary frame");
        auto primary = makeFrame();
        auto second = makeFrame(owned ? primary.get() : nullptr);
        primary->show();
        second->show();
        RecordingHandler handler;
        handler.handleEventsFor(primary.get());
        second->postEvent(WM_SYSCOMMAND, SC_CLOSE);
        // The command is posted once the loop waits for events, after the close:
        // a loop that the close had ended would never see it.
        bool posted = false;
        // Succeeds only if the loop is still running to deliver command 77 after the close.
        EXPECT_TRUE(gui_test::runLoopUntil([&] {
            if (!posted) primary->postEvent(WM_COMMAND, 77);
            posted = true;
            return !handler.calls.empty();
        }));
        EXPECT_FALSE(second->isValid());
        EXPECT_TRUE(primary->isValid());
    }
}

// With the template missing, tryDialogResource gives a frame without controls, so control 10
// cannot be found. dialogResource throws instead.
TEST(FrameWindow, TemplateMissingGivesPlainFrameOrFailure) {
    IResourceLibrary empty;
    IFrameWindow plain(IResourceId(testDialogId, empty), nullptr, IFrameWindow::tryDialogResource);
    EXPECT_TRUE(plain.isValid());
    EXPECT_THROW(IMultiLineEdit(10, &plain), IInvalidRequest);
    EXPECT_THROW(
        IFrameWindow(IResourceId(testDialogId, empty), nullptr, IFrameWindow::dialogResource),
        IInvalidRequest);
}

TEST(FrameWindow, StartsHiddenWithTheTemplateTitle) {
    auto frame = makeFrame();
    EXPECT_FALSE(frame->isVisible());
    EXPECT_EQ(frame->text(), "Layer test");
    frame->setFocus().show();
    EXPECT_TRUE(frame->isVisible());
}

// Wrappers find existing controls by id and read the template's texts. Id 21 is absent, and the
// message must name it.
TEST(Controls, AreFoundByIdUnderTheirParent) {
    auto frame = makeFrame();
    IMultiLineEdit edit(10, frame.get());
    IPushButton button(20, frame.get());
    IStaticText label(30, frame.get());
    IGroupBox group(40, frame.get());
    EXPECT_EQ(edit.id(), 10u);
    EXPECT_EQ(button.text(), "Press");
    EXPECT_EQ(label.text(), "Label");
    EXPECT_EQ(group.text(), "Group");
    try {
        IPushButton missing(21, frame.get());
        FAIL() << "a missing control was wrapped";
    } catch (const IInvalidRequest& failure) {
        EXPECT_NE(std::string(failure.what()).find("21"), std::string::npos) << failure.what();
    }
}

// After WM_CLOSE destroys the window, the wrapper reports itself invalid and throws on use.
TEST(Controls, OutliveTheirFrameWithoutHarm) {
    auto frame = makeFrame();
    IMultiLineEdit edit(10, frame.get());
    frame->sendEvent(WM_CLOSE);
    EXPECT_FALSE(frame->isValid());
    EXPECT_FALSE(edit.isValid());
    EXPECT_THROW(edit.text(), IInvalidRequest);
}

// Members start in declaration order, so the frame exists before the two areas look up their ids
// under it. SetUp shows the frame, so key, pointer and clipboard tests have a visible window.
class TextArea : public ::testing::Test {
  protected:
    std::unique_ptr<IFrameWindow> frame = makeFrame();
    IMultiLineEdit area{10, frame.get()};
    IMultiLineEdit other{11, frame.get()};

    void SetUp() override { frame->show(); }

    // On an empty text this selects nothing, as the end of InsertsAtTheCursorAndSelects checks.
    void selectAll(IMultiLineEdit& edit) { edit.selectRange(IRange(0, edit.textLength())); }
};

TEST_F(TextArea, HandsOutAndTakesInCarriageReturnLineFeed) {
    struct Case {
        std::string inserted, text;
    };
    const Case cases[] = {
        {"", ""},
        {"one\r\ntwo", "one\r\ntwo"},
        {"one\ntwo\n", "one\r\ntwo\r\n"},  // a lone line feed is a line end too
        {"a\rb", "a\rb"},                  // a lone carriage return is no line end
        {"ab\0cd"s, "ab"},                 // up to the first zero byte
        {"\0cd"s, ""},
        {"\xe4\xff\x01", "\xe4\xff\x01"},  // any other byte as it is
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        area.removeAll();
        area.insert(c.inserted);
        EXPECT_EQ(area.text(), c.text);
        EXPECT_EQ(area.textLength(), c.text.size());
    }
}

TEST_F(TextArea, InsertsAtTheCursorAndSelects) {
    area.insert("a\r\nd");
    EXPECT_FALSE(area.hasSelectedText());
    area.selectRange(IRange(0, 3));  // "a", CR LF: the cursor goes after the line end
    EXPECT_TRUE(area.hasSelectedText());
    // The selection is not replaced: "bc" goes in at its end, position 3, and the cursor then
    // follows "bc", so "e" lands before "d".
    area.insert("bc");
    EXPECT_EQ(area.text(), "a\r\nbcd");
    area.insert("e");
    EXPECT_EQ(area.text(), "a\r\nbced");
    area.removeAll();
    EXPECT_EQ(area.text(), "");
    selectAll(area);
    EXPECT_FALSE(area.hasSelectedText());
}

// The limit counts bytes in the area's CR LF form, and a refused insertion leaves the text
// untouched.
TEST_F(TextArea, RefusesAnInsertionPastTheLimitWhole) {
    EXPECT_EQ(area.limit(), IMultiLineEdit::defaultLimit);
    area.setLimit(10);
    area.insert("12345678");
    EXPECT_THROW(area.insert("a\r\nb"), IAccessError);  // 8 + 4 > 10
    EXPECT_EQ(area.text(), "12345678");
    area.insert("\r\n");  // exactly the limit
    EXPECT_EQ(area.textLength(), 10u);
    EXPECT_THROW(area.insert("x"), IAccessError);
}

// A copy hands other programs LF line ends. Pasting into the second area restores the CR LF text
// exactly.
TEST_F(TextArea, CopyServesTheTextToOtherProgramsByteForByte) {
    struct Case {
        std::string text, clipboard;
    };
    const Case cases[] = {
        {"one\r\ntwo\r\n", "one\ntwo\n"},
        {"no\xc2\xa0"
         "break\xe2\x80\xa8\xe4\xff\x80",
         "no\xc2\xa0"
         "break\xe2\x80\xa8\xe4\xff\x80"},
        // Larger than one X request: served in pieces.
        {gui_test::areaForm(gui_test::sampleText(300000)), gui_test::sampleText(300000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clipboard.substr(0, 20));
        area.removeAll();
        area.insert(c.text);
        selectAll(area);
        area.copy(0);
        EXPECT_TRUE(clipboardHasTextFormat());
        // Comparing with == inside EXPECT_TRUE keeps a failure's message from holding the whole
        // 300 KB texts.
        EXPECT_TRUE(gui_test::clipboardText() == c.clipboard);
        other.removeAll();
        other.paste();
        EXPECT_TRUE(other.text() == c.text);
    }
    // Once another program has taken the clipboard, its text is what comes.
    gui_test::setClipboardText("theirs");
    other.removeAll();
    other.paste();
    EXPECT_EQ(other.text(), "theirs");
}

// Pasting turns a lone LF into CR LF, keeps CR LF, takes any other byte unchanged and stops at a
// zero byte.
TEST_F(TextArea, PasteTakesTextFromAnotherProgramByteForByte) {
    struct Case {
        std::string clipboard, text;
    };
    const Case cases[] = {
        {"x\ny", "x\r\ny"},
        {"x\r\ny\n", "x\r\ny\r\n"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},
        {"no\xc2\xa0"
         "break\xe2\x80\xa8line",
         "no\xc2\xa0"
         "break\xe2\x80\xa8line"},
        {"\xe4\xf6\xfc \xff\xfe\x80\x01", "\xe4\xf6\xfc \xff\xfe\x80\x01"},  // no UTF-8
        {"ab\0cd"s, "ab"},  // up to the first zero byte
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clipboard);
        gui_test::setClipboardText(c.clipboard);
        EXPECT_TRUE(clipboardHasTextFormat());
        area.removeAll();
        area.paste();
        EXPECT_EQ(area.text(), c.text);
    }
}

// The refusal names a limit of 1048576 bytes, which the 8 MB and 1.2 MB texts exceed. For 300000
// bytes, areaForm adds a CR for each of the 5357 whole lines: 5 + 305357 = 305362 bytes are
// expected. A refused paste leaves "kept " alone.
TEST_F(TextArea, PasteTakesLargeTextsInPiecesAndRefusesThosePastTheLimit) {
    struct Case {
        const char* owner;
        std::size_t size;
        std::vector<std::string> options;  // of selection_peer; none: xclip owns the text
        bool fits;
    };
    const Case cases[] = {
        {"5 KB in 4000-byte pieces", 5000, {"--piece", "4000"}, true},
        {"300 KB in 4000-byte pieces", 300000, {"--piece", "4000"}, true},
        {"300 KB in one property", 300000, {"--string-only"}, true},
        {"8 MB in 64 KB pieces", 8u << 20, {"--piece", "65536"}, false},
        {"8 MB in one property", 8u << 20, {"--string-only"}, false},
        {"1.2 MB from xclip", 1200000, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.owner);
        std::string text = gui_test::sampleText(c.size);
        std::unique_ptr<gui_test::BackgroundProgram> owner;
        if (c.options.empty()) {
            gui_test::setClipboardText(text);
        } else {
            owner = gui_test::startClipboardOwner(text, c.options);
        }
        area.removeAll();
        area.insert("kept ");
        if (c.fits) {
            area.paste();
            std::string expected = "kept " + gui_test::areaForm(text);
            EXPECT_EQ(area.textLength(), expected.size());
            EXPECT_TRUE(area.text() == expected);
        } else {
            try {
                area.paste();
                ADD_FAILURE() << "a text past the limit was pasted";
            } catch (const IAccessError& refused) {
                EXPECT_NE(std::string(refused.what()).find("1048576 bytes"), std::string::npos)
                    << refused.what();
            }
            EXPECT_EQ(area.text(), "kept ");
        }
    }
    // After all that, a small text comes through as ever.
    gui_test::setClipboardText("small");
    area.paste();
    EXPECT_EQ(area.text(), "kept small");
}

TEST_F(TextArea, UserPastesTakeTheSelectionsUnderTheSameLimit) {
    struct Road {
        std::vector<std::string> owner;  // selection_peer options
        const char* input;               // xdotool commands, with the pointer over the area
    };
    const Road roads[] = {
        {{}, "key ctrl+v"},
        {{}, "key shift+Insert"},
        {{"--primary"}, "click 2"},
    };
    // The pointer goes to the area's centre, (52, 60) in dialog units. The vertical position is
    // taken as 90 - 60, counting y from the frame's bottom. For a window 380 pixels wide, x is 52
    // * 380 / 190 = 104.
    auto window = gui_test::findWindow("Layer test");
    ASSERT_TRUE(window.has_value());
    // The area's centre: it spans (2, 40) to (102, 80) of the 190 x 90 dialog units.
    std::string pointAtArea = "xdotool mousemove --window " + std::to_string(window->id) + " " +
                              std::to_string(52 * window->width / 190) + " " +
                              std::to_string((90 - 60) * window->height / 90) + " ";
    // 6000 bytes become 6107 in CR LF form (107 whole lines) and fit. 12000 bytes become 12214 and
    // are refused, leaving only the "@" typed after the paste.
    area.setLimit(10000);
    area.setFocus();
    for (const Road& road : roads) {
        for (bool fits : {true, false}) {
            SCOPED_TRACE(std::string(road.input) + (fits ? ", fits" : ", too long"));
            // In 4000-byte pieces, the case where FLTK's own transfer broke.
            std::string text = gui_test::sampleText(fits ? 6000 : 12000);
            std::vector<std::string> options = road.owner;
            options.insert(options.end(), {"--piece", "4000"});
            auto owner = gui_test::startClipboardOwner(text, options);
            area.removeAll();
            // The key typed after the paste shows that the paste has been handled.
            ASSERT_TRUE(gui_test::runCommand(pointAtArea + road.input + " key at"));
            EXPECT_TRUE(
                gui_test::pumpUntil([&] { return area.text().find('@') != std::string::npos; }));
            EXPECT_TRUE(area.text() == (fits ? gui_test::areaForm(text) : "") + "@");
        }
    }
}

// The fitting cases keep the default limit. The 12000-byte drop, 12214 bytes in CR LF form, meets
// a limit of 10000 and must leave "kept " alone.
TEST_F(TextArea, DroppedTextsComeWholeOrAreRefused) {
    struct Case {
        std::size_t size;
        std::vector<std::string> options;  // of selection_peer
        bool fits;
    };
    const Case cases[] = {
        {1000, {}, true},
        {6000, {"--piece", "4000"}, true},
        {300000, {"--piece", "4000"}, true},
        {12000, {"--piece", "4000"}, false},
    };
    auto window = gui_test::findWindow("Layer test");
    ASSERT_TRUE(window.has_value());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        area.setLimit(c.fits ? IMultiLineEdit::defaultLimit : 10000);
        area.removeAll();
        area.insert("kept ");
        std::string text = gui_test::sampleText(c.size);
        std::vector<std::string> options = c.options;
        options.insert(options.end(), {"--drag-to", std::to_string(window->id),
                                       std::to_string(52 * window->width / 190),
                                       std::to_string((90 - 60) * window->height / 90)});
        auto source = gui_test::startClipboardOwner(text, options);
        // The drop has ended ("finished") and the text has gone out ("served").
        EXPECT_TRUE(source->waitForLine() && source->waitForLine());
        // Handles events for 100 ms, with no condition that ends it, so whatever the drop still
        // sends arrives before the check.
        gui_test::pumpUntil([] { return false; }, 100ms);
        EXPECT_TRUE(area.text() == (c.fits ? "kept " + gui_test::areaForm(text) : "kept "))
            << area.text().size();
    }
}

// The clipboard starts as "before", so seeing "one\ntwo" proves the keys acted; only ctrl+x also
// empties the area.
TEST_F(TextArea, UserCopyKeysServeTheSelection) {
    struct Road {
        const char* keys;
        bool cuts;
    };
    const Road roads[] = {{"ctrl+c", false}, {"ctrl+Insert", false}, {"ctrl+x", true}};
    auto window = gui_test::findWindow("Layer test");
    ASSERT_TRUE(window.has_value());
    area.setFocus();
    for (const Road& road : roads) {
        SCOPED_TRACE(road.keys);
        gui_test::setClipboardText("before");
        area.removeAll();
        area.insert("one\r\ntwo");
        selectAll(area);
        ASSERT_TRUE(gui_test::runCommand("xdotool key --window " + std::to_string(window->id) +
                                         " " + road.keys));
        EXPECT_TRUE(gui_test::pumpUntil([] { return gui_test::clipboardText() == "one\ntwo"; }));
        EXPECT_EQ(area.text(), road.cuts ? "" : "one\r\ntwo");
    }
}

// Each refused paste must leave "kept " unchanged and name the reason; huge-incr still delivers
// the whole text. Afterwards a plain xclip text must come through whole.
TEST_F(TextArea, MisbehavingOwnersNeitherHangNorMisleadThePaste) {
    struct Case {
        const char* misbehaviour;  // of selection_peer
        std::vector<std::string> options;
        const char* refusal;  // part of the message, or null when the text comes
    };
    const Case cases[] = {
        // First, so that its late pieces come while the next owners are asked.
        {"late", {"--piece", "4000"}, "did not answer"},
        {"stall", {"--piece", "4000"}, "did not answer"},
        {"exit", {"--piece", "4000"}, "did not answer"},
        {"flicker", {"--piece", "4000"}, "did not answer"},
        {"huge-incr", {"--piece", "4000"}, nullptr},
        {"atom", {}, "holds no text"},
        {"format16", {}, "holds no text"},
        {"none-now", {}, "holds no text"},
        {"targets-bytes", {}, "holds no text"},
        {"targets-huge", {}, "holds no text"},
    };
    const std::string text = gui_test::sampleText(12000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.misbehaviour);
        std::vector<std::string> options = c.options;
        options.insert(options.end(), {"--misbehave", c.misbehaviour});
        auto owner = gui_test::startClipboardOwner(text, options);
        area.removeAll();
        area.insert("kept ");
        if (!c.refusal) {
            area.paste();
            EXPECT_TRUE(area.text() == "kept " + gui_test::areaForm(text));
            continue;
        }
        try {
            area.paste();
            ADD_FAILURE() << "pasted: " << area.text().substr(0, 40);
        } catch (const IAccessError& refused) {
            EXPECT_NE(std::string(refused.what()).find(c.refusal), std::string::npos)
                << refused.what();
        }
        EXPECT_EQ(area.text(), "kept ");
        // Whatever the owner still sends later never reaches the area, and the next
        // owner's text comes whole.
        gui_test::pumpUntil([] { return false; }, 100ms);
        gui_test::setClipboardText("next");
        area.paste();
        EXPECT_EQ(area.text(), "kept next");
    }
}

// Only the stalled requestor is kept. The other two returned objects are destroyed at the end of
// their statements, which ends those programs right after their first line. The clipboard must
// still serve the whole text while they act and after the stalled one ends.
TEST_F(TextArea, HostileRequestorsLeaveTheClipboardServed) {
    // Large enough to go in pieces.
    const std::string text = gui_test::sampleText(300000);
    area.insert(gui_test::areaForm(text));
    selectAll(area);
    area.copy(0);
    {
        auto stalled = gui_test::startSelectionPeer({"requestor", "stall"});
        gui_test::startSelectionPeer({"requestor", "vanish"});
        gui_test::startSelectionPeer({"forge"});
        EXPECT_TRUE(gui_test::clipboardText() == text);
    }
    // Once the stalled requestor has gone too.
    EXPECT_TRUE(gui_test::clipboardText() == text);
    EXPECT_TRUE(clipboardHasTextFormat());
}

// The owner never hands the text over. The close request arriving during the wait makes paste
// return without taking anything, and the loop that runs afterwards ends by itself with the frame
// closed.
TEST_F(TextArea, CloseRequestEndsTheWaitForASilentOwnerAndGoesAhead) {
    auto owner = gui_test::startClipboardOwner("never handed over", {"--silent"});
    area.insert("kept");
    // The window manager's close request reaches the frame while the layer waits.
    auto closer = gui_test::closeWindowLater("Layer test", 300ms);
    EXPECT_FALSE(clipboardHasTextFormat());
    area.paste();  // the close request is still pending: nothing is taken
    EXPECT_EQ(area.text(), "kept");
    EXPECT_TRUE(gui_test::runLoopToItsEnd());
    EXPECT_FALSE(frame->isValid());
}

// Three refusals: copying with nothing selected, 3 + 10 = 13 bytes against a limit of 12, and a
// clipboard holding only an image.
TEST_F(TextArea, ClipboardFailuresLeaveEverythingAsItWas) {
    EXPECT_THROW(area.copy(0), IAccessError);  // nothing selected

    gui_test::setClipboardText("0123456789");
    area.setLimit(12);
    area.insert("abc");
    EXPECT_THROW(area.paste(), IAccessError);  // past the limit
    EXPECT_EQ(area.text(), "abc");

    gui_test::setClipboardImageOnly();
    EXPECT_FALSE(clipboardHasTextFormat());
    EXPECT_THROW(area.paste(), IAccessError);
    EXPECT_EQ(area.text(), "abc");
}

// The name starts as the program file's name, and setName sets WM_CLASS for frames made
// afterwards. The old name is restored, because the message box test looks for a window titled
// "platform_test".
TEST(Application, NameIsTheWindowClass) {
    EXPECT_EQ(ICurrentApplication::current().name(), "platform_test");  // the program file's
    ICurrentApplication::current().setName("LayerTest");
    auto frame = makeFrame();
    frame->show();
    auto window = gui_test::findWindow("Layer test");
    ASSERT_TRUE(window.has_value());
    EXPECT_EQ(gui_test::runCommand("xprop -id " + std::to_string(window->id) + " WM_CLASS"),
              "WM_CLASS(STRING) = \"LayerTest\", \"LayerTest\"\n");
    ICurrentApplication::current().setName("platform_test");
}

// show returns without waiting for the box to be dismissed, so the test can list the open box and
// find its window titled with the application's name.
TEST(MessageBox, StaysOpenUntilDismissedWithoutBlockingTitledWithTheApplication) {
    auto frame = makeFrame();
    frame->show();
    IMessageBox(frame.get()).show("Something went wrong.");
    EXPECT_EQ(IMessageBox::openTexts(), std::vector<std::string>{"Something went wrong."});
    EXPECT_TRUE(gui_test::findWindow("platform_test").has_value());
}

}  // namespace
