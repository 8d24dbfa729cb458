// What screen readers see of the class library's windows, through Qt's
// accessibility (AT-SPI on Linux). Qt's own widgets (push buttons, check
// boxes, edits, lists, menus, and the static texts, which are labels)
// describe themselves; the widgets the class library draws itself say what
// they are through a role given when they are made (AccessibleRoleOf): a
// dialog, a slider. Hidden windows, pictures and windows left out are not
// in the tree, and the device screen shows only the dialogs that take
// input, so a screen reader reads what a sighted user can use. Open popup
// menus are children of the program, as its windows are.

#include <QAccessible>
#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QAbstractItemView>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QTreeView>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <array>

#include "platform/classlib/accessibility.h"
#include "platform/classlib/internal.h"

namespace platform::classlib {

namespace {

constexpr char kRoleProperty[] = "pxAccessibleRole";
constexpr char kLeftOutProperty[] = "pxLeftOut";

// The windows' notices (AnnounceToScreenReaders): screen readers see them
// as the program's own, beside its windows, so that a notice is said
// alone and not after the names of every window around it.
QList<QPointer<QWidget>> g_notices;

bool IsNotice(const QWidget* widget)
{
    const QVariant role = widget->property(kRoleProperty);
    return role.isValid() && role.toInt() == QAccessible::Notification;
}

// A widget screen readers should see: shown, not left out, not a picture
// (role NoRole), and for the device screen's dialogs, one that takes input.
bool Readable(const QWidget* widget, bool onlyEnabled)
{
    if (!widget || widget->isWindow() || widget->isHidden() || widget->property(kLeftOutProperty).toBool())
        return false;
    if ((onlyEnabled && !widget->isEnabled()) || IsNotice(widget))
        return false;
    // A label with nothing to say is not read either.
    if (const auto* label = qobject_cast<const QLabel*>(widget))
        return !label->text().isEmpty() || !label->accessibleName().isEmpty();
    const QVariant role = widget->property(kRoleProperty);
    return !role.isValid() || role.toInt() != QAccessible::NoRole;
}

// A window the class library draws: its role, its name (the accessible name
// given, else its window's text) and the readable widgets inside it.
class WindowAccessible : public QAccessibleWidget {
public:
    WindowAccessible(QWidget* widget, QAccessible::Role role, bool onlyEnabledChildren)
        : QAccessibleWidget(widget, role), m_onlyEnabled(onlyEnabledChildren)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name) {
            const QString name = widget()->accessibleName();
            return name.isEmpty() ? widget()->windowTitle() : name;
        }
        return QAccessibleWidget::text(t);
    }

    // A dialog on the device screen is active with the screen's window: a
    // reader then counts it as the window in use, not as a dialog left
    // open beside it.
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        if (!widget()->isWindow() && widget()->window()->isActiveWindow())
            state.active = true;
        // While a popup (a menu, a calendar) holds the keys, the window under
        // it is not the one in use: the window system's activation of it
        // as the popup grabs the keys is no news to a reader.
        if (widget()->isWindow() && QApplication::activePopupWidget())
            state.active = false;
        return state;
    }

    int childCount() const override { return static_cast<int>(Children().size()); }

    QAccessibleInterface* child(int index) const override
    {
        const QList<QWidget*> children = Children();
        return index >= 0 && index < children.size() ? QAccessible::queryAccessibleInterface(children[index]) : nullptr;
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (!child || !child->object() || !child->object()->isWidgetType())
            return -1;
        return static_cast<int>(Children().indexOf(static_cast<QWidget*>(child->object())));
    }

private:
    QList<QWidget*> Children() const
    {
        QList<QWidget*> readable;
        for (QObject* object : widget()->children())
            if (object->isWidgetType() && Readable(static_cast<QWidget*>(object), m_onlyEnabled))
                readable.append(static_cast<QWidget*>(object));
        return InReadingOrder(std::move(readable));
    }

    bool m_onlyEnabled;
};

