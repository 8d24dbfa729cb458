// The widgets that show the class library's windows: a dialog on the device
// screen and its controls, each following its window's state through a
// peer and turning the user's input into the window's messages.

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLocale>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QWidget>

#include <algorithm>
#include <cwchar>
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
    HFONT font = nullptr;          // WM_SETFONT's, else the dialog template's
    DWORD style = 0;
    WNDPROC classProc = nullptr;   // the procedure of the window's class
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

// The window whose widget is reporting the user's edit, so the text does
// not travel back into the widget.
HWND g_editing = nullptr;

// An edit box's text changed by the user: the window's text follows, and
// the parent hears EN_CHANGE.
void TextEdited(HWND hwnd, const QString& text)
{
    g_editing = hwnd;
    SetWindowTextW(hwnd, text.toStdWString().c_str());
    g_editing = nullptr;
    SendMessageW(ParentOf(hwnd), WM_COMMAND, MAKEWPARAM(static_cast<WORD>(IdOf(hwnd)), EN_CHANGE),
                 reinterpret_cast<LPARAM>(hwnd));
}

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

// Windows painting now (WM_PAINT), each with the context it draws through.
std::map<HWND, DeviceContext*>& Painting()
{
    static std::map<HWND, DeviceContext*> painting;
    return painting;
}

// Asks a window to paint itself (WM_PAINT) onto a painter.
void PaintThroughWindow(HWND hwnd, QPainter& painter)
{
    DeviceContext context;
    context.painter = &painter;
    Painting()[hwnd] = &context;
    SendMessageW(hwnd, WM_PAINT, 0, 0);
    Painting().erase(hwnd);
}

// The track bar: range, position, line and page sizes; taps, drags and keys
// move the position and tell the parent with WM_HSCROLL. It paints through
// its window, so an object may draw it.
class TrackBar : public QWidget {
public:
    TrackBar(HWND hwnd, QWidget* parent) : QWidget(parent), m_hwnd(hwnd) { setFocusPolicy(Qt::StrongFocus); }

    int min = 0, max = 100, pos = 0, line = 1, page = 20;

    void SetPos(int p) { pos = std::clamp(p, min, std::max(min, max)); update(); }

    // The default look: a groove and a thumb.
    void DefaultPaint(QPainter& painter)
    {
        painter.fillRect(rect(), palette().window());
        const int mid = height() / 2;
        painter.fillRect(QRect(2, mid - 1, width() - 4, 3), palette().mid());
        const int thumb = std::max(6, height() / 2);
        const int x = max > min ? (width() - thumb) * (pos - min) / (max - min) : 0;
        painter.fillRect(QRect(x, 0, thumb, height()), hasFocus() ? palette().highlight() : palette().button());
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        PaintThroughWindow(m_hwnd, painter);
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        setFocus();
        const int at = PositionAt(event->position().x());
        const int thumbLeft = ThumbLeft();
        if (event->position().x() >= thumbLeft && event->position().x() < thumbLeft + ThumbWidth()) {
            m_dragging = true;
            m_grab = static_cast<int>(event->position().x()) - thumbLeft;
            return;
        }
        // A tap beside the thumb moves it a page toward the tap.
        if (at > pos)
            Move(TB_PAGEDOWN, pos + page);
        else if (at < pos)
            Move(TB_PAGEUP, pos - page);
        Notify(TB_ENDTRACK);
    }

    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (!m_dragging)
            return;
        const int travel = std::max(1, width() - ThumbWidth());
        const int x = static_cast<int>(event->position().x()) - m_grab;
        Move(TB_THUMBTRACK, min + static_cast<int>(static_cast<long long>(x) * (max - min) / travel));
    }

    void mouseReleaseEvent(QMouseEvent*) override
    {
        if (!m_dragging)
            return;
        m_dragging = false;
        Notify(TB_THUMBPOSITION);
        Notify(TB_ENDTRACK);
    }

    void keyPressEvent(QKeyEvent* event) override
    {
        switch (event->key()) {
        case Qt::Key_Left:
        case Qt::Key_Up: Move(TB_LINEUP, pos - line); break;
        case Qt::Key_Right:
        case Qt::Key_Down: Move(TB_LINEDOWN, pos + line); break;
        case Qt::Key_PageUp: Move(TB_PAGEUP, pos - page); break;
        case Qt::Key_PageDown: Move(TB_PAGEDOWN, pos + page); break;
        case Qt::Key_Home: Move(TB_TOP, min); break;
        case Qt::Key_End: Move(TB_BOTTOM, max); break;
        default: QWidget::keyPressEvent(event); return;
        }
        Notify(TB_ENDTRACK);
    }

    void focusInEvent(QFocusEvent*) override { update(); }
    void focusOutEvent(QFocusEvent*) override { update(); }

