// The skin's push button: it draws one of four bitmaps, chosen by its state
// (pressed, focused, disabled, else normal), and nothing else.
#pragma once

#include "platform/classlib/classlib.h"

class CBitmapButton : public CButton {
public:
    ~CBitmapButton() override = default;

    // Bitmap resource ids; 0 for pressed, focus or disabled means none of
    // its own. TRUE when every bitmap asked for was loaded.
    BOOL LoadBitmaps(UINT nIDBitmapResource, UINT nIDBitmapResourceSel = 0, UINT nIDBitmapResourceFocus = 0,
                     UINT nIDBitmapResourceDisabled = 0);

    void DrawItem(LPDRAWITEMSTRUCT lpDIS) override;

protected:
    const MessageMap* GetMessageMap() const override;

    CBitmap m_bitmap;
    CBitmap m_bitmapSel;
    CBitmap m_bitmapFocus;
    CBitmap m_bitmapDisabled;

private:
    LRESULT OnEraseBkgnd(WPARAM, LPARAM);
};
