// The widgets that show the class library's windows: a dialog on the device
// screen and its controls, each following its window's state through a
// peer and turning the user's input into the window's messages. Each
// family of controls makes its own widget and answers its own messages
// (buttons.cpp, entries.cpp, statics.cpp, trackbar.cpp, and the views).

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>
#include <mutex>

#include "platform/base/text.h"
#include "platform/classlib/internal.h"

namespace platform::classlib {

namespace {

// One window's entry, made in ClassLibProc on WM_CREATE and erased by WidgetPeer::Destroyed. The
// object is borrowed from its owner unless it points at temporary, which the record owns and frees
// with itself.
struct Record {
    CWnd* object = nullptr;
    std::unique_ptr<CWnd> temporary;  // the object GetDlgItem made, if any
    int id = 0;
    HWND parent = nullptr;
    std::map<int, HWND> controls;  // a dialog's, by id
    std::vector<HWND> order;       // a dialog's, in template order
    // Guarded because Qt deletes child widgets along with their parent. Once the dialog's widget
    // is gone, its controls' pointers read null instead of dangling.
    QPointer<QWidget> widget;
    HFONT font = nullptr;          // WM_SETFONT's, else the dialog template's
    DWORD style = 0;
    WNDPROC classProc = nullptr;   // the procedure of the window's class
};

// The UI thread's windows; only that thread uses them.
std::map<HWND, Record>& Records()
{
    // A std::map keeps references to its entries valid while others are added. ClassLibProc
    // depends on this: it holds a new control's record while it reaches into the dialog's record.
    static std::map<HWND, Record> records;
    return records;
}

// The dialog's surface: keys and taps become the dialog's messages.
class DialogWidget : public QWidget {
public:
    DialogWidget(HWND hwnd, QWidget* parent) : QWidget(parent), m_hwnd(hwnd)
    {
        setAutoFillBackground(true);
        // It holds the focus where no control does (its keys then reach the
        // dialog), but Tab goes round the controls only.
        setFocusPolicy(Qt::ClickFocus);
        SetAccessibleRoleOf(this, QAccessible::Dialog);
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        // Qt passes a key up to the dialog only when the focused control left it unhandled, so a
        // control that uses Enter or Escape itself keeps it.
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
            // The position travels as client coordinates in two 16-bit halves, x low and y high: a
            // press at (10, 20) gives lParam 0x0014000A.
            SendMessageW(m_hwnd, WM_LBUTTONDOWN, MK_LBUTTON,
                         MAKELPARAM(static_cast<WORD>(at.x()), static_cast<WORD>(at.y())));
        }
    }

private:
    HWND m_hwnd;
};

// The window whose widget is reporting the user's edit (TextEdited), so the
// text does not travel back into the widget.
HWND g_editing = nullptr;


// Windows painting now (WM_PAINT), each with the context it draws through.
std::map<HWND, DeviceContext*>& Painting()
{
    static std::map<HWND, DeviceContext*> painting;
    return painting;
}


// Carries changes of the window's state over to its widget. It has to live on the heap, since
// Destroyed ends with deleting it, and each method allows for a widget that Qt has already
// deleted.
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
        // The focused control must be noted before setEnabled(false), because Qt moves the focus
        // off a disabled widget. Disabling a second time finds no focused control and so leaves
        // the one noted earlier in place.
        if (!m_widget)
            return;
        // Disabling a window takes the focus from its controls (a dialog
        // opening over it): the control is kept to get it back.
        if (!enabled)
            if (QWidget* had = m_widget->focusWidget(); had && m_widget->isAncestorOf(had))
                m_refocus = had;
        m_widget->setEnabled(enabled);
    }
    void TextChanged(const std::wstring& text) override
    {
        const QString qtext = QString::fromStdWString(text);
        // Setting a line edit's text again would throw the cursor to its end and drop the undo
        // history while the user is typing.
        if (g_editing == m_hwnd)
            return;  // the widget's own edit, already shown
        if (auto* button = qobject_cast<QAbstractButton*>(m_widget.data()))
            button->setText(qtext);
        else if (auto* label = qobject_cast<QLabel*>(m_widget.data()))
            label->setText(qtext);  // what a screen reader reads
        else if (auto* line = qobject_cast<QLineEdit*>(m_widget.data()))
            line->setText(qtext);
        else if (auto* plain = qobject_cast<QPlainTextEdit*>(m_widget.data())) {
            // QPlainTextEdit emits textChanged for text set by the program as well as for typing,
            // so the signal is held back here to keep the two apart.
            const QSignalBlocker quiet(plain);
            plain->setPlainText(qtext);
        }
        else if (m_widget)
            m_widget->setWindowTitle(qtext);
        if (m_widget)
            m_widget->update();  // painted again whole, the old text gone
    }
    void Activated() override
    {
        if (!m_widget)
            return;
        m_widget->raise();
        // A window given focus again keeps the control that had it (the one
        // its dialog chose while it opened, or the one it had before a
        // dialog opened over it).
        QWidget* had = m_widget->focusWidget();
        // The control the widget remembers comes first. The one noted by EnableChanged serves only
        // when there is none, as after the dialog was disabled and enabled again.
        if (!had || !m_widget->isAncestorOf(had))
            had = m_refocus.data();
        m_refocus.clear();
        // The control may have been disabled, hidden or moved elsewhere in the meantime. The focus
        // then goes to the window's own widget, so that keys still arrive somewhere in this
        // window.
        const bool takes = had && m_widget->isAncestorOf(had) && had->isEnabled() && had->isVisibleTo(m_widget);
        (takes ? had : m_widget.data())->setFocus();
    }
    void Destroyed() override
    {
        // This also deletes the widgets below it. The records of child windows stay until their
        // own peers are told, with their widget pointers now null.
        delete m_widget.data();
        if (const auto it = Records().find(m_hwnd); it != Records().end()) {
            if (const auto parent = Records().find(it->second.parent); parent != Records().end()) {
                auto& order = parent->second.order;
                order.erase(std::remove(order.begin(), order.end(), m_hwnd), order.end());
                // Two controls may share an id, and the map holds only the first one made. If both
                // have id 5, destroying the second must not remove the first's entry, hence the
                // comparison of handles.
                if (const auto c = parent->second.controls.find(it->second.id);
                    c != parent->second.controls.end() && c->second == m_hwnd)
                    parent->second.controls.erase(c);
            }
        }
        Records().erase(m_hwnd);
        // Nothing may touch a member after this, and the record goes first because erasing it
        // still reads m_hwnd.
        delete this;
    }

