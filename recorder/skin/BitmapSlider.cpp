/*
 * Paints a track bar from bitmaps and gives Left and Right an optional step. OnPaint draws the
 * channel and then the thumb over it, taking the focused pair while the control has the focus.
 * OnKeyDown moves the position itself and then tells the parent through NotifyParent, so the
 * parent needs no separate handling for these keys.
 */
#include "recorder/skin/BitmapSlider.h"

#include <algorithm>

BOOL CBitmapSlider::SetBitmaps(UINT nChannel, UINT nThumb, UINT nChannelFocused, UINT nThumbFocused)
{
    // The old bitmaps go first, so the skin can be set again on the same slider.
    m_bmChannel.DeleteObject();
    m_bmChannelFocused.DeleteObject();
    m_bmThumb.DeleteObject();
    m_bmThumbFocused.DeleteObject();
    if (!m_bmChannel.LoadBitmap(nChannel) || !m_bmThumb.LoadBitmap(nThumb))
        return FALSE;
    if (nChannelFocused != 0)
        m_bmChannelFocused.LoadBitmap(nChannelFocused);
    if (nThumbFocused != 0)
        m_bmThumbFocused.LoadBitmap(nThumbFocused);
    return TRUE;
}

int CBitmapSlider::ThumbLeft(int windowWidth, int thumbWidth, int pos, int max)
{
    // The thumb travels the window's width less its own, so it stays inside at both ends: 200 wide
    // with a thumb of 20, position 50 of 100 gives 90, and 100 gives 180.
    return max == 0 ? 0 : ((windowWidth - thumbWidth) * pos) / max;
}

LRESULT CBitmapSlider::OnPaint(WPARAM, LPARAM)
{
    const CPaintDC dc(m_hWnd);
    if (!dc)
        return 0;
    const bool focused = ::GetFocus() == m_hWnd;
    CBitmap& channel = focused ? m_bmChannelFocused : m_bmChannel;
    CBitmap& thumb = focused ? m_bmThumbFocused : m_bmThumb;
    RECT window;
    GetWindowRect(&window);
    const int width = window.right - window.left;
    const int height = window.bottom - window.top;

    CDC memory;
    memory.CreateCompatibleDC(dc.Get());
    if (memory.SelectObject(&channel))
        dc->BitBlt(0, 0, width, height, &memory, 0, 0, SRCCOPY);
    BITMAP info{};
    thumb.GetBitmap(&info);
    const int max = static_cast<int>(::SendMessageW(m_hWnd, TBM_GETRANGEMAX, 0, 0));
    const int pos = static_cast<int>(::SendMessageW(m_hWnd, TBM_GETPOS, 0, 0));
    if (memory.SelectObject(&thumb))
        dc->BitBlt(ThumbLeft(width, info.bmWidth, pos, max), 0, info.bmWidth, info.bmHeight, &memory, 0, 0, SRCCOPY);
    memory.DeleteDC();
    return 0;
}

// Left and Right move by the key step, told to the parent as the track
// bar's own line moves are.
LRESULT CBitmapSlider::OnKeyDown(WPARAM wParam, LPARAM)
{
    const auto key = static_cast<WORD>(wParam);
    // Without a step, for other keys or when disabled, the track bar's own handling runs.
    if (m_keyStep == 0 || (key != VK_LEFT && key != VK_RIGHT) || !IsWindowEnabled())
        return Default();
    // Stops at the range's ends: from 30 with a step of 50 and a minimum of 0, Left goes to 0.
    const int to = key == VK_LEFT ? std::max(GetPos() - m_keyStep, GetRangeMin())
                                  : std::min(GetPos() + m_keyStep, GetRangeMax());
    SetPos(to);
    // Setting a position by code sends no WM_HSCROLL, so the move and its end are both sent here.
    NotifyParent(key == VK_LEFT ? TB_LINEUP : TB_LINEDOWN);
    NotifyParent(TB_ENDTRACK);
    return 0;
}

void CBitmapSlider::NotifyParent(UINT code)
{
    if (CWnd* parent = GetParent())
        parent->SendMessage(WM_HSCROLL, MAKEWPARAM(static_cast<WORD>(code), static_cast<WORD>(GetPos())),
                            reinterpret_cast<LPARAM>(m_hWnd));
}

const MessageMap* CBitmapSlider::GetMessageMap() const
{
    static const MessageMap map{CSliderCtrl::GetMessageMap(),
                                {MapMessage(WM_PAINT, &CBitmapSlider::OnPaint),
                                 MapMessage(WM_KEYDOWN, &CBitmapSlider::OnKeyDown)}};
    return &map;
}