// A notice, which belongs to the program (g_notices).
class NoticeAccessible : public QAccessibleWidget {
public:
    explicit NoticeAccessible(QWidget* notice) : QAccessibleWidget(notice, QAccessible::Notification) {}

    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(qApp); }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
};

// A choice box (not editable) read with its choice as its text, which Qt's
// bridge does not give a reader otherwise ("Rate: combo box" and no rate).
// Its list, while open, is a window of the program's.
class ComboAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit ComboAccessible(QComboBox* combo) : QAccessibleWidget(combo, QAccessible::ComboBox) {}

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return Combo()->currentText();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.expandable = true;
        state.expanded = Combo()->view()->isVisible();
        state.collapsed = !state.expanded;
        return state;
    }
    QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }
    void doAction(const QString& action) override
    {
        if (action == showMenuAction() || action == pressAction())
            Combo()->showPopup();
    }

    // The text: the choice shown, read-only.
    QString text(int start, int end) const override { return Combo()->currentText().mid(start, end - start); }
    int characterCount() const override { return static_cast<int>(Combo()->currentText().size()); }
    void selection(int, int* start, int* end) const override { *start = *end = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* start, int* end) const override
    {
        *start = 0;
        *end = characterCount();
        return {};
    }

private:
    QComboBox* Combo() const { return static_cast<QComboBox*>(widget()); }
};

// A date picker's calendar, read as a list of days, each by its whole date
// ("Saturday, 19 December 2026"): Qt gives it as a table of day numbers,
// and a reader then reads the whole week at each move to another row. The
// children keep the places Qt's table gives its cells, so that the view's
// own focus and selection events name the right day: a row and a column
// of headers (hidden, left empty) around the model's cells, whose first
// row is the days' names.
class CalendarAccessible : public QAccessibleWidget {
public:
    CalendarAccessible(QAbstractItemView* view, QCalendarWidget* calendar)
        : QAccessibleWidget(view, QAccessible::List), m_calendar(calendar)
    {
    }
    ~CalendarAccessible() override
    {
        for (const QAccessible::Id id : m_days)
            if (id)
                QAccessible::deleteAccessibleInterface(id);
    }

    QString text(QAccessible::Text t) const override
    {
        if (t != QAccessible::Name || !m_calendar)
            return QAccessibleWidget::text(t);
        return QLocale().standaloneMonthName(m_calendar->monthShown()) + QLatin1Char(' ') +
               QString::number(m_calendar->yearShown());
    }
    int childCount() const override { return kChildren; }
    QAccessibleInterface* child(int index) const override
    {
        if (index < 0 || index >= kChildren)
            return nullptr;
        if (!m_days[index])
            m_days[index] = QAccessible::registerAccessibleInterface(
                new CalendarCellAccessible(const_cast<CalendarAccessible*>(this), index));
        return QAccessible::accessibleInterface(m_days[index]);
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        for (int i = 0; i < kChildren; ++i)
            if (m_days[i] && QAccessible::accessibleInterface(m_days[i]) == child)
                return i;
        return -1;
    }
    QAccessibleInterface* focusChild() const override
    {
        const QModelIndex current = View()->currentIndex();
        return View()->hasFocus() && current.isValid() ? child(ChildAt(current.row(), current.column())) : nullptr;
    }

    // What a child shows: a day, a day's name, or nothing (a header).
    enum class Shows { Nothing, DayName, Day };
    static int RowOf(int index) { return index / kStride - 1; }
    static int ColumnOf(int index) { return index % kStride - 1; }
    static int ChildAt(int row, int column) { return (row + 1) * kStride + column + 1; }
    static Shows WhatIsAt(int index)
    {
        if (RowOf(index) < 0 || ColumnOf(index) < 0)
            return Shows::Nothing;
        return RowOf(index) == 0 ? Shows::DayName : Shows::Day;
    }