private:
    HWND m_hwnd;
    QPointer<QWidget> m_widget;
    QPointer<QWidget> m_refocus;
};

// A control's window being created, so its widget is made on WM_CREATE.
struct Pending {
    HWND dialog;
    const DialogItem* item;
    CWnd* object;
};
// CreateWindowExW sends WM_CREATE before it returns, so the creator fills this just before the
// call and ClassLibProc reads it during the call. A null item means a dialog is being made. The
// pointers are borrowed and hold good only for that call.
thread_local Pending t_pending{};

// Picks the widget by class name without regard to case; the names compared with must be written
// in lower case. A class not listed here becomes a static.
QWidget* MakeControlWidget(HWND hwnd, const DialogItem& item, QWidget* parent)
{
    const std::wstring kind = FoldCase(item.className);
    QWidget* widget = nullptr;
    if (kind == L"button")
        widget = MakeButton(hwnd, item, parent);
    else if (kind == L"edit")
        widget = MakeEdit(hwnd, item, parent);
    else if (kind == L"sysdatetimepick32")
        widget = MakeDateTimePicker(item, parent);
    else if (kind == L"combobox")
        widget = MakeComboBox(hwnd, parent);
    else if (kind == L"msctls_trackbar32")
        widget = MakeTrackBar(hwnd, parent);
    else if (kind == L"syslistview32")
        widget = MakeListView(hwnd, item.style, parent);
    else if (kind == L"systreeview32")
        widget = MakeTreeView(hwnd, item.style, parent);
    else
        widget = MakeStatic(hwnd, item, parent);
    // The template gives dialog units, and MapDialogRect turns the corners into pixels in place,
    // so width and height are taken from the converted corners.
    RECT rect{item.x, item.y, item.x + item.cx, item.y + item.cy};
    MapDialogRect(nullptr, &rect);
    int height = rect.bottom - rect.top;
    // With a template height of 100 and a size hint of 24 the box becomes 24 high; a template
    // height below the hint is kept.
    if (qobject_cast<QComboBox*>(widget))
        height = std::min(height, widget->sizeHint().height());  // the template's height includes the drop-down
    widget->setGeometry(rect.left, rect.top, rect.right - rect.left, height);
    widget->setVisible(item.style & WS_VISIBLE);
    widget->setEnabled(!(item.style & WS_DISABLED));
    return widget;
}


