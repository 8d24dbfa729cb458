// Shared by the class library's sources.
#pragma once

#include <QFont>
#include <QImage>
#include <QList>

#include <memory>
#include <vector>

#include "platform/classlib/classlib.h"
#include "platform/classlib/resources.h"

class QWidget;
class QRect;
class QString;

class QPainter;
class QAccessibleInterface;
class QTreeView;

namespace platform::classlib {

// GDI objects behind HGDIOBJ handles.
struct GdiObject {
    virtual ~GdiObject() = default;
};

struct GdiBitmap : GdiObject {
    explicit GdiBitmap(QImage i) : image(std::move(i)) {}
    QImage image;
};

struct GdiFont : GdiObject {
    LOGFONTW logFont;
    QFont font;
};

GdiFont* FontOf(HGDIOBJ handle);
// The font of the dialog template ("MS Shell Dlg" 8 pt), shared and never
// deleted.
HFONT DialogTemplateFont();

// A device context: a painter on a window's surface while it paints, or a
// memory context holding a selected bitmap.
struct DeviceContext {
    QPainter* painter = nullptr;
    GdiBitmap* selected = nullptr;
    GdiFont* font = nullptr;
    COLORREF background = 0xFFFFFF;
    int backgroundMode = OPAQUE;
    std::unique_ptr<CDC> wrapper;  // the object FromHandle gives out
};

GdiBitmap* BitmapOf(HGDIOBJ handle);

}  // namespace platform::classlib

struct CImageList::Impl {
    int cx = 0;
    int cy = 0;
    bool masked = false;
    std::vector<QImage> images;  // ARGB, masked pixels transparent
};

