// The class library: windows as objects with message maps, modal dialogs
// built from templates, and the controls on them, shown with Qt Widgets on
// one device screen. Each family of classes has a header of its own; this
// one gathers them.
//
// Contract
// - Every CWnd is a window of the window system (m_hWnd), so messages,
//   timers and broadcasts reach it; its widget follows the window's state.
// - The display is one screen of SM_CXSCREEN x SM_CYSCREEN device pixels at
//   LOGPIXELSX/Y dots per inch, from PARLEX_SCREEN (e.g. "240x320@96",
//   "480x640@192"), else "480x640@192" where the desktop's scale is 1.5 or
//   more and "240x320@96" below; each device pixel is one of the display's.
//   Each dialog covers the one before it; message boxes sit on top.
// - Dialog units convert with the base units of the dialog font ("MS Shell
//   Dlg" 8 pt, realised as DejaVu Sans Condensed): 6 x 13 pixels at 96 dpi,
//   so 160 x 132 units cover 240 x 214 pixels.
// - DoModal runs a message loop of its own (nested in whichever runs) until
//   EndDialog; the window and its controls are gone when it returns.
// - All of it runs on the program's one user-interface thread.
#pragma once

#include "platform/classlib/gdi.h"
#include "platform/classlib/menu.h"
#include "platform/classlib/wnd.h"
#include "platform/classlib/controls.h"
#include "platform/classlib/views.h"
#include "platform/classlib/application.h"
#include "platform/classlib/accessibility.h"
