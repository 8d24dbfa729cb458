// pxplug: the Today item. It shows nothing (its window has no height); it
// holds the side button as a hot key while the Today screen runs and, on
// each press, starts what the button is assigned to: the recorder's
// shortcut with "R", after asking a running recorder to record.
#pragma once

#include "platform/shell/today.h"

// The library's entries, found by name by the Today screen (the handheld
// finds InitializeCustomItem by ordinal 240).
extern "C" {
__attribute__((visibility("default"))) BOOL DllMain(HINSTANCE hinstDLL, DWORD fdwReason, void* lpvReserved);
__attribute__((visibility("default"))) HWND InitializeCustomItem(TODAYLISTITEM* ptli, HWND hwndParent);
}
