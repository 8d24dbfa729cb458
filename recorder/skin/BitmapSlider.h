// The skin's position slider: a track bar that paints a channel bitmap
// across its whole window and a thumb bitmap at its position. Taps, drags
// and keys remain the track bar's own, but that Left and Right may move it
// by a step of their own.
#pragma once

#include "platform/classlib/classlib.h"

class CBitmapSlider : public CSliderCtrl {
public:
    ~CBitmapSlider() override = default;

    // Channel and thumb are required; 0 for a focused bitmap means none.
    BOOL SetBitmaps(UINT nChannel, UINT nThumb, UINT nChannelFocused = 0, UINT nThumbFocused = 0);

    // How far Left and Right move the thumb; 0 (the default): a line.
    void SetKeyStep(int step) { m_keyStep = step; }

    // Where the thumb's left edge goes: ((W - w) x pos) / max, 0 when max is 0.
    static int ThumbLeft(int windowWidth, int thumbWidth, int pos, int max);

protected:
    const MessageMap* GetMessageMap() const override;
    // Tells the parent of a move to the position, as the track bar's own
    // moves are told (WM_HSCROLL with the code and the position).
    void NotifyParent(UINT code);

    CBitmap m_bmChannel;
    CBitmap m_bmChannelFocused;
    CBitmap m_bmThumb;
    CBitmap m_bmThumbFocused;

private:
    LRESULT OnPaint(WPARAM, LPARAM);
    LRESULT OnKeyDown(WPARAM, LPARAM);

    int m_keyStep = 0;
};
