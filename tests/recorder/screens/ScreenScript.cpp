/*
 * Answers message boxes, sends synthetic Qt key and mouse events, and works through a queue of
 * conditions and actions from timers, so that a test can act on a screen while the call that shows
 * it is still blocked. Do and WaitFor append to one list of steps. Start sets a repeating timer
 * whose ticks call Poll, and Poll moves an index through that list. Conditions are tested inside
 * the tick, while actions are posted to run after it. The steps belong in the list before Start,
 * because the timer ends for good once it finds the list finished.
 */
#include "tests/recorder/screens/ScreenScript.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QTreeView>
#include <QWidget>

#include "platform/base/text.h"
#include "platform/classlib/classlib.h"

AnsweredMessageBoxes::AnsweredMessageBoxes()
{
    // The low four bits of type hold the button set and the icon bits lie above them: MB_YESNO
    // with a question icon is 0x24, and masked it is 4, MB_YESNO again. yesNo is read when the box
    // comes up, so a test may change it between two boxes.
    platform::SetMessageBoxHook([this](const std::wstring& text, const std::wstring&, UINT type) {
        texts.push_back(platform::ToUtf8(text));
        return (type & 0x0F) == MB_YESNO ? yesNo : IDOK;
    });
}

AnsweredMessageBoxes::~AnsweredMessageBoxes() { platform::SetMessageBoxHook(nullptr); }

void PressKey(QWidget* widget, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

bool TapItem(QWidget* view, const std::string& text)
{
    // The cast gives null for a widget that is not a QTreeView, which then counts as text not
    // found. When several items show the text, the first match is tapped.
    auto* tree = qobject_cast<QTreeView*>(view);
    const QModelIndexList found =
        tree ? tree->model()->match(tree->model()->index(0, 0), Qt::DisplayRole, QString::fromStdString(text), 1,
                                    Qt::MatchExactly | Qt::MatchRecursive)
             : QModelIndexList{};
    if (found.isEmpty())
        return false;
    // visualRect depends on the scroll position, so the item is scrolled into view before its
    // centre is measured.
    tree->scrollTo(found.front());
    const QPoint at = tree->visualRect(found.front()).center();
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, at, tree->viewport()->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::MouseButtons(Qt::LeftButton) : Qt::NoButton,
                          Qt::NoModifier);
        QApplication::sendEvent(tree->viewport(), &event);
    }
    return true;
}

void Tap(QWidget* widget, int x, int y)
{
    const QPoint at(x, y);
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, at, widget->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::MouseButtons(Qt::LeftButton) : Qt::NoButton,
                          Qt::NoModifier);
        QApplication::sendEvent(widget, &event);
    }
}

void TypeText(QWidget* widget, const std::string& text)
{
    for (const QChar ch : QString::fromStdString(text)) {
        // The character travels as the event's text, with key code 0, so a handler that looks at
        // key codes does not recognise it.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(widget, &press);
    }
}

ScreenScript& ScreenScript::Do(std::function<void()> step)
{
    m_steps.push_back({nullptr, std::move(step), {}});
    return *this;
}

ScreenScript& ScreenScript::WaitFor(std::function<bool()> condition, std::string what)
{
    m_steps.push_back({std::move(condition), nullptr, std::move(what)});
    return *this;
}

void ScreenScript::Start(std::function<void()> rescue)
{
    m_rescue = std::move(rescue);
    m_waitingSince = std::chrono::steady_clock::now();
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [this, timer] {
        // Done is already true when the last action is merely posted, hence the check of the
        // pending flag. deleteLater is needed because this lambda belongs to the timer and is
        // still running.
        if ((Done() && !m_actionPending) || m_failed) {
            timer->stop();
            timer->deleteLater();
            return;
        }
        Poll();
    });
    timer->start(5);
}

void ScreenScript::Poll()
{
    while (!Done() && !m_actionPending) {
        Step& step = m_steps[m_next];
        if (step.condition) {
            if (!step.condition()) {
                if (std::chrono::steady_clock::now() - m_waitingSince > std::chrono::seconds(20)) {
                    // Set before the rescue runs, so that the next tick stops the timer and the
                    // failure is reported once.
                    m_failed = true;
                    ADD_FAILURE() << "never came: " << step.what;
                    if (m_rescue)
                        m_rescue();
                }
                return;
            }
            ++m_next;
            m_waitingSince = std::chrono::steady_clock::now();
            continue;
        }
        // An action runs from a timer of its own: what it starts (a nested
        // loop, a message box) may run for long, and the polls go on in it,
        // which they could not from inside the poll timer's own call.
        ++m_next;
        m_actionPending = true;
        QTimer::singleShot(0, [this, action = step.action] {
            // Cleared before the action runs, not after it: if the action opens a message box, the
            // steps behind it must go on in that box's loop. The 20 seconds of the next wait also
            // count from here.
            m_actionPending = false;
            m_waitingSince = std::chrono::steady_clock::now();
            action();
        });
        return;
    }
}