    QDate DateAt(int index) const
    {
        if (!m_calendar || WhatIsAt(index) != Shows::Day)
            return {};
        // The first of the month stands in the first row of days, or in the
        // second where it would begin the first (Qt's calendar always shows
        // some days of the month before).
        const QDate first(m_calendar->yearShown(), m_calendar->monthShown(), 1);
        int column = (first.dayOfWeek() - m_calendar->firstDayOfWeek() + 7) % 7;
        if (column == 0)
            column = 7;
        return first.addDays((RowOf(index) - 1) * 7 + ColumnOf(index) - column);
    }
    QString NameOf(int index) const
    {
        switch (WhatIsAt(index)) {
        case Shows::Nothing: return {};
        case Shows::DayName:
            return QLocale().standaloneDayName(((m_calendar ? m_calendar->firstDayOfWeek() - 1 : 0) + ColumnOf(index)) % 7 + 1);
        case Shows::Day: return QLocale().toString(DateAt(index), QLocale::LongFormat);
        }
        return {};
    }
    QRect RectOf(int index) const
    {
        if (WhatIsAt(index) == Shows::Nothing)
            return {};
        const QRect cell = View()->visualRect(View()->model()->index(RowOf(index), ColumnOf(index)));
        return QRect(View()->viewport()->mapToGlobal(cell.topLeft()), cell.size());
    }
    bool IsCurrent(int index) const
    {
        const QModelIndex current = View()->currentIndex();
        return current.isValid() && ChildAt(current.row(), current.column()) == index;
    }
    QAbstractItemView* View() const { return static_cast<QAbstractItemView*>(widget()); }

private:
    // Seven columns and seven rows (the names, six weeks), each with a
    // header before it.
    static constexpr int kStride = 8;
    static constexpr int kChildren = kStride * kStride;

    // One day of the calendar.
    class CalendarCellAccessible : public QAccessibleInterface {
    public:
        CalendarCellAccessible(CalendarAccessible* list, int index) : m_list(list), m_index(index) {}

        bool isValid() const override { return m_list->isValid(); }
        QObject* object() const override { return nullptr; }
        QWindow* window() const override { return m_list->window(); }
        QAccessibleInterface* parent() const override { return m_list; }
        QAccessibleInterface* child(int) const override { return nullptr; }
        int childCount() const override { return 0; }
        int indexOfChild(const QAccessibleInterface*) const override { return -1; }
        QAccessibleInterface* childAt(int, int) const override { return nullptr; }
        QAccessibleInterface* focusChild() const override { return nullptr; }
        QString text(QAccessible::Text t) const override
        {
            return t == QAccessible::Name ? m_list->NameOf(m_index) : QString();
        }
        void setText(QAccessible::Text, const QString&) override {}
        QRect rect() const override { return m_list->RectOf(m_index); }
        QAccessible::Role role() const override
        {
            switch (WhatIsAt(m_index)) {
            case Shows::Nothing: return QAccessible::StaticText;
            case Shows::DayName: return QAccessible::ColumnHeader;
            case Shows::Day: return QAccessible::ListItem;
            }
            return QAccessible::NoRole;
        }
        QAccessible::State state() const override
        {
            QAccessible::State state;
            if (WhatIsAt(m_index) != Shows::Day) {
                state.invisible = WhatIsAt(m_index) == Shows::Nothing;
                return state;
            }
            state.focusable = state.selectable = true;
            state.selected = m_list->IsCurrent(m_index);
            state.focused = state.selected && m_list->View()->hasFocus();
            return state;
        }

    private:
        CalendarAccessible* m_list;
        int m_index;
    };

    QPointer<QCalendarWidget> m_calendar;
    mutable std::array<QAccessible::Id, kChildren> m_days{};
};

// The parts of a list a reader reads it by and never sees themselves: the
// frames of its scroll bars, and the viewport its rows are drawn in, which
// also holds a row's editor while a name is typed. The list does not count
// them among its children, so they do not name it as their parent (asked
// where they stand in it, it could only warn): the frames name none, the
// viewport the window the list is in, so an editor in it still stands in
// its window.
class ListPartAccessible : public QAccessibleWidget {
public:
    ListPartAccessible(QWidget* part, QWidget* standsIn) : QAccessibleWidget(part, QAccessible::Client), m_standsIn(standsIn) {}

