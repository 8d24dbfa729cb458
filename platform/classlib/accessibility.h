// What screen readers hear of the class library's windows, beside what the
// windows show. A control is read by its text; these give it more where the
// text is a symbol or a placeholder ("|<" is "Previous"), or is not spoken
// text at all (a slider's time, a list's rows).
#pragma once

#include <functional>
#include <string>

#include "platform/windows/windows.h"

namespace platform {

// The name a screen reader says for the window instead of its text.
void SetAccessibleName(HWND hwnd, const std::wstring& name);
// What a screen reader adds after the name (the key that presses it).
void SetAccessibleDescription(HWND hwnd, const std::wstring& description);
// A slider's value as words ("00:05 of 00:09"); a change is announced, so
// give it only when the text is worth hearing again.
void SetAccessibleValueText(HWND hwnd, const std::wstring& text);
// A track bar that shows a measure and takes no input (a level meter):
// screen readers see an indicator named name, from minimum to maximum;
// disabled, it is still read. Its value is the last one given.
void SetAccessibleLevel(HWND trackbar, const std::wstring& name, double minimum, double maximum);
void SetAccessibleLevelValue(HWND trackbar, double value);
// Decoration that does nothing (the skin's inert buttons): screen readers
// do not see the window at all.
void LeaveOutOfAccessibility(HWND hwnd);
// Says text to screen readers once, as a notification of the window (a
// warning shown, a state changed), where a label's new text is not read.
// The focus stays where it is.
void AnnounceToScreenReaders(HWND hwnd, const std::wstring& text);
// A list view's rows as a screen reader reads them: the text of an item
// (by its index), in place of its first column's.
void SetAccessibleItemNamer(HWND list, std::function<std::wstring(int item)> namer);

}  // namespace platform
