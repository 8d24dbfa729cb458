// The track bar ("msctls_trackbar32").
#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>

#include <algorithm>

#include "platform/classlib/accessibility.h"
#include "platform/classlib/internal.h"

namespace platform::classlib {

namespace {

// The track bar: range, position, line and page sizes; taps, drags and keys
// move the position and tell the parent with WM_HSCROLL. It paints through
// its window, so an object may draw it.
class TrackBar : public QWidget {
public:
    TrackBar(HWND hwnd, QWidget* parent) : QWidget(parent), m_hwnd(hwnd)
    {
        setFocusPolicy(Qt::StrongFocus);
        SetAccessibleRoleOf(this, QAccessible::Slider);
    }

    int min = 0, max = 100, pos = 0, line = 1, page = 20;
    // The position (or a level meter's measure) in words, for screen
    // readers: where there are words, they are the value read, and no
    // number is.
    QString words;
    bool isLevel = false;  // a level meter (SetAccessibleLevel)

    void SetPos(int p)
    {
        const int was = pos;
        pos = std::clamp(p, min, std::max(min, max));
        update();
        // Without words every new position is announced; with words, only
        // a move by a key is (playing moves it every second).
        if (pos != was && words.isEmpty() && QAccessible::isActive()) {
            QAccessibleValueChangeEvent event(this, pos);
            QAccessible::updateAccessibility(&event);
        }
    }

    // A screen reader's move of the thumb, as a drag to there and a release.
    void MoveTo(int to)
    {
        Move(TB_THUMBPOSITION, to);
        Notify(TB_ENDTRACK);
    }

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

    // Taps reach the window first (WM_LBUTTONDOWN, WM_MOUSEMOVE,
    // WM_LBUTTONUP), so an object may take them.
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton)
            SendMessageW(m_hwnd, WM_LBUTTONDOWN, MK_LBUTTON, PointOf(event));
    }

    void mouseMoveEvent(QMouseEvent* event) override
    {
        SendMessageW(m_hwnd, WM_MOUSEMOVE, (event->buttons() & Qt::LeftButton) ? MK_LBUTTON : 0, PointOf(event));
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton)
            SendMessageW(m_hwnd, WM_LBUTTONUP, 0, PointOf(event));
    }

    // Keys reach the window first (WM_KEYDOWN), so an object may take them.
    void keyPressEvent(QKeyEvent* event) override
    {
        WORD key = 0;
        switch (event->key()) {
        case Qt::Key_Left: key = VK_LEFT; break;
        case Qt::Key_Up: key = VK_UP; break;
        case Qt::Key_Right: key = VK_RIGHT; break;
        case Qt::Key_Down: key = VK_DOWN; break;
        case Qt::Key_PageUp: key = VK_PRIOR; break;
        case Qt::Key_PageDown: key = VK_NEXT; break;
        case Qt::Key_Home: key = VK_HOME; break;
        case Qt::Key_End: key = VK_END; break;
        default: QWidget::keyPressEvent(event); return;
        }
        PressKey(key);
    }

public:
    // A key that moves the thumb, through the window (its owner may move it
    // its own way).
    void PressKey(WORD key)
    {
        SendMessageW(m_hwnd, WM_KEYDOWN, key, 0);
        // The owner has given the new place its words by now: they are said
        // (a reader does not read a new description of its own).
        if (!words.isEmpty() && QAccessible::isActive())
            platform::AnnounceToScreenReaders(ParentOf(m_hwnd), words.toStdWString());
    }

    // The track bar's own keys: a line, a page, either end.
    bool KeyDown(WORD key)
    {
        switch (key) {
        case VK_LEFT:
        case VK_UP: Move(TB_LINEUP, pos - line); break;
        case VK_RIGHT:
        case VK_DOWN: Move(TB_LINEDOWN, pos + line); break;
        case VK_PRIOR: Move(TB_PAGEUP, pos - page); break;
        case VK_NEXT: Move(TB_PAGEDOWN, pos + page); break;
        case VK_HOME: Move(TB_TOP, min); break;
        case VK_END: Move(TB_BOTTOM, max); break;
        default: return false;
        }
        Notify(TB_ENDTRACK);
        return true;
    }

    // The track bar's own taps: on the thumb a drag begins, beside it the
    // thumb moves a page toward the tap.
    void Press(int x)
    {
        setFocus();
        const int thumbLeft = ThumbLeft();
        if (x >= thumbLeft && x < thumbLeft + ThumbWidth()) {
            m_dragging = true;
            m_grab = x - thumbLeft;
            return;
        }
        const int at = PositionAt(x);
        if (at > pos)
            Move(TB_PAGEDOWN, pos + page);
        else if (at < pos)
            Move(TB_PAGEUP, pos - page);
        Notify(TB_ENDTRACK);
    }

    void Drag(int x)
    {
        if (!m_dragging)
            return;
        const int travel = std::max(1, width() - ThumbWidth());
        Move(TB_THUMBTRACK, min + static_cast<int>(static_cast<long long>(x - m_grab) * (max - min) / travel));
    }

    void Release()
    {
        if (!m_dragging)
            return;
        m_dragging = false;
        Notify(TB_THUMBPOSITION);
        Notify(TB_ENDTRACK);
    }