// The class library's binding of every window of its classes: the record and
// widget made on WM_CREATE, then the window's object (when one is bound) or
// its class's procedure, and the record dropped on WM_DESTROY.
LRESULT ClassLibProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, WNDPROC classProc)
{
    // A window already recorded keeps its record and widget if WM_CREATE comes again. Messages
    // sent before the first WM_CREATE find no record and go straight to the class's procedure.
    if (message == WM_CREATE && !Records().count(hwnd)) {
        Record& record = Records()[hwnd];
        record.object = t_pending.object;
        record.classProc = classProc;
        if (t_pending.item) {
            record.id = t_pending.item->id;
            record.style = t_pending.item->style;
            record.parent = t_pending.dialog;
            // With a repeated id, emplace keeps the control made first, so ControlOf finds that
            // one; order takes both.
            Records()[t_pending.dialog].controls.emplace(record.id, hwnd);
            Records()[t_pending.dialog].order.push_back(hwnd);
            // The dialog's own record must already hold its widget, so a dialog is created before
            // its controls.
            record.widget = MakeControlWidget(hwnd, *t_pending.item, WidgetOf(t_pending.dialog));
        } else {
            // The size is already in pixels here, since CreateDialogWindow converts it before
            // creating the window.
            auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
            auto* dialog = new DialogWidget(hwnd, ScreenWidget());
            dialog->setGeometry(0, 0, create->cx, create->cy);
            if (create->lpszName)
                dialog->setWindowTitle(QString::fromWCharArray(create->lpszName));
            dialog->hide();
            record.widget = dialog;
        }
        SetWindowPeer(hwnd, new WidgetPeer(hwnd, record.widget));
        // Set before the message is passed on, so the object's own WM_CREATE handling can already
        // use its handle.
        if (record.object)
            record.object->m_hWnd = hwnd;
    }
    // Looked up afresh for each message, so an object bound to a living window receives its next
    // message.
    CWnd* object = ObjectOf(hwnd);
    const LRESULT result = object ? object->WindowProc(message, wParam, lParam) : classProc(hwnd, message, wParam, lParam);
    // Done after the handler has run, so the object still has its handle while it cleans up. The
    // object is looked up again because the handler may have changed the binding. Only the object
    // is let go here; the rest of the record stays until the peer's Destroyed.
    if (message == WM_DESTROY) {
        if (CWnd* gone = ObjectOf(hwnd))
            gone->m_hWnd = nullptr;
        Unbind(hwnd);
    }
    return result;
}

// A WNDPROC has no room for a further argument, so the class's procedure is built in as a template
// parameter, giving each class a function of its own.
template <WNDPROC ClassProc>
LRESULT BoundProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return ClassLibProc(hwnd, message, wParam, lParam, ClassProc);
}

}  // namespace

// Gives controls without a caption a name for screen readers, taken from the static directly
// before them in template order. It needs the dialog's controls to exist, and a name already set
// is left alone.
void NameControlsByTheirLabels(HWND dialog)
{
    const auto it = Records().find(dialog);
    if (it == Records().end())
        return;
    const std::vector<HWND>& order = it->second.order;
    for (std::size_t i = 1; i < order.size(); ++i) {
        QWidget* control = WidgetOf(order[i]);
        QWidget* label = WidgetOf(order[i - 1]);
        // qobject_cast gives null for a null pointer, so a control whose widget is gone counts as
        // not textless and is passed over.
        const bool textless = qobject_cast<QComboBox*>(control) || qobject_cast<QLineEdit*>(control) ||
                              qobject_cast<QPlainTextEdit*>(control) || qobject_cast<QAbstractSpinBox*>(control) ||
                              qobject_cast<QAbstractItemView*>(control);
        auto* text = qobject_cast<QLabel*>(label);
        if (!textless || !text || !control->accessibleName().isEmpty())
            continue;
        // "Alarm Text:" names its edit box "Alarm Text".
        QString name = text->text().remove(QLatin1Char('&')).trimmed();
        while (name.endsWith(QLatin1Char(':')))
            name.chop(1);
        control->setAccessibleName(name);
        text->setBuddy(control);
    }
}

