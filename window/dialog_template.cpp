/*
 * Holds the main window's dialog as data: a style set for each kind of control, the seventeen
 * controls with position, size, text and font, and the frame with its flags. ClipboardWindow loads
 * the dialog by clipboardDialogId. The template is handed to IResourceRegistration during static
 * initialisation.
 */
#include "dialog_template.h"

namespace {

// The font of the two text areas, their labels and the frame; an item with nullptr names no font
// of its own.
constexpr const char* systemVio = "12.System VIO";

// Text areas wrap words, carry a border and both scroll bars, and take part in tab order.
constexpr unsigned long edit =
    WS_VISIBLE | WS_SYNCPAINT | WS_TABSTOP | MLS_WORDWRAP | MLS_BORDER | MLS_VSCROLL | MLS_HSCROLL;
// Left-aligned labels; no label carries WS_TABSTOP, so tabbing passes over them.
constexpr unsigned long label =
    WS_VISIBLE | WS_PARENTCLIP | WS_SYNCPAINT | SS_TEXT | DT_LEFT | DT_VCENTER;
constexpr unsigned long button =
    WS_VISIBLE | WS_PARENTCLIP | WS_SYNCPAINT | WS_TABSTOP | BS_PUSHBUTTON;
// Used only by the two "or" labels between the step buttons.
constexpr unsigned long centredLabel =
    WS_VISIBLE | WS_PARENTCLIP | WS_SYNCPAINT | SS_TEXT | DT_CENTER | DT_VCENTER;
// Group boxes are static windows drawn as frames around each step's buttons.
constexpr unsigned long groupBox = WS_VISIBLE | WS_PARENTCLIP | WS_SYNCPAINT | SS_GROUPBOX;

// Short names that keep each row of the control table on one line.
constexpr IWindowClass mle = IWindowClass::WC_MLE;
constexpr IWindowClass stat = IWindowClass::WC_STATIC;
constexpr IWindowClass btn = IWindowClass::WC_BUTTON;

// In template order: z-order and tab order.
constexpr IDialogItem controls[] = {
    {mle, originalTextId, edit, "", 1, 87, 190, 60, systemVio},
    {mle, modifiedTextId, edit, "", 1, 16, 190, 60, systemVio},
    {stat, originalTextLabelId, label, "Original Text Window (imported from clipboard)", 1, 148,
     191, 10, systemVio},
    {stat, modifiedTextLabelId, label, "Modified Text Window (crypted/decrypted)", 1, 77, 173, 10,
     systemVio},
    {btn, putModifiedButtonId, button, "Put modified to clipboard", 206, 42, 112, 12, nullptr},
    {btn, encryptButtonId, button, "Encrypt original", 206, 90, 88, 12, nullptr},
    {btn, decryptButtonId, button, "Decrypt original", 207, 66, 88, 12, nullptr},
    {btn, getClipboardButtonId, button, "Get clipboard text", 205, 114, 88, 12, nullptr},
    {stat, step2OrLabelId, centredLabel, "or", 240, 79, 20, 9, nullptr},
    {stat, getClipboardLabelId, label, "Get clipboard text", 205, 139, 75, 12, nullptr},
    {stat, intoUpperWindowLabelId, label, "into the upper window", 205, 127, 89, 11, nullptr},
    {btn, putOriginalButtonId, button, "Put original to clipboard", 206, 19, 112, 12, nullptr},
    {stat, step3OrLabelId, centredLabel, "or", 249, 32, 20, 10, nullptr},
    {stat, step1GroupId, groupBox, "1st Step", 199, 111, 128, 47, nullptr},
    {stat, step2GroupId, groupBox, "2nd Step", 199, 63, 128, 47, nullptr},
    {stat, step3GroupId, groupBox, "3rd Step", 198, 17, 129, 46, nullptr},
    {stat, creditLineId, label, "MORVEL keystream cipher: clipboard text encryption", 1, 0, 339, 16,
     nullptr},
};

}  // namespace

// The frame carries no WS_VISIBLE: it starts hidden and the window shows it.
const IDialogTemplate clipboardDialog = {
    clipboardDialogId,
    437,
    {IWindowClass::WC_FRAME, clipboardDialogId, 0, "PMMorvel - Clipboard Encryption", 0, 0, 341,
     159, systemVio},
    FCF_TITLEBAR | FCF_SYSMENU | FCF_MINBUTTON | FCF_MAXBUTTON | FCF_BORDER | FCF_TASKLIST |
        FCF_NOBYTEALIGN,
    controls,
};

namespace {
// A namespace-scope object, so the template is registered before main runs.
const IResourceRegistration registration(clipboardDialog);
}  // namespace