protected:
    void focusInEvent(QFocusEvent*) override { update(); }
    void focusOutEvent(QFocusEvent*) override { update(); }

private:
    int ThumbWidth() const { return std::max(6, height() * 2); }
    int ThumbLeft() const
    {
        return max > min ? static_cast<int>(static_cast<long long>(width() - ThumbWidth()) * (pos - min) / (max - min)) : 0;
    }
    int PositionAt(int x) const
    {
        const int travel = std::max(1, width() - ThumbWidth());
        return min + static_cast<int>((x - ThumbWidth() / 2.0) * (max - min) / travel);
    }
    static LPARAM PointOf(const QMouseEvent* event)
    {
        const QPoint at = event->position().toPoint();
        return MAKELPARAM(static_cast<WORD>(at.x()), static_cast<WORD>(at.y()));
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

// The track bar as a screen reader sees it: a slider with its range and
// position; or, where the owner gives the value in words, a slider (or a
// level) read by its words alone, which keys and the increase and decrease
// actions move. (Qt's bridge has no text for a value, and a reader speaks
// a value as its number: the words are the description.)
class TrackBarAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit TrackBarAccessible(TrackBar* track) : QAccessibleWidget(track, QAccessible::Slider) {}

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface)
            return Track()->words.isEmpty() ? static_cast<QAccessibleValueInterface*>(this) : nullptr;
        return QAccessibleWidget::interface_cast(type);
    }

    // A level meter is an indicator: Qt's bridge knows no level bar, and a
    // progress bar is what it reads alike.
    QAccessible::Role role() const override { return Track()->isLevel ? QAccessible::ProgressBar : QAccessible::Slider; }
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        if (Track()->isLevel) {
            state.disabled = false;  // it takes no input, but its measure is live
            state.focusable = false;
            state.readOnly = true;
        }
        return state;
    }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Description && !Track()->words.isEmpty())
            return Track()->words;
        return QAccessibleWidget::text(t);
    }

    QStringList actionNames() const override
    {
        if (Track()->isLevel || !Track()->isEnabled())
            return QAccessibleWidget::actionNames();
        return QAccessibleWidget::actionNames() << increaseAction() << decreaseAction();
    }
    void doAction(const QString& action) override
    {
        if (action == increaseAction() && !Track()->isLevel)
            Track()->PressKey(VK_RIGHT);
        else if (action == decreaseAction() && !Track()->isLevel)
            Track()->PressKey(VK_LEFT);
        else
            QAccessibleWidget::doAction(action);
    }

    QVariant currentValue() const override { return Track()->pos; }
    void setCurrentValue(const QVariant& value) override
    {
        if (Track()->isEnabled())
            Track()->MoveTo(value.toInt());
    }
    QVariant maximumValue() const override { return Track()->max; }
    QVariant minimumValue() const override { return Track()->min; }
    QVariant minimumStepSize() const override { return Track()->line; }

private:
    TrackBar* Track() const { return static_cast<TrackBar*>(widget()); }
};

}  // namespace

QWidget* MakeTrackBar(HWND hwnd, QWidget* parent) { return new TrackBar(hwnd, parent); }

QAccessibleInterface* MakeTrackBarAccessible(QWidget* widget)
{
    auto* track = dynamic_cast<TrackBar*>(widget);
    return track ? new TrackBarAccessible(track) : nullptr;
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
    case WM_LBUTTONDOWN:
        if (track->isEnabled())
            track->Press(static_cast<short>(LOWORD(static_cast<std::uintptr_t>(lParam))));
        return 0;
    case WM_MOUSEMOVE:
        if (wParam & MK_LBUTTON)
            track->Drag(static_cast<short>(LOWORD(static_cast<std::uintptr_t>(lParam))));
        return 0;
    case WM_LBUTTONUP: track->Release(); return 0;
    case WM_KEYDOWN:
        if (track->isEnabled() && track->KeyDown(static_cast<WORD>(wParam)))
            return 0;
        return CommonControlProc(hwnd, message, wParam, lParam);
    default: return CommonControlProc(hwnd, message, wParam, lParam);
    }
}

}  // namespace platform::classlib

void platform::SetAccessibleLevel(HWND trackbar, const std::wstring& name)
{
    auto* track = dynamic_cast<platform::classlib::TrackBar*>(platform::classlib::WidgetOf(trackbar));
    if (!track)
        return;
    track->isLevel = true;
    platform::classlib::SetLeftOutOfAccessibility(track, false);
    track->setAccessibleName(QString::fromStdWString(name));
}

void platform::SetAccessibleValueText(HWND trackbar, const std::wstring& text)
{
    if (auto* track = dynamic_cast<platform::classlib::TrackBar*>(platform::classlib::WidgetOf(trackbar)))
        track->words = QString::fromStdWString(text);
}