private:
    int ThumbWidth() const { return std::max(6, height() * 2); }
    int ThumbLeft() const
    {
        return max > min ? static_cast<int>(static_cast<long long>(width() - ThumbWidth()) * (pos - min) / (max - min)) : 0;
    }
    int PositionAt(double x) const
    {
        const int travel = std::max(1, width() - ThumbWidth());
        return min + static_cast<int>((x - ThumbWidth() / 2.0) * (max - min) / travel);
    }
    void Move(UINT code, int to)
    {
        SetPos(to);
        Notify(code);
    }
    void Notify(UINT code)
    {
        SendMessageW(ParentOf(m_hwnd), WM_HSCROLL, MAKEWPARAM(static_cast<WORD>(code), static_cast<WORD>(pos)),
                     reinterpret_cast<LPARAM>(m_hwnd));
    }

    HWND m_hwnd;
    bool m_dragging = false;
    int m_grab = 0;
};

// A static text: it paints through its window, background first
// (WM_ERASEBKGND) then text (WM_PAINT), so an object may draw it.
class StaticText : public QWidget {
public:
    StaticText(HWND hwnd, QWidget* parent) : QWidget(parent), m_hwnd(hwnd) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        DeviceContext context;
        context.painter = &painter;
        Painting()[m_hwnd] = &context;
        SendMessageW(m_hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(static_cast<HDC>(&context)), 0);
        SendMessageW(m_hwnd, WM_PAINT, 0, 0);
        Painting().erase(m_hwnd);
    }

private:
    HWND m_hwnd;
};

// A picture control: its bitmap at its natural size, never stretched.
class Picture : public QWidget {
public:
    Picture(UINT bitmap, QWidget* parent) : QWidget(parent)
    {
        if (GdiBitmap* loaded = BitmapOf(LoadBitmapW(nullptr, bitmap))) {
            m_image = loaded->image;
            delete loaded;
        }
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.drawImage(0, 0, m_image);
    }

private:
    QImage m_image;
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
        if (g_editing == m_hwnd)
            return;  // the widget's own edit, already shown
        if (auto* button = qobject_cast<QAbstractButton*>(m_widget.data()))
            button->setText(qtext);
        else if (auto* line = qobject_cast<QLineEdit*>(m_widget.data()))
            line->setText(qtext);
        else if (auto* plain = qobject_cast<QPlainTextEdit*>(m_widget.data())) {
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
        if (!had || !m_widget->isAncestorOf(had))
            had = m_refocus.data();
        m_refocus.clear();
        const bool takes = had && m_widget->isAncestorOf(had) && had->isEnabled() && had->isVisibleTo(m_widget);
        (takes ? had : m_widget.data())->setFocus();
    }
    void Destroyed() override
    {
        delete m_widget.data();
        if (const auto it = Records().find(m_hwnd); it != Records().end()) {
            if (const auto parent = Records().find(it->second.parent); parent != Records().end()) {
                auto& order = parent->second.order;
                order.erase(std::remove(order.begin(), order.end(), m_hwnd), order.end());
                if (const auto c = parent->second.controls.find(it->second.id);
                    c != parent->second.controls.end() && c->second == m_hwnd)
                    parent->second.controls.erase(c);
            }
        }
        Records().erase(m_hwnd);
        delete this;
    }

private:
    HWND m_hwnd;
    QPointer<QWidget> m_widget;
    QPointer<QWidget> m_refocus;
};

