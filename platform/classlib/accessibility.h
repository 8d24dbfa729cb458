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
// A track bar's value as words ("00:05 of 00:09", "good"): screen readers
// read the words and no number. The words of a new place are read when a
// key (or a reader's increase or decrease) moves it, so give them as the
// place changes; other changes are not announced.
void SetAccessibleValueText(HWND trackbar, const std::wstring& text);
// A track bar that shows a measure and takes no input (a level meter):
// screen readers see an indicator named name, read by the words given
// (SetAccessibleValueText); disabled, it is still read.
void SetAccessibleLevel(HWND trackbar, const std::wstring& name);
// Decoration that does nothing (the skin's inert buttons): screen readers
// do not see the window at all.
void LeaveOutOfAccessibility(HWND hwnd);
// Says text to screen readers once, as a notification of the window (a
// warning shown, a state changed), where a label's new text is not read.
// The focus stays where it is.
void AnnounceToScreenReaders(HWND hwnd, const std::wstring& text);
// A list view's cells as a screen reader reads them: the text of an item's
// column (subItem) in place of the one shown, or the shown one where the
// namer gives none.
void SetAccessibleItemNamer(HWND list, std::function<std::wstring(int item, int subItem)> namer);

}  // namespace platform