namespace platform::classlib {

// The context a window paints through while it handles WM_PAINT, else null.
DeviceContext* PaintingContextOf(HWND hwnd);
DeviceContext* ContextOf(HDC hdc);

QFont DialogFont();
QWidget* ScreenWidget();

// number * numerator / denominator, rounded to the nearest, halves away
// from zero.
int MulDiv(int number, int numerator, int denominator);

// The device screen's size in pixels and its resolution (devicescreen.cpp).
struct Screen {
    int width = 240;
    int height = 320;
    int dpi = 96;
};
// Chosen once, when first asked: from PARLEX_SCREEN, else by the desktop's
// scale as MakeUnscaledApplication found it.
const Screen& TheScreen();
// The desktop's scale, asked of the display server before Qt starts.
struct DesktopScales {
    double primary = 1;  // the screen the device screen opens on
    // For Qt's screens in their order, the factors that bring a scale Qt's
    // platform applies whatever it is told (a Wayland output's) back to
    // one; empty where there is none to undo.
    std::vector<double> undoingFactors;
};
DesktopScales AskDesktopScales();
// Makes the QApplication so that Qt scales nothing on any screen and its
// styles measure by the device screen's resolution.
void MakeUnscaledApplication(int& argc, char** argv);
// Whether a display server answers where DISPLAY or WAYLAND_DISPLAY points
// (a remote X display is taken on trust), or Qt was told a platform that
// needs none.
bool DesktopSessionReachable();
// Makes the QApplication on Qt's offscreen platform, for a program that
// can do its work without a display: nothing it shows is seen.
void MakeApplicationWithoutDisplay(int& argc, char** argv);
// The hinting every font of the device asks for: the desktop's own, unless
// undoing its scale took it away.
QFont::HintingPreference DeviceHinting();

// The window classes the class library's windows are made of, registered
// once: "#32770" (dialogs), "BUTTON", "STATIC".
void RegisterWindowClasses();

// The object a window belongs to, if any.
CWnd* ObjectOf(HWND hwnd);
void Bind(HWND hwnd, CWnd* object);
void Unbind(HWND hwnd);

// The object of a window, made for it (and deleted with it) when it has none.
CWnd* TemporaryObject(HWND hwnd, std::unique_ptr<CWnd> (*make)() = nullptr);

template <typename T>
T* TemporaryObjectOf(HWND hwnd)
{
    return dynamic_cast<T*>(TemporaryObject(hwnd, [] { return std::unique_ptr<CWnd>(new T); }));
}

// The font a window uses (WM_SETFONT), the dialog template's by default.
HFONT FontOfWindow(HWND hwnd);

DWORD StyleOf(HWND hwnd);
void SetStyleOf(HWND hwnd, DWORD style);

// A dialog's controls by id, and each control's id.
HWND ControlOf(HWND dialog, int id);
int IdOf(HWND control);
HWND ParentOf(HWND hwnd);

// The window a widget shows, if any.
HWND WindowOfWidget(const QWidget* widget);

// The widget of a window.
QWidget* WidgetOf(HWND hwnd);
// The part of it that is the window's client area: a scrolling view's
// viewport (inside its border and scroll bars), else the widget itself.
QWidget* ClientWidgetOf(HWND hwnd);

// Each window class has its own procedure for the messages no object took
// (a list view answers LVM_*, a button BM_*, ...); CallClassProc runs the
// procedure of a window's class. What every class does with the rest (the
// font, then DefWindowProc) is CommonControlProc.
LRESULT CallClassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CommonControlProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Accessibility: a widget the class library draws itself gets a role
// (QAccessible::Role; NoRole leaves it out of the tree, as a picture is),
// so screen readers know it; the factory making its interface is installed
// once, with the application.
void SetAccessibleRoleOf(QWidget* widget, int role);
int AccessibleRoleOf(const QWidget* widget);  // -1 where none was given
// Whether screen readers leave the widget out (LeaveOutOfAccessibility).
void SetLeftOutOfAccessibility(QWidget* widget, bool leftOut);
void InstallAccessibility();
QAccessibleInterface* MakeTrackBarAccessible(QWidget* widget);
QAccessibleInterface* MakeItemViewAccessible(QTreeView* view);
// The desktop key that presses a soft key, as handheld emulators map them:
// "F1" for the left (first) one, "F2" for the right (last), else none.
QString SoftKeyShortcut(int index, int count);
// Widgets as a reader takes them in: lines from the top, each from the left.
QList<QWidget*> InReadingOrder(QList<QWidget*> widgets);
// Tab and Shift+Tab go through a dialog's controls in reading order.
void TabInReadingOrder(QWidget* dialog);
// The dialog's controls that Tab reaches, in that order.
QList<QWidget*> TabStopsInReadingOrder(QWidget* dialog);
// A box with no text of its own (an edit, a list, a drop-down) is named by
// the label just before it in the template, as "Date:" names its picker.
void NameControlsByTheirLabels(HWND dialog);

// Creates a control of the class library's kinds inside another window
// (a list's label editor, say), shown on host at the given pixels.
HWND CreateChildControl(HWND parent, const DialogItem& item, QWidget* host, const QRect& pixels);

// The widgets of each family of controls and their classes' procedures.
QWidget* MakeButton(HWND hwnd, const DialogItem& item, QWidget* parent);
QWidget* MakeStatic(HWND hwnd, const DialogItem& item, QWidget* parent);
QWidget* MakeTrackBar(HWND hwnd, QWidget* parent);
QWidget* MakeEdit(HWND hwnd, const DialogItem& item, QWidget* parent);
QWidget* MakeComboBox(HWND hwnd, QWidget* parent);
QWidget* MakeDateTimePicker(const DialogItem& item, QWidget* parent);
LRESULT ButtonProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT StaticProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT TrackBarProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT EditProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT ComboBoxProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT DateTimePickProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Asks a window to paint itself (WM_PAINT) onto a painter; with eraseFirst
// its background first (WM_ERASEBKGND), so an object may draw either.
void PaintThroughWindow(HWND hwnd, QPainter& painter, bool eraseFirst = false);
// An edit box's text changed by the user: the window's text follows, and
// the parent hears EN_CHANGE.
void TextEdited(HWND hwnd, const QString& text);

// The list and tree views: their widgets and their classes' procedures.
QWidget* MakeListView(HWND hwnd, DWORD style, QWidget* parent);
QWidget* MakeTreeView(HWND hwnd, DWORD style, QWidget* parent);
LRESULT ListViewProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT TreeViewProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Sends a notification (WM_NOTIFY) from a control to its parent.
LRESULT Notify(HWND control, UINT code, NMHDR* header);

// Creates a dialog's window and controls from its template; the object is
// bound before the window hears WM_CREATE.
HWND CreateDialogWindow(const DialogTemplate& dialog, CWnd* object);

}  // namespace platform::classlib
