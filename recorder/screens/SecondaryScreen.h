// What every secondary screen (folders, settings, alarm, about) shares: a
// full-screen skinned dialog with its soft-key menu and the skin's transport
// buttons and slider as inert decoration; the soft key "Cancel", a tap in
// the Start-menu corner and activation handled as on every screen.
#pragma once

#include <map>

#include "platform/classlib/classlib.h"
#include "recorder/skin/BitmapButton.h"
#include "recorder/skin/BitmapSlider.h"
#include "recorder/skin/Scaling.h"

class CSecondaryScreen : public CDialog {
protected:
    CSecondaryScreen(UINT templateId, UINT menuId, ScreenKind kind, CWnd* pParent);
    ~CSecondaryScreen() override;

    // Binds the buttons and the slider; a screen binds its own controls too.
    void DoDataExchange(CDataExchange* pDX) override;
    const MessageMap* GetMessageMap() const override;
    // The frame: menu bar, full screen, the buttons and the slider in place.
    // False when the menu bar cannot be made: the screen stops initialising.
    bool InitFrame();

private:
    void OnCancelCommand();
    LRESULT OnLButtonDown(WPARAM wParam, LPARAM lParam);
    LRESULT OnActivate(WPARAM wParam, LPARAM lParam);

    UINT m_menuId;
    ScreenKind m_kind;
    CCommandBar m_menuBar;
    std::map<int, CBitmapButton> m_buttons;
    CBitmapSlider m_slider;
};