// Brings a user's edit into the window's text and then tells the parent.
void TextEdited(HWND hwnd, const QString& text)
{
    g_editing = hwnd;
    SetWindowTextW(hwnd, text.toStdWString().c_str());
    // Cleared before EN_CHANGE goes out, so that a parent which corrects the text while handling
    // it does reach the widget.
    g_editing = nullptr;
    SendMessageW(ParentOf(hwnd), WM_COMMAND, MAKEWPARAM(static_cast<WORD>(IdOf(hwnd)), EN_CHANGE),
                 reinterpret_cast<LPARAM>(hwnd));
}

// Lets a window's WM_PAINT handling draw through a Qt painter. WM_PAINT carries no device context,
// so the handler's side finds it through PaintingContextOf. The context is a local, so its entry
// must be erased before returning.
void PaintThroughWindow(HWND hwnd, QPainter& painter, bool eraseFirst)
{
    DeviceContext context;
    context.painter = &painter;
    Painting()[hwnd] = &context;
    if (eraseFirst)
        SendMessageW(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(static_cast<HDC>(&context)), 0);
    SendMessageW(hwnd, WM_PAINT, 0, 0);
    Painting().erase(hwnd);
}

void RegisterWindowClasses()
{
    // Both ways of creating windows call this first, so the classes are registered on the first
    // call and later calls do nothing.
    static std::once_flag once;
    std::call_once(once, [] {
        const struct {
            const wchar_t* name;
            WNDPROC procedure;
        } classes[] = {
            {L"#32770", &BoundProc<CommonControlProc>},
            {L"BUTTON", &BoundProc<ButtonProc>},
            {L"STATIC", &BoundProc<StaticProc>},
            {L"EDIT", &BoundProc<EditProc>},
            {L"COMBOBOX", &BoundProc<ComboBoxProc>},
            {L"msctls_trackbar32", &BoundProc<TrackBarProc>},
            {L"SysDateTimePick32", &BoundProc<DateTimePickProc>},
            {L"SysListView32", &BoundProc<ListViewProc>},
            {L"SysTreeView32", &BoundProc<TreeViewProc>},
        };
        for (const auto& each : classes) {
            WNDCLASSW cls{};
            cls.lpfnWndProc = each.procedure;
            cls.lpszClassName = each.name;
            RegisterClassW(&cls);
        }
    });
}

CWnd* ObjectOf(HWND hwnd)
{
    const auto it = Records().find(hwnd);
    return it == Records().end() ? nullptr : it->second.object;
}

// Changes only where messages go: the object's m_hWnd is left to the caller, and a window without
// a record is ignored.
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

// Returns the object already bound, if any, and make is then not used, so repeated calls give the
// same pointer. A new one belongs to the record and dies with it, so callers must not delete it.
// From then on the window's messages pass through its WindowProc.
CWnd* TemporaryObject(HWND hwnd, std::unique_ptr<CWnd> (*make)())
{
    const auto it = Records().find(hwnd);
    if (it == Records().end())
        return nullptr;
    if (it->second.object)
        return it->second.object;
    it->second.temporary = make ? make() : std::make_unique<CWnd>();
    it->second.temporary->m_hWnd = hwnd;
    it->second.object = it->second.temporary.get();
    return it->second.object;
}