// A time picker shows hours and minutes in the locale's way; its value
// keeps the seconds it was given.
QString HoursAndMinutes(QString format)
{
    static const QRegularExpression seconds(QStringLiteral("[:.,]?s{1,2}([.,]z{1,3})?"));
    return format.remove(seconds).trimmed();
}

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
    } else if (kind == L"edit") {
        if (item.style & ES_MULTILINE) {
            auto* edit = new QPlainTextEdit(text, parent);
            QObject::connect(edit, &QPlainTextEdit::textChanged, [hwnd, edit] { TextEdited(hwnd, edit->toPlainText()); });
            widget = edit;
        } else {
            auto* edit = new QLineEdit(text, parent);
            QObject::connect(edit, &QLineEdit::textEdited, [hwnd](const QString& t) { TextEdited(hwnd, t); });
            widget = edit;
        }
    } else if (kind == L"sysdatetimepick32") {
        auto* picker = new QDateTimeEdit(QDateTime::currentDateTime(), parent);
        const bool time = (item.style & DTS_TIMEFORMAT) == DTS_TIMEFORMAT;
        picker->setDisplayFormat(time ? HoursAndMinutes(QLocale().timeFormat(QLocale::ShortFormat))
                                      : QLocale().dateFormat(QLocale::ShortFormat));
        picker->setCalendarPopup(!time && !(item.style & DTS_UPDOWN));
        // Each field steps round within itself: Up on 23 hours gives 0, Up
        // on the 31st the 1st, as a handheld's picker does.
        picker->setWrapping(true);
        widget = picker;
    } else if (kind == L"combobox") {
        auto* combo = new QComboBox(parent);
        QObject::connect(combo, QOverload<int>::of(&QComboBox::activated), [hwnd](int) {
            SendMessageW(ParentOf(hwnd), WM_COMMAND, MAKEWPARAM(static_cast<WORD>(IdOf(hwnd)), CBN_SELCHANGE),
                         reinterpret_cast<LPARAM>(hwnd));
        });
        widget = combo;
    } else if (kind == L"msctls_trackbar32") {
        widget = new TrackBar(hwnd, parent);
    } else if (kind == L"syslistview32") {
        widget = MakeListView(hwnd, item.style, parent);
    } else if (kind == L"systreeview32") {
        widget = MakeTreeView(hwnd, item.style, parent);
    } else if ((item.style & SS_TYPEMASK) == SS_BITMAP) {
        // The text names the bitmap: "#141".
        const UINT bitmap = item.text.size() > 1 && item.text[0] == L'#' ? static_cast<UINT>(std::wcstoul(item.text.c_str() + 1, nullptr, 10)) : 0;
        widget = new Picture(bitmap, parent);
    } else {
        widget = new StaticText(hwnd, parent);
    }
    RECT rect{item.x, item.y, item.x + item.cx, item.y + item.cy};
    MapDialogRect(nullptr, &rect);
    int height = rect.bottom - rect.top;
    if (qobject_cast<QComboBox*>(widget))
        height = std::min(height, widget->sizeHint().height());  // the template's height includes the drop-down
    widget->setGeometry(rect.left, rect.top, rect.right - rect.left, height);
    widget->setVisible(item.style & WS_VISIBLE);
    widget->setEnabled(!(item.style & WS_DISABLED));
    return widget;
}

// ---- each window class's own procedure ----

