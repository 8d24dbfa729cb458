// Drives a modal screen from inside its own message loop, as a person would:
// each step runs once the condition before it holds. A condition that does
// not come true in 20 s fails the test and runs the rescue (which ends the
// screen), so a broken screen never hangs the test.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/wintypes.h"

class QWidget;

// While it lives, every message box is answered at once (OK, or yesNo for a
// question with Yes and No) and its text kept (UTF-8), instead of waiting
// for a person.
class AnsweredMessageBoxes {
public:
    AnsweredMessageBoxes();
    ~AnsweredMessageBoxes();
    AnsweredMessageBoxes(const AnsweredMessageBoxes&) = delete;
    AnsweredMessageBoxes& operator=(const AnsweredMessageBoxes&) = delete;
    std::vector<std::string> texts;
    int yesNo = IDYES;  // the answer to a question with Yes and No
};

// A key pressed and let go on a widget, and text typed into one, as a
// person would.
void PressKey(QWidget* widget, int key);
void TypeText(QWidget* widget, const std::string& text);
// A tap (press and release of the left button) on the item of a tree or list
// view that shows the text; false when no item shows it.
bool TapItem(QWidget* view, const std::string& text);
// A tap at x, y of a widget.
void Tap(QWidget* widget, int x, int y);

class ScreenScript {
public:
    ScreenScript& Do(std::function<void()> step);
    ScreenScript& WaitFor(std::function<bool()> condition, std::string what);
    // Polls from whichever loop runs, every few milliseconds, from now on.
    void Start(std::function<void()> rescue);
    bool Done() const { return m_next >= m_steps.size(); }

private:
    struct Step {
        std::function<bool()> condition;  // empty for an action
        std::function<void()> action;
        std::string what;
    };
    void Poll();

    std::vector<Step> m_steps;
    std::size_t m_next = 0;
    std::function<void()> m_rescue;
    std::chrono::steady_clock::time_point m_waitingSince;
    bool m_failed = false;
    bool m_actionPending = false;
};