    QAccessibleInterface* parent() const override
    {
        return m_standsIn ? QAccessible::queryAccessibleInterface(m_standsIn.data()) : nullptr;
    }

private:
    QPointer<QWidget> m_standsIn;
};

// The program: its windows, a popup menu while one is open (Qt leaves
// popups out of a program's children), and the notices shown.
class ProgramAccessible : public QAccessibleObject {
public:
    explicit ProgramAccessible(QObject* application) : QAccessibleObject(application) {}

    QAccessibleInterface* parent() const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::Application; }
    QAccessible::State state() const override { return {}; }

    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name ? QGuiApplication::applicationDisplayName() : QString();
    }

    int childCount() const override { return static_cast<int>(Windows().size()); }

    QAccessibleInterface* child(int index) const override
    {
        const QList<QObject*> windows = Windows();
        return index >= 0 && index < windows.size() ? QAccessible::queryAccessibleInterface(windows[index]) : nullptr;
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        return child ? static_cast<int>(Windows().indexOf(child->object())) : -1;
    }

    QAccessibleInterface* focusChild() const override
    {
        if (QWidget* focused = QApplication::focusWidget())
            return QAccessible::queryAccessibleInterface(focused);
        return nullptr;
    }

private:
    static QList<QObject*> Windows()
    {
        QList<QObject*> windows;
        for (QWindow* window : QGuiApplication::topLevelWindows()) {
            if (!window->isVisible() || window->type() == Qt::Desktop || window->type() == Qt::ToolTip)
                continue;
            if (QAccessibleInterface* root = window->accessibleRoot(); root && root->object())
                windows.append(root->object());
        }
        for (const QPointer<QWidget>& notice : g_notices)
            if (notice && notice->isVisible())
                windows.append(notice.data());
        return windows;
    }
};

QAccessibleInterface* MakeAccessible(const QString& className, QObject* object)
{
    if (object == QCoreApplication::instance() && className == QLatin1String("QApplication"))
        return new ProgramAccessible(object);
    if (!object || !object->isWidgetType())
        return nullptr;
    if (auto* combo = qobject_cast<QComboBox*>(object); combo && !combo->isEditable())
        return new ComboAccessible(combo);
    if (object->objectName() == QLatin1String("qt_calendar_calendarview"))
        if (auto* view = qobject_cast<QAbstractItemView*>(object))
            if (auto* calendar = qobject_cast<QCalendarWidget*>(view->parentWidget()))
                return new CalendarAccessible(view, calendar);
    if (auto* view = qobject_cast<QTreeView*>(object))
        return MakeItemViewAccessible(view);
    auto* widget = static_cast<QWidget*>(object);
    if (auto* list = qobject_cast<QAbstractItemView*>(widget->parentWidget())) {
        if (object->objectName() == QLatin1String("qt_scrollarea_hcontainer") ||
            object->objectName() == QLatin1String("qt_scrollarea_vcontainer"))
            return new ListPartAccessible(widget, nullptr);
        if (widget == list->viewport())
            return new ListPartAccessible(widget, list->parentWidget());
    }
    const QVariant role = widget->property(kRoleProperty);
    if (!role.isValid())
        return nullptr;
    if (role.toInt() == QAccessible::Slider)
        return MakeTrackBarAccessible(widget);
    if (role.toInt() == QAccessible::Notification)
        return new NoticeAccessible(widget);
    // The device screen reads only the dialogs that take input: the one on
    // top, or a message box and not the dialog under it.
    const bool screen = widget == ScreenWidget();
    return new WindowAccessible(widget, static_cast<QAccessible::Role>(role.toInt()), screen);
}

}  // namespace