// STATIC: text drawn in its style's alignment; a picture draws itself.
LRESULT StaticProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* text = dynamic_cast<StaticText*>(WidgetOf(hwnd));
    DeviceContext* context = text ? PaintingContextOf(hwnd) : nullptr;
    if (message == WM_ERASEBKGND && context && context->painter) {
        context->painter->fillRect(text->rect(), text->palette().window());
        return TRUE;
    }
    if (message == WM_PAINT && context && context->painter) {
        const DWORD type = StyleOf(hwnd) & SS_TYPEMASK;
        const UINT format = type == SS_CENTER ? DT_CENTER | DT_WORDBREAK
                            : type == SS_RIGHT ? DT_RIGHT | DT_WORDBREAK
                            : type == SS_LEFTNOWORDWRAP ? DT_LEFT
                                                        : DT_LEFT | DT_WORDBREAK;
        context->font = FontOf(FontOfWindow(hwnd));
        context->backgroundMode = TRANSPARENT;
        wchar_t buffer[1024];
        const int n = GetWindowTextW(hwnd, buffer, 1024);
        RECT rect{0, 0, text->width(), text->height()};
        CDC::FromHandle(static_cast<HDC>(context))->DrawText(std::wstring(buffer, static_cast<std::size_t>(n)), &rect, format);
        return 0;
    }
    return CommonControlProc(hwnd, message, wParam, lParam);
}

// COMBOBOX: the drop-down list's strings and their data.
LRESULT ComboBoxProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* combo = qobject_cast<QComboBox*>(WidgetOf(hwnd));
    if (!combo)
        return CommonControlProc(hwnd, message, wParam, lParam);
    const int index = static_cast<int>(wParam);
    const bool valid = index >= 0 && index < combo->count();
    switch (message) {
    case CB_ADDSTRING:
        combo->addItem(QString::fromWCharArray(reinterpret_cast<const wchar_t*>(lParam)));
        return combo->count() - 1;
    case CB_GETCOUNT: return combo->count();
    case CB_GETCURSEL: return combo->currentIndex();
    case CB_SETCURSEL:
        combo->setCurrentIndex(valid ? index : -1);
        return valid ? index : CB_ERR;
    case CB_GETLBTEXT:
        if (!valid)
            return CB_ERR;
        *reinterpret_cast<std::wstring*>(lParam) = combo->itemText(index).toStdWString();
        return combo->itemText(index).size();
    case CB_GETITEMDATA: return valid ? combo->itemData(index).toLongLong() : CB_ERR;
    case CB_SETITEMDATA:
        if (!valid)
            return CB_ERR;
        combo->setItemData(index, QVariant::fromValue(static_cast<qlonglong>(lParam)));
        return 0;
    case CB_RESETCONTENT: combo->clear(); return 0;
    default: return CommonControlProc(hwnd, message, wParam, lParam);
    }
}

// SysDateTimePick32: its value as a SYSTEMTIME.
LRESULT DateTimePickProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* picker = qobject_cast<QDateTimeEdit*>(WidgetOf(hwnd));
    auto* time = reinterpret_cast<SYSTEMTIME*>(lParam);
    if (picker && message == DTM_GETSYSTEMTIME && time) {
        const QDateTime value = picker->dateTime();
        *time = SYSTEMTIME{static_cast<WORD>(value.date().year()), static_cast<WORD>(value.date().month()),
                           static_cast<WORD>(value.date().dayOfWeek() % 7), static_cast<WORD>(value.date().day()),
                           static_cast<WORD>(value.time().hour()), static_cast<WORD>(value.time().minute()),
                           static_cast<WORD>(value.time().second()), 0};
        return GDT_VALID;
    }
    if (picker && message == DTM_SETSYSTEMTIME && time) {
        const QDateTime value(QDate(time->wYear, time->wMonth, time->wDay), QTime(time->wHour, time->wMinute, time->wSecond));
        if (!value.isValid())
            return FALSE;
        picker->setDateTime(value);
        return TRUE;
    }
    return CommonControlProc(hwnd, message, wParam, lParam);
}

// EDIT: its text line by line.
LRESULT EditProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != EM_GETLINECOUNT && message != EM_GETLINE)
        return CommonControlProc(hwnd, message, wParam, lParam);
    wchar_t buffer[4096];
    const int n = GetWindowTextW(hwnd, buffer, 4096);
    const QStringList lines = QString::fromWCharArray(buffer, n).split(QLatin1Char('\n'));
    if (message == EM_GETLINECOUNT)
        return lines.size();
    const int index = static_cast<int>(wParam);
    if (index < 0 || index >= lines.size())
        return 0;
    *reinterpret_cast<std::wstring*>(lParam) = lines[index].toStdWString();
    return lines[index].size();
}

