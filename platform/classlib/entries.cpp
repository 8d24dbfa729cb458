// The controls a value is typed or picked in: edit boxes, drop-down lists,
// and date and time pickers.
#include <algorithm>

#include <QAbstractItemView>
#include <QAccessible>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTimer>

#include "platform/classlib/accessibility.h"
#include "platform/classlib/internal.h"

namespace platform::classlib {

namespace {

// A time picker shows hours and minutes in the locale's way; its value
// keeps the seconds it was given.
QString HoursAndMinutes(QString format)
{
    static const QRegularExpression seconds(QStringLiteral("[:.,]?s{1,2}([.,]z{1,3})?"));
    return format.remove(seconds).trimmed();
}

}  // namespace

QWidget* MakeEdit(HWND hwnd, const DialogItem& item, QWidget* parent)
{
    const QString text = QString::fromStdWString(item.text);
    if (item.style & ES_MULTILINE) {
        auto* edit = new QPlainTextEdit(text, parent);
        // Tab goes on to the next control, as Shift+Tab goes back: a dialog's
        // text box takes no tab characters (ES_WANTRETURN takes Return only).
        edit->setTabChangesFocus(true);
        QObject::connect(edit, &QPlainTextEdit::textChanged, [hwnd, edit] { TextEdited(hwnd, edit->toPlainText()); });
        return edit;
    }
    auto* edit = new QLineEdit(text, parent);
    // Typed, or set by an assistive technology: the window's text follows
    // (a text the program set is the window's already).
    QObject::connect(edit, &QLineEdit::textChanged, [hwnd](const QString& t) {
        wchar_t now[1024] = {};
        const int length = GetWindowTextW(hwnd, now, 1024);
        if (QString::fromWCharArray(now, length) != t)
            TextEdited(hwnd, t);
    });
    return edit;
}

QWidget* MakeComboBox(HWND hwnd, QWidget* parent)
{
    auto* combo = new QComboBox(parent);
    QObject::connect(combo, QOverload<int>::of(&QComboBox::activated), [hwnd](int) {
        SendMessageW(ParentOf(hwnd), WM_COMMAND, MAKEWPARAM(static_cast<WORD>(IdOf(hwnd)), CBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(hwnd));
    });
    // A choice changed by keys on the closed box is said (a reader hears the
    // open list's rows itself).
    QObject::connect(combo, &QComboBox::currentTextChanged, [combo, hwnd](const QString& text) {
        if (combo->hasFocus() && !combo->view()->isVisible() && QAccessible::isActive())
            platform::AnnounceToScreenReaders(ParentOf(hwnd), text.toStdWString());
    });
    return combo;
}

// The date picker's calendar, sized as at 96 dpi at any scale: Qt sizes
// each of its cells from the text and the style's margins and a pixel more,
// and gives its popup window at least 200 pixels' width, at any dpi; both
// scale here.
class DeviceCalendar final : public QCalendarWidget {
public:
    // Seven columns of days and seven rows, the days' names first.
    DeviceCalendar()
    {
        setVerticalHeaderFormat(NoVerticalHeader);
        if (auto* days = findChild<QAbstractItemView*>(QStringLiteral("qt_calendar_calendarview")))
            days->installEventFilter(this);
    }

    QSize minimumSizeHint() const override
    {
        const int dpi = TheScreen().dpi;
        const int more = MulDiv(1, dpi, 96) - 1;
        const QSize hint = QCalendarWidget::minimumSizeHint() + QSize(7 * more, 7 * more);
        return {std::max(hint.width(), MulDiv(200, dpi, 96)), hint.height()};
    }

protected:
    // A screen reader hears the day the keyboard is on as the calendar
    // opens, as when the keys move to it, after the days' own focus.
    bool eventFilter(QObject* days, QEvent* event) override
    {
        if (event->type() == QEvent::FocusIn && QAccessible::isActive())
            QTimer::singleShot(0, days, [days = static_cast<QWidget*>(days)] {
                QAccessibleInterface* list = days->hasFocus() ? QAccessible::queryAccessibleInterface(days) : nullptr;
                QAccessibleInterface* day = list ? list->focusChild() : nullptr;
                if (!day)
                    return;
                QAccessibleEvent focus(days, QAccessible::Focus);
                focus.setChild(list->indexOfChild(day));
                QAccessible::updateAccessibility(&focus);
            });
        return QCalendarWidget::eventFilter(days, event);
    }
};

// A date and time field; where it has a calendar, F4 and Alt+Down open it
// (Qt opens it only by a tap on the arrow: Alt+Down would step the field
// down).
class DateTimePicker final : public QDateTimeEdit {
public:
    using QDateTimeEdit::QDateTimeEdit;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        const bool open = event->key() == Qt::Key_F4 ? event->modifiers() == Qt::NoModifier
                                                     : event->key() == Qt::Key_Down && event->modifiers() == Qt::AltModifier;
        if (open && calendarPopup() && !isReadOnly()) {
            TapArrow();
            return;
        }
        QDateTimeEdit::keyPressEvent(event);
    }

private:
    void TapArrow()
    {
        QStyleOptionComboBox option;
        option.initFrom(this);
        option.editable = true;
        option.subControls = QStyle::SC_All;
        const QPoint at = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, this).center();
        QMouseEvent tap(QEvent::MouseButtonPress, at, mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        mousePressEvent(&tap);
    }
};

QWidget* MakeDateTimePicker(const DialogItem& item, QWidget* parent)
{
    auto* picker = new DateTimePicker(QDateTime::currentDateTime(), parent);
    const bool time = (item.style & DTS_TIMEFORMAT) == DTS_TIMEFORMAT;
    picker->setDisplayFormat(time ? HoursAndMinutes(QLocale().timeFormat(QLocale::ShortFormat))
                                  : QLocale().dateFormat(QLocale::ShortFormat));
    picker->setCalendarPopup(!time && !(item.style & DTS_UPDOWN));
    if (picker->calendarPopup())
        picker->setCalendarWidget(new DeviceCalendar);
    // Each field steps round within itself: Up on 23 hours gives 0, Up
    // on the 31st the 1st, as a handheld's picker does.
    picker->setWrapping(true);
    return picker;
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

}  // namespace platform::classlib
