// The main window and its five commands, on a real X server with the real
// clipboard; buttons are pressed with xdotool as a user would.

#include "clipboard_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "dialog_template.h"
#include "gui_support.h"
#include "iapplication.h"
#include "program_state.h"
#include "text_envelope.h"

namespace {

using namespace std::string_literals;
using namespace std::chrono_literals;

// The main window's title; the button test looks the window up by it, while message boxes are
// found by the application's name instead.
const std::string title = "PMMorvel - Clipboard Encryption";

// Counts what reaches the window's command callback and what it answered.
class CountingWindow : public ClipboardWindow {
  public:
    CountingWindow() : ClipboardWindow(nullptr) {}
    // Keyed by command id; operator[] starts an unseen id at zero calls and a false answer, which
    // press relies on when it reads them.
    std::map<unsigned long, int> calls, systemCalls;
    std::map<unsigned long, bool> answers, systemAnswers;

  protected:
    // The count rises before the real handler runs and the answer is stored after it, so once
    // press sees the count grow, the loop has delivered the command, and the stored answer is the
    // one the handler gave.
    bool command(ICommandEvent& event) override {
        ++calls[event.commandId()];
        bool handled = ClipboardWindow::command(event);
        answers[event.commandId()] = handled;
        return handled;
    }
    bool systemCommand(ICommandEvent& event) override {
        ++systemCalls[event.commandId()];
        bool handled = ClipboardWindow::systemCommand(event);
        systemAnswers[event.commandId()] = handled;
        return handled;
    }
};

// The expected envelope, made with the same shared cipher and key material as the window. It can
// be computed after the window has encrypted only because each encryption starts the keystream
// over, which the round-trip test checks.
std::string envelopeOf(const std::string& text) {
    return morvel::encodeEnvelope(programCipher(), programKeyMaterial(), text);
}

class WindowTest : public ::testing::Test {
  protected:
    // Members are set up in declaration order, so the window exists before the two references
    // below bind to its upper and lower text areas.
    std::unique_ptr<CountingWindow> window = std::make_unique<CountingWindow>();
    IMultiLineEdit& original = *window->originalText;
    IMultiLineEdit& modified = *window->modifiedText;

    // A box left open, or a window that failed to show, stops the test here rather than being
    // blamed on its first press.
    void SetUp() override {
        ASSERT_TRUE(window->isVisible());
        ASSERT_TRUE(IMessageBox::openTexts().empty());
    }

    // Keeps the next test's check for open boxes from failing on this test's leftovers.
    void TearDown() override { dismissMessageBoxes(); }

    // Presses OK in every open message box, as a user would. The boxes carry
    // the application's name as their title.
    static void dismissMessageBoxes() {
        // The pattern is anchored at both ends, so only windows titled exactly with the
        // application's name match, and the main window's longer title does not.
        const std::string boxTitle = ICurrentApplication::current().name();
        // At most five rounds. Each one searches, clicks every box found and pumps for up to two
        // seconds; the last expectation reports any box still open.
        for (int attempt = 0; attempt < 5 && !IMessageBox::openTexts().empty(); ++attempt) {
            auto windows =
                gui_test::runCommand("xdotool search --onlyvisible --name '^" + boxTitle + "$'");
            // No visible box yet, or the search failed: try again in the next round.
            if (!windows) continue;
            std::istringstream ids(*windows);
            for (std::string id; ids >> id;) {
                auto geometry = gui_test::runCommand("xdotool getwindowgeometry --shell " + id);
                int width = 0, height = 0;
                // A window whose geometry cannot be read is skipped rather than clicked at a
                // guessed place.
                if (!geometry ||
                    std::sscanf(geometry->c_str(), "WINDOW=%*d X=%*d Y=%*d WIDTH=%d HEIGHT=%d",
                                &width, &height) != 2)
                    continue;
                // The OK button sits centred at the bottom of the box.
                gui_test::runCommand("xdotool mousemove --window " + id + " " +
                                     std::to_string(width / 2) + " " + std::to_string(height - 26) +
                                     " click 1");
            }
            gui_test::pumpUntil([] { return IMessageBox::openTexts().empty(); }, 2s);
        }
        EXPECT_TRUE(IMessageBox::openTexts().empty());
    }