QList<QWidget*> InReadingOrder(QList<QWidget*> widgets)
{
    // Lines from the top; a widget whose middle lies within the first
    // widget of a line belongs to that line; each line from the left.
    std::stable_sort(widgets.begin(), widgets.end(),
                     [](const QWidget* a, const QWidget* b) { return a->geometry().top() < b->geometry().top(); });
    QList<QWidget*> ordered;
    for (qsizetype start = 0; start < widgets.size();) {
        const QRect first = widgets[start]->geometry();
        qsizetype end = start + 1;
        while (end < widgets.size() && widgets[end]->geometry().center().y() <= first.bottom())
            ++end;
        QList<QWidget*> line = widgets.mid(start, end - start);
        std::stable_sort(line.begin(), line.end(),
                         [](const QWidget* a, const QWidget* b) { return a->geometry().left() < b->geometry().left(); });
        ordered.append(line);
        start = end;
    }
    return ordered;
}

QList<QWidget*> TabStopsInReadingOrder(QWidget* dialog)
{
    QList<QWidget*> controls;
    for (QObject* object : dialog->children())
        if (object->isWidgetType() && (static_cast<QWidget*>(object)->focusPolicy() & Qt::TabFocus))
            controls.append(static_cast<QWidget*>(object));
    return InReadingOrder(std::move(controls));
}

void TabInReadingOrder(QWidget* dialog)
{
    const QList<QWidget*> controls = TabStopsInReadingOrder(dialog);
    for (qsizetype i = 1; i < controls.size(); ++i)
        QWidget::setTabOrder(controls[i - 1], controls[i]);
}

QString SoftKeyShortcut(int index, int count)
{
    if (index == 0)
        return QStringLiteral("F1");
    return index + 1 == count ? QStringLiteral("F2") : QString();
}

void SetAccessibleRoleOf(QWidget* widget, int role) { widget->setProperty(kRoleProperty, role); }

int AccessibleRoleOf(const QWidget* widget)
{
    const QVariant role = widget->property(kRoleProperty);
    return role.isValid() ? role.toInt() : -1;
}

void SetLeftOutOfAccessibility(QWidget* widget, bool leftOut) { widget->setProperty(kLeftOutProperty, leftOut); }

void InstallAccessibility() { QAccessible::installFactory(&MakeAccessible); }


}  // namespace platform::classlib

namespace platform {

using namespace platform::classlib;

void SetAccessibleName(HWND hwnd, const std::wstring& name)
{
    if (QWidget* widget = WidgetOf(hwnd))
        widget->setAccessibleName(QString::fromStdWString(name));
}

void SetAccessibleDescription(HWND hwnd, const std::wstring& description)
{
    if (QWidget* widget = WidgetOf(hwnd))
        widget->setAccessibleDescription(QString::fromStdWString(description));
}

void AnnounceToScreenReaders(HWND hwnd, const std::wstring& text)
{
    QWidget* window = WidgetOf(hwnd);
    if (!window || text.empty())
        return;
    // One notification per window, which readers hear as it shows: shown
    // anew with each text. It draws nothing and takes nothing.
    auto* notice = window->findChild<QWidget*>(QStringLiteral("pxAnnouncement"), Qt::FindDirectChildrenOnly);
    if (!notice) {
        notice = new QWidget(window);
        notice->setObjectName(QStringLiteral("pxAnnouncement"));
        notice->setGeometry(0, 0, 1, 1);
        notice->setAttribute(Qt::WA_TransparentForMouseEvents);
        SetAccessibleRoleOf(notice, QAccessible::Notification);
        g_notices.removeAll(nullptr);
        g_notices.append(notice);
    }
    notice->hide();
    notice->setAccessibleName(QString::fromStdWString(text));
    notice->show();
}

void LeaveOutOfAccessibility(HWND hwnd)
{
    if (QWidget* widget = WidgetOf(hwnd))
        SetLeftOutOfAccessibility(widget, true);
}

}  // namespace platform
