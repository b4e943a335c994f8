#pragma once

#include <map>
#include <span>

// Dialog templates as program data, and the resource libraries that hold them.

enum class IWindowClass { WC_FRAME, WC_BUTTON, WC_STATIC, WC_MLE };

// Window styles (any class).
inline constexpr unsigned long WS_VISIBLE = 0x80000000;
inline constexpr unsigned long WS_PARENTCLIP = 0x08000000;
inline constexpr unsigned long WS_SYNCPAINT = 0x02000000;
inline constexpr unsigned long WS_TABSTOP = 0x00020000;
inline constexpr unsigned long WS_GROUP = 0x00010000;
// Multi-line edit styles.
inline constexpr unsigned long MLS_WORDWRAP = 0x0001;
inline constexpr unsigned long MLS_BORDER = 0x0002;
inline constexpr unsigned long MLS_VSCROLL = 0x0004;
inline constexpr unsigned long MLS_HSCROLL = 0x0008;
// Static styles: the kind in the low bits, text alignment above.
inline constexpr unsigned long SS_TEXT = 0x0001;
inline constexpr unsigned long SS_GROUPBOX = 0x0005;
inline constexpr unsigned long SS_KIND_MASK = 0x000F;
inline constexpr unsigned long DT_LEFT = 0x0000;
inline constexpr unsigned long DT_CENTER = 0x0100;
inline constexpr unsigned long DT_VCENTER = 0x0400;
// Button styles.
inline constexpr unsigned long BS_PUSHBUTTON = 0x0000;

// Frame-creation flags.
inline constexpr unsigned long FCF_TITLEBAR = 0x0001;
inline constexpr unsigned long FCF_SYSMENU = 0x0002;
inline constexpr unsigned long FCF_MINBUTTON = 0x0010;
inline constexpr unsigned long FCF_MAXBUTTON = 0x0020;
inline constexpr unsigned long FCF_BORDER = 0x0200;
inline constexpr unsigned long FCF_TASKLIST = 0x0800;
inline constexpr unsigned long FCF_NOBYTEALIGN = 0x1000;

// One item of a dialog template. Positions and sizes are dialog units with
// the origin at the lower-left corner of the parent, y growing upward; a
// dialog unit is a quarter of the font's average character width across and
// an eighth of its character height up.
struct IDialogItem {
    IWindowClass windowClass;
    unsigned long id;
    unsigned long style;
    const char* text;
    int x, y, cx, cy;
    const char* font;  // "<points>.<face>", or nullptr to take the parent's
};

// A dialog: the frame, then its controls in z-order (also the tab order).
struct IDialogTemplate {
    unsigned long id;
    unsigned codePage;
    IDialogItem frame;
    unsigned long frameFlags;
    std::span<const IDialogItem> controls;
};

// A module's resources, found by id.
class IResourceLibrary {
  public:
    // The running program's own module: the resources linked into it.
    static IResourceLibrary& programModule();

    void addDialog(const IDialogTemplate& dialog) { dialogs_[dialog.id] = &dialog; }
    // The dialog with this id, or nullptr.
    const IDialogTemplate* dialog(unsigned long id) const;

  private:
    std::map<unsigned long, const IDialogTemplate*> dialogs_;
};

// Puts a dialog into the program's own module during static initialisation.
class IResourceRegistration {
  public:
    explicit IResourceRegistration(const IDialogTemplate& dialog) {
        IResourceLibrary::programModule().addDialog(dialog);
    }
};

// A resource: an id within a library.
class IResourceId {
  public:
    IResourceId(unsigned long id, const IResourceLibrary& library) : id_(id), library_(&library) {}
    unsigned long id() const { return id_; }
    const IResourceLibrary& resourceLibrary() const { return *library_; }

  private:
    unsigned long id_;
    const IResourceLibrary* library_;
};
