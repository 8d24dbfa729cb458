// The display's resolution and the rule that scales the skin's 96-dpi pixel
// positions to it; the Start-menu corner of every screen.
#pragma once

#include "platform/base/wintypes.h"
#include "platform/windows/windows.h"

// One device capability of the whole screen, or -1 without a device context.
LONG ScreenDeviceCaps(int index);

// The screen's pixels per logical inch, read once per process.
LONG LogPixelsX();
LONG LogPixelsY();

// v x dpi / base, a half rounded away from zero (base is 96 everywhere).
LONG ScaleForDpi(LONG v, LONG dpi, LONG base);

// The screens, each with its own Start-menu corner flag.
enum class ScreenKind { Main, FolderSelection, Record, Settings, Alarm, About, Count };

// A tap at x, y (the dialog's client pixels): taps in the 29 x 29 corner
// alternate between opening the Start menu (the Windows key, pressed and
// let go) and doing nothing; a tap elsewhere starts the sequence over.
// Returns whether the Start menu was opened.
bool HandleStartMenuCorner(ScreenKind screen, int x, int y);
// The same for a WM_LBUTTONDOWN's lParam (x in the low word, y in the high).
bool HandleStartMenuCornerTap(ScreenKind screen, LPARAM lParam);