HWND WindowOfWidget(const QWidget* widget)
{
    // The test for null matters: a record whose widget was deleted also holds null and would
    // otherwise match.
    for (const auto& [hwnd, record] : Records())
        if (widget && record.widget == widget)
            return hwnd;
    return nullptr;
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

// A scroll area shows its content on its viewport, so lists and trees answer with that.
// QPlainTextEdit is a scroll area too but is deliberately answered with the whole widget.
QWidget* ClientWidgetOf(HWND hwnd)
{
    QWidget* widget = WidgetOf(hwnd);
    if (auto* area = qobject_cast<QAbstractScrollArea*>(widget); area && !qobject_cast<QPlainTextEdit*>(widget))
        return area->viewport();
    return widget;
}

DeviceContext* PaintingContextOf(HWND hwnd)
{
    const auto it = Painting().find(hwnd);
    return it == Painting().end() ? nullptr : it->second;
}

HFONT FontOfWindow(HWND hwnd)
{
    const auto it = Records().find(hwnd);
    return it != Records().end() && it->second.font ? it->second.font : DialogTemplateFont();
}

DWORD StyleOf(HWND hwnd)
{
    const auto it = Records().find(hwnd);
    return it == Records().end() ? 0 : it->second.style;
}

// Only the recorded style changes; the widget is not touched.
void SetStyleOf(HWND hwnd, DWORD style)
{
    if (const auto it = Records().find(hwnd); it != Records().end())
        it->second.style = style;
}

// Goes past both the bound object and ClassLibProc, so an object's WindowProc can hand a message
// on without getting it back.
LRESULT CallClassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    const auto it = Records().find(hwnd);
    if (it != Records().end() && it->second.classProc)
        return it->second.classProc(hwnd, message, wParam, lParam);
    return CommonControlProc(hwnd, message, wParam, lParam);
}

LRESULT CommonControlProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_SETFONT) {
        if (const auto it = Records().find(hwnd); it != Records().end()) {
            // A null font is accepted: FontOfWindow then falls back to the dialog template's font,
            // which is also what WM_GETFONT reports.
            it->second.font = reinterpret_cast<HFONT>(wParam);
            if (QWidget* widget = it->second.widget) {
                if (GdiFont* font = FontOf(FontOfWindow(hwnd)))
                    widget->setFont(font->font);
                if (lParam)
                    widget->update();
            }
        }
        return 0;
    }
    if (message == WM_GETFONT)
        return reinterpret_cast<LRESULT>(FontOfWindow(hwnd));
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Makes a control outside a dialog template's own list, placed inside host at a position given in
// pixels.
HWND CreateChildControl(HWND parent, const DialogItem& item, QWidget* host, const QRect& pixels)
{
    RegisterWindowClasses();
    // This may run while another window is being created, so the outer creation's values are put
    // back afterwards.
    const Pending saved = t_pending;
    t_pending = {parent, &item, nullptr};
    HWND hwnd = CreateWindowExW(item.exStyle, item.className.c_str(), item.text.c_str(), item.style | WS_CHILD, item.x,
                                item.y, item.cx, item.cy, parent, nullptr, nullptr, nullptr);
    t_pending = saved;
    if (QWidget* widget = WidgetOf(hwnd)) {
        // The widget was made under the parent's widget at the template's position. setParent
        // hides it and makes its position relative to host, so geometry and visibility have to be
        // set after it.
        widget->setParent(host);
        widget->setGeometry(pixels);
        widget->setVisible(item.style & WS_VISIBLE);
    }
    return hwnd;
}

// Fills in the three common fields, so the caller prepares only those that follow. The header must
// be the first member of the larger structure, as in NMLVDISPINFOW, for the parent to cast back to
// it. The result is the parent's answer.
LRESULT Notify(HWND control, UINT code, NMHDR* header)
{
    header->hwndFrom = control;
    header->idFrom = static_cast<UINT_PTR>(IdOf(control));
    header->code = code;
    return SendMessageW(ParentOf(control), WM_NOTIFY, header->idFrom, reinterpret_cast<LPARAM>(header));
}

HWND CreateDialogWindow(const DialogTemplate& dialog, CWnd* object)
{
    RegisterWindowClasses();
    RECT size{0, 0, dialog.cx, dialog.cy};
    MapDialogRect(nullptr, &size);
    t_pending = {nullptr, nullptr, object};
    // Created without WS_VISIBLE even if the template asks for it, so the dialog does not appear
    // before its controls are in place.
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
    // Qt puts later siblings on top, so they are raised from last to first: for A, B, C the order
    // is C, B, A, which leaves A uppermost.
    for (auto it = order.rbegin(); it != order.rend(); ++it)
        if (QWidget* widget = WidgetOf(*it))
            widget->raise();
    return hwnd;
}

}  // namespace platform::classlib