    // Runs the command as its button would, through the message loop; the
    // window's answer.
    bool press(unsigned long id, unsigned long message = WM_COMMAND) {
        // Posted as if from a push button, so the command goes through the message loop and the
        // counting overrides, not straight to the handler.
        window->postEvent(message, id, CMDSRC_PUSHBUTTON);
        auto& calls = message == WM_COMMAND ? window->calls : window->systemCalls;
        // Only delivery raises the count, so the wait below ends when this posted command, not an
        // earlier one, has been handled.
        int before = calls[id];
        EXPECT_TRUE(gui_test::runLoopUntil([&] { return calls[id] > before; }));
        // If the loop timed out, the lookup yields false for an id never answered.
        return (message == WM_COMMAND ? window->answers : window->systemAnswers)[id];
    }

    // Replaces the whole upper text rather than adding to it.
    void setOriginal(const std::string& text) {
        original.removeAll();
        original.insert(text);
    }
};

TEST_F(WindowTest, EachButtonReachesTheCommandOnce) {
    // Where the template puts each button, in dialog units (x, y, cx, cy).
    struct Button {
        unsigned long id;
        int x, y, cx, cy;
    };
    // Dialog-unit placements in a template 341 units wide and 159 high.
    const Button buttons[] = {
        {getClipboardButtonId, 205, 114, 88, 12}, {encryptButtonId, 206, 90, 88, 12},
        {decryptButtonId, 207, 66, 88, 12},       {putModifiedButtonId, 206, 42, 112, 12},
        {putOriginalButtonId, 206, 19, 112, 12},
    };
    // --sync makes xdotool wait until the window is visible before it reads the geometry.
    auto geometry = gui_test::runCommand("xdotool search --sync --onlyvisible --name '" + title +
                                         "' getwindowgeometry --shell");
    ASSERT_TRUE(geometry.has_value());
    int width = 0, height = 0;
    long windowId = 0;
    std::sscanf(geometry->c_str(), "WINDOW=%ld X=%*d Y=%*d WIDTH=%d HEIGHT=%d", &windowId, &width,
                &height);
    ASSERT_GT(width, 0);
    for (const Button& button : buttons) {
        SCOPED_TRACE(button.id);
        // Cleared for each button, so the check below sees only this click's commands.
        window->calls.clear();
        // The button's centre scaled to pixels. The dialog's y runs up from the bottom edge, so it
        // is flipped: for the encrypt button in a 682 by 318 window, x = 500·682/682 = 250 and y =
        // (318−180−12)·318/318 = 126.
        int x = (2 * button.x + button.cx) * width / (2 * 341);
        int y = (2 * 159 - 2 * button.y - button.cy) * height / (2 * 159);
        ASSERT_TRUE(gui_test::runCommand("xdotool mousemove --window " + std::to_string(windowId) +
                                         " " + std::to_string(x) + " " + std::to_string(y) +
                                         " click 1"));
        EXPECT_TRUE(gui_test::runLoopUntil([&] { return !window->calls.empty(); }));
        // Exactly one call and no other id, so a click reaching the command twice, or reaching a
        // neighbour, fails.
        EXPECT_EQ(window->calls, (std::map<unsigned long, int>{{button.id, 1}}));
    }
}

TEST_F(WindowTest, CommandHandlerAttachedAgainStillRunsEachCommandOnce) {
    // A second attachment of the window as its own command handler must not double the calls.
    window->ICommandHandler::handleEventsFor(window.get());
    EXPECT_TRUE(press(encryptButtonId));
    EXPECT_EQ(window->calls[encryptButtonId], 1);
}

TEST_F(WindowTest, OtherCommandsAreNotHandledAndChangeNothing) {
    gui_test::setClipboardText("kept");
    setOriginal("upper");
    // The keystream position must not move, which shows that no unhandled command ran the cipher.
    std::uint32_t position = programCipher().position();
    for (unsigned long id :
         {0ul, 1000ul, 1001ul, 1005ul, 1008ul, 1010ul, 1012ul, 1016ul, 0xFFFFul}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(press(id));
    }
    EXPECT_EQ(original.text(), "upper");
    EXPECT_EQ(modified.text(), "");
    EXPECT_EQ(programCipher().position(), position);
    EXPECT_EQ(gui_test::clipboardText(), "kept");
}

TEST_F(WindowTest, SystemCommandsOtherThanCloseLeaveTheWindow) {
    for (unsigned long command : {0x8001ul, 0x8002ul, 0x8003ul, 0x8005ul, 0x8008ul}) {
        EXPECT_FALSE(press(command, WM_SYSCOMMAND));
        EXPECT_TRUE(window->isValid()) << command;
    }
    // Only the close command ends the loop and invalidates the window.
    window->postEvent(WM_SYSCOMMAND, SC_CLOSE);
    EXPECT_TRUE(gui_test::runLoopToItsEnd());
    EXPECT_FALSE(window->isValid());
}

TEST_F(WindowTest, ClosingEndsTheLoopWhileTheObjectStays) {
    // Ends the loop while the unique_ptr still holds the C++ object; the native window and its
    // text areas become invalid, but the handler list remains readable.
    ICurrentApplication::current().postQuit(window.get());
    EXPECT_TRUE(gui_test::runLoopToItsEnd());
    EXPECT_FALSE(window->isValid());
    EXPECT_FALSE(ICurrentApplication::current().isRunning());
    EXPECT_FALSE(original.isValid());
    EXPECT_EQ(window->handlers().front(), static_cast<IHandler*>(window.get()));
}

TEST_F(WindowTest, EncryptThenDecryptThroughTheClipboardGivesTheTextBack) {
    // The clipboard text has LF line ends and the area's text has CR LF; Get adds the CRs and Put
    // drops them again.
    const std::string text = "Dear Ann,\r\nmeet me at noon.\r\n\r\n  B.";
    gui_test::setClipboardText("Dear Ann,\nmeet me at noon.\n\n  B.");
    EXPECT_TRUE(press(getClipboardButtonId));
    EXPECT_EQ(original.text(), text);
    EXPECT_TRUE(press(encryptButtonId));
    EXPECT_EQ(modified.text(), envelopeOf(text));
    // After encrypting, the upper text is left selected.
    EXPECT_TRUE(original.hasSelectedText());
    EXPECT_TRUE(press(encryptButtonId));  // the keystream starts over
    EXPECT_EQ(modified.text(), envelopeOf(text));
    EXPECT_TRUE(press(putModifiedButtonId));
    EXPECT_EQ(gui_test::clipboardText(), envelopeOf(text));
    EXPECT_TRUE(press(getClipboardButtonId));
    EXPECT_TRUE(press(decryptButtonId));
    EXPECT_EQ(modified.text(), text);
    EXPECT_TRUE(press(putModifiedButtonId));
    EXPECT_EQ(gui_test::clipboardText(), "Dear Ann,\nmeet me at noon.\n\n  B.");
    // The upper area still holds the envelope taken from the clipboard before decrypting.
    EXPECT_TRUE(press(putOriginalButtonId));
    EXPECT_EQ(gui_test::clipboardText(), envelopeOf(text));
}

TEST_F(WindowTest, GetWithoutClipboardTextLeavesTheUpperAreaEmpty) {
    setOriginal("old text");
    // The clipboard then holds no text form, only an image.
    gui_test::setClipboardImageOnly();
    EXPECT_TRUE(press(getClipboardButtonId));
    EXPECT_EQ(original.text(), "");
    EXPECT_TRUE(IMessageBox::openTexts().empty());
}

TEST_F(WindowTest, SilentOwnerEndsGetWithAMessage) {
    // The owner holds the clipboard but never answers, so Get gives up after 5 seconds.
    auto owner = gui_test::startClipboardOwner("never handed over", {"--silent"});
    setOriginal("old text");
    EXPECT_TRUE(press(getClipboardButtonId));
    EXPECT_EQ(original.text(), "");
    EXPECT_EQ(IMessageBox::openTexts(),
              std::vector<std::string>{"the clipboard's owner did not answer within 5 seconds"});
}

TEST_F(WindowTest, TextThatComesTooLateNeverAppearsAndTheNextOwnerIsHeard) {
    // Taken before the owner starts, so the 8-second mark below falls after the owner's 7-second
    // delay.
    auto started = std::chrono::steady_clock::now();
    auto owner = gui_test::startClipboardOwner("late text", {"--delay-ms", "7000"});
    EXPECT_TRUE(press(getClipboardButtonId));
    EXPECT_EQ(IMessageBox::openTexts(),
              std::vector<std::string>{"the clipboard's owner did not answer within 5 seconds"});
    // The owner hands its text over at 7 seconds, to a request given up.
    gui_test::pumpUntil([&] { return std::chrono::steady_clock::now() > started + 8s; }, 10s);
    EXPECT_EQ(original.text(), "");
    // The late answer neither fills the area nor opens a second box.
    EXPECT_EQ(IMessageBox::openTexts().size(), 1u);
    // The box must be closed before the next Get, so that the empty-box check below is meaningful.
    dismissMessageBoxes();
    gui_test::setClipboardText("fresh text");
    EXPECT_TRUE(press(getClipboardButtonId));
    EXPECT_EQ(original.text(), "fresh text");
    EXPECT_TRUE(IMessageBox::openTexts().empty());
}

TEST_F(WindowTest, GetPressedAgainWhileATransferRunsTakesTheTextEachTimeWhole) {
    // Sent in 4000-byte pieces with pauses of 500 ms, so the transfer is still running when the
    // next Get arrives.
    std::string text = gui_test::sampleText(300000);
    auto owner = gui_test::startClipboardOwner(text, {"--piece", "4000", "--delay-ms", "500"});
    int before = window->calls[getClipboardButtonId];
    for (int i = 0; i < 3; ++i)
        window->postEvent(WM_COMMAND, getClipboardButtonId, CMDSRC_PUSHBUTTON);
    EXPECT_TRUE(gui_test::runLoopUntil(
        [&] { return window->calls[getClipboardButtonId] == before + 3; }, 20s));
    // Compared with == rather than EXPECT_EQ, so a failure does not print two texts of 300000
    // bytes.
    EXPECT_TRUE(original.text() == gui_test::areaForm(text));
    EXPECT_TRUE(IMessageBox::openTexts().empty());
}

TEST_F(WindowTest, PutFromAnEmptyAreaLeavesTheClipboard) {
    // Both areas start empty in a fresh window.
    for (unsigned long id : {putModifiedButtonId, putOriginalButtonId}) {
        gui_test::setClipboardText("held before");
        EXPECT_TRUE(press(id));
        EXPECT_EQ(gui_test::clipboardText(), "held before");
    }
    EXPECT_TRUE(IMessageBox::openTexts().empty());
}

TEST_F(WindowTest, DecryptReadsTheUpperTextWithItsLineEnds) {
    const std::string text = "two\r\nlines";
    const std::string envelope = envelopeOf(text);
    struct Case {
        std::string before, after, lower;
    };
    const Case cases[] = {
        {"", "", text},
        {"", "\n", text},  // the line end after the marker is cut off
        {" ", "", ""},     // nothing may stand before the marker
        {"\n", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before + envelope + c.after);
        setOriginal(c.before + envelope + c.after);
        EXPECT_TRUE(press(decryptButtonId));
        EXPECT_EQ(modified.text(), c.lower);
        // The upper text is selected even when decrypting yields nothing.
        EXPECT_TRUE(original.hasSelectedText());
    }
}

TEST_F(WindowTest, DecryptShowsTheTextUpToAZeroByte) {
    // The s suffix keeps the zero byte and the bytes after it in the string being encrypted.
    setOriginal(envelopeOf("ab\0cd"s));
    EXPECT_TRUE(press(decryptButtonId));
    EXPECT_EQ(modified.text(), "ab");
}

TEST_F(WindowTest, EnvelopePastTheTextLimitLeavesTheLowerAreaEmptyAndSaysWhatFits) {
    // Texts within the limit whose envelopes (16 bytes and 4 for every 3) are not.
    struct Case {
        std::size_t length;
        const char* message;  // none: the envelope fits, exactly
    };
    const Case cases[] = {
        {786420, nullptr},
        {786421,
         "the envelope of this text (1048580 bytes) does not fit: a text area holds at most "
         "1048576 bytes, so the longest text that can be encrypted has 786420 bytes (a line end "
         "counts as two)"},
        {900000,
         "the envelope of this text (1200016 bytes) does not fit: a text area holds at most "
         "1048576 bytes, so the longest text that can be encrypted has 786420 bytes (a line end "
         "counts as two)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        // Built in the area's form and then cut or padded to the exact length; the length is
        // checked because a line end counts as two.
        std::string text = gui_test::areaForm(gui_test::sampleText(c.length));
        text.resize(c.length, 'x');
        setOriginal(text);
        ASSERT_EQ(original.textLength(), c.length);
        modified.removeAll();
        // Text already in the lower area, so the empty-area check shows that a refusal clears it.
        modified.insert("earlier result");
        EXPECT_TRUE(press(encryptButtonId));
        if (c.message) {
            EXPECT_EQ(modified.text(), "");
            EXPECT_EQ(IMessageBox::openTexts(), std::vector<std::string>{c.message});
            // The box has a title of its own, not the main window's.
            EXPECT_TRUE(gui_test::findWindow(ICurrentApplication::current().name()).has_value());
            dismissMessageBoxes();
        } else {
            // The envelope that fits fills the area exactly up to its default limit.
            EXPECT_EQ(modified.textLength(), IMultiLineEdit::defaultLimit);
            EXPECT_TRUE(IMessageBox::openTexts().empty());
        }
    }
}

TEST_F(WindowTest, RefusedEnvelopeCountLeavesTheLowerAreaEmptyAndSaysSo) {
    // The count between the markers is one the decoder refuses.
    setOriginal("###4294967295###");
    EXPECT_TRUE(press(decryptButtonId));
    EXPECT_EQ(modified.text(), "");
    EXPECT_EQ(IMessageBox::openTexts().size(), 1u);
    // The window goes on.
    setOriginal("");
    EXPECT_TRUE(press(encryptButtonId));
    // An empty text encrypts to a count of zero with no body.
    EXPECT_EQ(modified.text(), "###0###");
}

TEST_F(WindowTest, DecryptSkipsLineBreaksAndRefusesADamagedEnvelope) {
    const std::string text = "re-wrapped by a mail program";
    const std::string envelope = envelopeOf(text);
    // A line break inserted inside the base64 body is skipped when decoding.
    setOriginal(envelope.substr(0, 20) + "\r\n" + envelope.substr(20));
    EXPECT_TRUE(press(decryptButtonId));
    EXPECT_EQ(modified.text(), text);
    EXPECT_TRUE(IMessageBox::openTexts().empty());

    std::string damaged = envelope;
    // The character at index 18 is reported as column 19; the upper text stays as it was.
    damaged[18] = '*';
    setOriginal(damaged);
    EXPECT_TRUE(press(decryptButtonId));
    EXPECT_EQ(modified.text(), "");
    EXPECT_EQ(original.text(), damaged);
    EXPECT_EQ(IMessageBox::openTexts(),
              std::vector<std::string>{
                  "damaged envelope: '*' at line 1, column 19 is not a base64 character"});
}

// Templates without some of the controls, in a resource library of their own.
class BrokenTemplate : public ::testing::Test {
  protected:
    std::vector<IDialogItem> controls;
    IDialogTemplate dialog = clipboardDialog;
    IResourceLibrary library;

    // Later tests need the program's own templates back.
    void TearDown() override {
        ICurrentApplication::current().setUserResourceLibrary(IResourceLibrary::programModule());
    }

    // Builds the template without the listed control ids, installs it, and tries to make a window.
    // It returns the IInvalidRequest message, or an empty string if the window was made.
    std::string failureWithout(std::vector<unsigned long> missing) {
        controls.clear();
        for (const IDialogItem& item : clipboardDialog.controls)
            if (std::find(missing.begin(), missing.end(), item.id) == missing.end())
                controls.push_back(item);
        dialog.controls = controls;
        library.addDialog(dialog);
        ICurrentApplication::current().setUserResourceLibrary(library);
        try {
            // The window is destroyed at the end of the try block; only its construction is under
            // test.
            ClipboardWindow window(nullptr);
        } catch (const IInvalidRequest& failure) {
            return failure.what();
        }
        return "";
    }
};

TEST_F(BrokenTemplate, FailsAtTheFirstMissingControlInMemberOrder) {
    struct Case {
        std::vector<unsigned long> missing;
        std::string named;
    };
    // The failure names the first missing control in the window's member order, not the lowest id.
    const Case cases[] = {
        {{1000}, "1000"},
        {{1000, 1001, 1015}, "1000"},
        {{1015, 1005}, "1005"},  // 1005 is wrapped before 1015
        {{1016}, ""},            // the credit line has no wrapper
    };
    for (const Case& c : cases) {
        std::string failure = failureWithout(c.missing);
        SCOPED_TRACE(failure);
        if (c.named.empty()) {
            EXPECT_EQ(failure, "");
        } else {
            EXPECT_NE(failure.find("id " + c.named), std::string::npos);
        }
    }
}

TEST_F(BrokenTemplate, MissingDialogFailsAtControl1000) {
    // The fixture's library holds no dialog at all.
    ICurrentApplication::current().setUserResourceLibrary(library);
    try {
        ClipboardWindow window(nullptr);
        FAIL() << "a window without its dialog was made";
    } catch (const IInvalidRequest& failure) {
        EXPECT_NE(std::string(failure.what()).find("id 1000"), std::string::npos) << failure.what();
    }
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Keys the shared cipher once, before any fixture makes a window. Its key material is loaded
    // for the cipher's key length with 0x3C as the default key byte, and it is kept so that
    // envelopeOf uses the same keys as the window.
    morvel::MorvelCipher& cipher = programCipher();
    programKeyMaterial() = morvel::loadKeyMaterial(cipher.keyLength(), 0x3C);
    cipher.setKey(programKeyMaterial());
    return RUN_ALL_TESTS();
}
