// Buttons: push buttons, check boxes, and owner-drawn buttons whose parent
// draws them.
#include <QCheckBox>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QWidget>

#include "platform/classlib/internal.h"

namespace platform::classlib {

namespace {

// An owner-drawn button: its parent is asked to draw it (WM_DRAWITEM), which
// hands the request to the button's object.
class OwnerDrawButton : public QAbstractButton {
public:
    OwnerDrawButton(HWND hwnd, const QString& text, QWidget* parent) : QAbstractButton(parent), m_hwnd(hwnd)
    {
        setText(text);
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    // Enter presses the focused button, as Space does.
    void keyPressEvent(QKeyEvent* event) override
    {
        // Only a plain Enter counts: with a modifier held, or for another key, the event goes to
        // the base class, which handles Space. A keypad Enter carries KeypadModifier, so it goes
        // there too.
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
            animateClick();
            return;
        }
        QAbstractButton::keyPressEvent(event);
    }

    // The painter, the context and the item live on this stack frame, so the parent has to finish
    // drawing before SendMessageW returns and must keep none of these pointers.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        DeviceContext context;
        context.painter = &painter;
        UINT state = 0;
        // The state bits add up: a focused button held down reports ODS_SELECTED | ODS_FOCUS.
        if (isDown())
            state |= ODS_SELECTED;
        if (hasFocus())
            state |= ODS_FOCUS;
        if (!isEnabled())
            state |= ODS_DISABLED;
        DRAWITEMSTRUCT item{ODT_BUTTON, static_cast<UINT>(IdOf(m_hwnd)), 0, ODA_DRAWENTIRE, state, m_hwnd, &context,
                            RECT{0, 0, width(), height()}, 0};
        SendMessageW(ParentOf(m_hwnd), WM_DRAWITEM, static_cast<WPARAM>(item.CtlID), reinterpret_cast<LPARAM>(&item));
    }

private:
    HWND m_hwnd;
};

}  // namespace

QWidget* MakeButton(HWND hwnd, const DialogItem& item, QWidget* parent)
{
    const QString text = QString::fromStdWString(item.text);
    // The type is a value within the masked bits, not a flag, so it is compared whole once the
    // other style bits are gone.
    const DWORD type = item.style & BS_TYPEMASK;
    QAbstractButton* button;
    if (type == BS_OWNERDRAW) {
        button = new OwnerDrawButton(hwnd, text, parent);
    } else if (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX) {
        auto* check = new QCheckBox(text, parent);
        check->setCheckable(true);
        button = check;
    } else {
        button = new QPushButton(text, parent);
    }
    // Qt emits clicked for user presses and click(), but not for setChecked, so a BM_SETCHECK
    // sends the parent no WM_COMMAND. The handle is captured by value, as the connection outlives
    // this call.
    QObject::connect(button, &QAbstractButton::clicked, [hwnd] {
        SendMessageW(ParentOf(hwnd), WM_COMMAND, MAKEWPARAM(static_cast<WORD>(IdOf(hwnd)), BN_CLICKED),
                     reinterpret_cast<LPARAM>(hwnd));
    });
    return button;
}

// BUTTON: a check box's state.
LRESULT ButtonProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Null when the handle has no widget or one of another kind; every message then falls through
    // to CommonControlProc.
    auto* button = qobject_cast<QAbstractButton*>(WidgetOf(hwnd));
    if (button && message == BM_GETCHECK)
        return button->isChecked() ? BST_CHECKED : BST_UNCHECKED;
    if (button && message == BM_SETCHECK) {
        // Any value other than BST_CHECKED clears the box.
        button->setChecked(wParam == BST_CHECKED);
        return 0;
    }
    return CommonControlProc(hwnd, message, wParam, lParam);
}

}  // namespace platform::classlib
