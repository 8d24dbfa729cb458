// The widgets that show the class library's windows: a dialog on the device
// screen and its controls, each following its window's state through a
// peer and turning the user's input into the window's messages.

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <map>
#include <memory>
#include <vector>
#include <mutex>

#include "platform/base/text.h"
#include "platform/classlib/internal.h"

namespace platform::classlib {

namespace {

struct Record {
    CWnd* object = nullptr;
    std::unique_ptr<CWnd> temporary;  // the object GetDlgItem made, if any
    int id = 0;
    HWND parent = nullptr;
    std::map<int, HWND> controls;  // a dialog's, by id
    std::vector<HWND> order;       // a dialog's, in template order
    QPointer<QWidget> widget;
};

// The UI thread's windows; only that thread uses them.
std::map<HWND, Record>& Records()
{
    static std::map<HWND, Record> records;
    return records;
}

// The dialog's surface: keys and taps become the dialog's messages.
class DialogWidget : public QWidget {
public:
    DialogWidget(HWND hwnd, QWidget* parent) : QWidget(parent), m_hwnd(hwnd)
    {
        setAutoFillBackground(true);
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
            SendMessageW(m_hwnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        else if (event->key() == Qt::Key_Escape)
            SendMessageW(m_hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        else
            QWidget::keyPressEvent(event);
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton) {
            const QPoint at = event->position().toPoint();
            SendMessageW(m_hwnd, WM_LBUTTONDOWN, MK_LBUTTON,
                         MAKELPARAM(static_cast<WORD>(at.x()), static_cast<WORD>(at.y())));
        }
    }

private:
    HWND m_hwnd;
};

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
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        DeviceContext context;
        context.painter = &painter;
        UINT state = 0;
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

class WidgetPeer : public WindowPeer {
public:
    WidgetPeer(HWND hwnd, QWidget* widget) : m_hwnd(hwnd), m_widget(widget) {}
    void ShowChanged(bool visible) override
    {
        if (m_widget)
            m_widget->setVisible(visible);
    }
    void EnableChanged(bool enabled) override
    {
        if (m_widget)
            m_widget->setEnabled(enabled);
    }
    void TextChanged(const std::wstring& text) override
    {
        const QString qtext = QString::fromStdWString(text);
        if (auto* label = qobject_cast<QLabel*>(m_widget.data()))
            label->setText(qtext);
        else if (auto* button = qobject_cast<QAbstractButton*>(m_widget.data()))
            button->setText(qtext);
        else if (m_widget)
            m_widget->setWindowTitle(qtext);
    }
    void Activated() override
    {
        if (m_widget) {
            m_widget->raise();
            m_widget->setFocus();
        }
    }
    void Destroyed() override
    {
        delete m_widget.data();
        Records().erase(m_hwnd);
        delete this;
    }

private:
    HWND m_hwnd;
    QPointer<QWidget> m_widget;
};

// A control's window being created, so its widget is made on WM_CREATE.
struct Pending {
    HWND dialog;
    const DialogItem* item;
    CWnd* object;
};
thread_local Pending t_pending{};

QWidget* MakeControlWidget(HWND hwnd, const DialogItem& item, QWidget* parent)
{
    const QString text = QString::fromStdWString(item.text);
    const std::wstring kind = FoldCase(item.className);
    QWidget* widget = nullptr;
    if (kind == L"button") {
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
        QObject::connect(button, &QAbstractButton::clicked, [hwnd] {
            SendMessageW(ParentOf(hwnd), WM_COMMAND, MAKEWPARAM(static_cast<WORD>(IdOf(hwnd)), BN_CLICKED),
                         reinterpret_cast<LPARAM>(hwnd));
        });
        widget = button;
    } else {
        auto* label = new QLabel(text, parent);
        const DWORD type = item.style & SS_TYPEMASK;
        label->setAlignment(type == SS_CENTER ? Qt::AlignHCenter | Qt::AlignTop
                            : type == SS_RIGHT ? Qt::AlignRight | Qt::AlignTop
                                               : Qt::AlignLeft | Qt::AlignTop);
        label->setWordWrap(type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT);
        widget = label;
    }
    RECT rect{item.x, item.y, item.x + item.cx, item.y + item.cy};
    MapDialogRect(nullptr, &rect);
    widget->setGeometry(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    widget->setVisible(item.style & WS_VISIBLE);
    widget->setEnabled(!(item.style & WS_DISABLED));
    return widget;
}

LRESULT ClassLibProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CREATE && !Records().count(hwnd)) {
        Record& record = Records()[hwnd];
        record.object = t_pending.object;
        if (t_pending.item) {
            record.id = t_pending.item->id;
            record.parent = t_pending.dialog;
            Records()[t_pending.dialog].controls.emplace(record.id, hwnd);
            Records()[t_pending.dialog].order.push_back(hwnd);
            record.widget = MakeControlWidget(hwnd, *t_pending.item, WidgetOf(t_pending.dialog));
        } else {
            auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
            auto* dialog = new DialogWidget(hwnd, ScreenWidget());
            dialog->setGeometry(0, 0, create->cx, create->cy);
            dialog->hide();
            record.widget = dialog;
        }
        SetWindowPeer(hwnd, new WidgetPeer(hwnd, record.widget));
        if (record.object)
            record.object->m_hWnd = hwnd;
    }
    CWnd* object = ObjectOf(hwnd);
    const LRESULT result = object ? object->WindowProc(message, wParam, lParam) : ControlDefault(hwnd, message, wParam, lParam);
    if (message == WM_DESTROY) {
        if (CWnd* gone = ObjectOf(hwnd))
            gone->m_hWnd = nullptr;
        Unbind(hwnd);
    }
    return result;
}

}  // namespace

void RegisterWindowClasses()
{
    static std::once_flag once;
    std::call_once(once, [] {
        for (const wchar_t* name : {L"#32770", L"BUTTON", L"STATIC"}) {
            WNDCLASSW cls{};
            cls.lpfnWndProc = &ClassLibProc;
            cls.lpszClassName = name;
            RegisterClassW(&cls);
        }
    });
}

CWnd* ObjectOf(HWND hwnd)
{
    const auto it = Records().find(hwnd);
    return it == Records().end() ? nullptr : it->second.object;
}

void Bind(HWND hwnd, CWnd* object)
{
    const auto it = Records().find(hwnd);
    if (it != Records().end())
        it->second.object = object;
}

void Unbind(HWND hwnd)
{
    const auto it = Records().find(hwnd);
    if (it != Records().end())
        it->second.object = nullptr;
}

CWnd* TemporaryObject(HWND hwnd)
{
    const auto it = Records().find(hwnd);
    if (it == Records().end())
        return nullptr;
    if (it->second.object)
        return it->second.object;
    it->second.temporary = std::make_unique<CWnd>();
    it->second.temporary->m_hWnd = hwnd;
    it->second.object = it->second.temporary.get();
    return it->second.object;
}

HWND ControlOf(HWND dialog, int id)
{
    const auto it = Records().find(dialog);
    if (it == Records().end())
        return nullptr;
    const auto control = it->second.controls.find(id);
    return control == it->second.controls.end() ? nullptr : control->second;
}

int IdOf(HWND control)
{
    const auto it = Records().find(control);
    return it == Records().end() ? 0 : it->second.id;
}

HWND ParentOf(HWND hwnd)
{
    const auto it = Records().find(hwnd);
    return it == Records().end() ? nullptr : it->second.parent;
}

QWidget* WidgetOf(HWND hwnd)
{
    const auto it = Records().find(hwnd);
    return it == Records().end() ? nullptr : it->second.widget.data();
}

LRESULT ControlDefault(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* button = qobject_cast<QAbstractButton*>(WidgetOf(hwnd));
    if (button && message == BM_GETCHECK)
        return button->isChecked() ? BST_CHECKED : BST_UNCHECKED;
    if (button && message == BM_SETCHECK) {
        button->setChecked(wParam == BST_CHECKED);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

HWND CreateDialogWindow(const DialogTemplate& dialog, CWnd* object)
{
    RegisterWindowClasses();
    RECT size{0, 0, dialog.cx, dialog.cy};
    MapDialogRect(nullptr, &size);
    t_pending = {nullptr, nullptr, object};
    HWND hwnd = CreateWindowExW(0, L"#32770", dialog.caption.c_str(), (dialog.style & ~WS_VISIBLE) | WS_POPUP, 0, 0,
                                size.right, size.bottom, nullptr, nullptr, nullptr, nullptr);
    if (!hwnd)
        return nullptr;
    for (const DialogItem& item : dialog.items) {
        t_pending = {hwnd, &item, nullptr};
        CreateWindowExW(item.exStyle, item.className.c_str(), item.text.c_str(), item.style | WS_CHILD, item.x, item.y,
                        item.cx, item.cy, hwnd, nullptr, nullptr, nullptr);
    }
    t_pending = {};
    // Earlier template items lie above later ones.
    const std::vector<HWND> order = Records()[hwnd].order;
    for (auto it = order.rbegin(); it != order.rend(); ++it)
        if (QWidget* widget = WidgetOf(*it))
            widget->raise();
    return hwnd;
}

}  // namespace platform::classlib