// msctls_trackbar32: the range, the position, the line and page sizes.
LRESULT TrackBarProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* track = dynamic_cast<TrackBar*>(WidgetOf(hwnd));
    if (!track)
        return CommonControlProc(hwnd, message, wParam, lParam);
    switch (message) {
    case TBM_GETPOS: return track->pos;
    case TBM_GETRANGEMIN: return track->min;
    case TBM_GETRANGEMAX: return track->max;
    case TBM_SETPOS: track->SetPos(static_cast<int>(lParam)); return 0;
    case TBM_SETRANGE:
        track->min = LOWORD(static_cast<std::uintptr_t>(lParam));
        track->max = HIWORD(static_cast<std::uintptr_t>(lParam));
        track->SetPos(track->pos);
        return 0;
    case TBM_SETRANGEMIN: track->min = static_cast<int>(lParam); track->SetPos(track->pos); return 0;
    case TBM_SETRANGEMAX: track->max = static_cast<int>(lParam); track->SetPos(track->pos); return 0;
    case TBM_SETLINESIZE: { const int old = track->line; track->line = static_cast<int>(lParam); return old; }
    case TBM_GETLINESIZE: return track->line;
    case TBM_SETPAGESIZE: { const int old = track->page; track->page = static_cast<int>(lParam); return old; }
    case TBM_GETPAGESIZE: return track->page;
    case WM_PAINT:
        if (DeviceContext* context = PaintingContextOf(hwnd); context && context->painter)
            track->DefaultPaint(*context->painter);
        return 0;
    default: return CommonControlProc(hwnd, message, wParam, lParam);
    }
}

// BUTTON: a check box's state.
LRESULT ButtonProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* button = qobject_cast<QAbstractButton*>(WidgetOf(hwnd));
    if (button && message == BM_GETCHECK)
        return button->isChecked() ? BST_CHECKED : BST_UNCHECKED;
    if (button && message == BM_SETCHECK) {
        button->setChecked(wParam == BST_CHECKED);
        return 0;
    }
    return CommonControlProc(hwnd, message, wParam, lParam);
}

// The class library's binding of every window of its classes: the record and
// widget made on WM_CREATE, then the window's object (when one is bound) or
// its class's procedure, and the record dropped on WM_DESTROY.
LRESULT ClassLibProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, WNDPROC classProc)
{
    if (message == WM_CREATE && !Records().count(hwnd)) {
        Record& record = Records()[hwnd];
        record.object = t_pending.object;
        record.classProc = classProc;
        if (t_pending.item) {
            record.id = t_pending.item->id;
            record.style = t_pending.item->style;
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
    const LRESULT result = object ? object->WindowProc(message, wParam, lParam) : classProc(hwnd, message, wParam, lParam);
    if (message == WM_DESTROY) {
        if (CWnd* gone = ObjectOf(hwnd))
            gone->m_hWnd = nullptr;
        Unbind(hwnd);
    }
    return result;
}

template <WNDPROC ClassProc>
LRESULT BoundProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return ClassLibProc(hwnd, message, wParam, lParam, ClassProc);
}

}  // namespace

void RegisterWindowClasses()
{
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

void SetStyleOf(HWND hwnd, DWORD style)
{
    if (const auto it = Records().find(hwnd); it != Records().end())
        it->second.style = style;
}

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

HWND CreateChildControl(HWND parent, const DialogItem& item, QWidget* host, const QRect& pixels)
{
    RegisterWindowClasses();
    const Pending saved = t_pending;
    t_pending = {parent, &item, nullptr};
    HWND hwnd = CreateWindowExW(item.exStyle, item.className.c_str(), item.text.c_str(), item.style | WS_CHILD, item.x,
                                item.y, item.cx, item.cy, parent, nullptr, nullptr, nullptr);
    t_pending = saved;
    if (QWidget* widget = WidgetOf(hwnd)) {
        widget->setParent(host);
        widget->setGeometry(pixels);
        widget->setVisible(item.style & WS_VISIBLE);
    }
    return hwnd;
}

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
