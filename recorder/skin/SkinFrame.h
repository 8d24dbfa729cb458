// What every skinned screen does when it opens and whenever it is
// activated: its menu bar, full screen, and the skin's buttons and slider in
// place with their bitmaps.
#pragma once

#include <map>

#include "platform/classlib/classlib.h"
#include "recorder/skin/BitmapButton.h"
#include "recorder/skin/BitmapSlider.h"
#include "recorder/skin/Scaling.h"

// One row of the skin layout: where a button goes (96-dpi pixels, scaled)
// and its bitmaps (normal, pressed, focus, disabled) on each kind of screen;
// 0 where the screen has no such button.
struct SkinButtonLayout {
    int id;
    RECT rect;  // x, y, width, height
    UINT others[4];  // folder selection, settings, alarm, about
    UINT main[4];
    UINT record[4];
};

const std::vector<SkinButtonLayout>& SkinButtonLayouts();

// A place on the skin: its top left corner and size in 96-dpi pixels,
// scaled to the screen's dpi where a window is put there.
struct SkinPlace {
    int x, y, width, height;
};
// The window moved to the place, scaled for the screen.
void MoveToSkinPlace(CWnd& window, const SkinPlace& place);

// The position slider's place (the record screen's level meter stands
// there too).
inline constexpr SkinPlace kSkinSliderPlace{18, 156, 204, 9};
// The main screen's waveform, below the buttons.
inline constexpr SkinPlace kWaveformPlace{8, 218, 224, 68};

// Steps 2 to 6 of a screen's initialisation, after the class library's own:
// the menu bar from menuId (FALSE when it cannot be made: the screen's
// initialisation then ends with -1), full screen, the buttons the screen has
// (by id) moved to their scaled places and given their bitmaps, the slider
// in place with its bitmaps.
BOOL InitSkinFrame(CDialog& dialog, UINT menuId, ScreenKind screen, CCommandBar& menuBar,
                   const std::map<int, CBitmapButton*>& buttons, CBitmapSlider* slider);

// On every activation, whatever its state: full screen again.
void SkinFrameActivated(CDialog& dialog);
