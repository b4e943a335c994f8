#pragma once

#include "iresource.h"

// The main window's dialog and its controls' ids.
inline constexpr unsigned long clipboardDialogId = 256;

enum ControlId : unsigned long {
    originalTextId = 1000,
    modifiedTextId = 1001,
    originalTextLabelId = 1002,
    modifiedTextLabelId = 1003,
    putModifiedButtonId = 1004,
    getClipboardLabelId = 1005,
    encryptButtonId = 1006,
    decryptButtonId = 1007,
    step2OrLabelId = 1008,
    getClipboardButtonId = 1009,
    intoUpperWindowLabelId = 1010,
    putOriginalButtonId = 1011,
    step3OrLabelId = 1012,
    step1GroupId = 1013,
    step2GroupId = 1014,
    step3GroupId = 1015,
    creditLineId = 1016,
};

// Dialog 256 as the program's resource module holds it.
extern const IDialogTemplate clipboardDialog;
