/*
 * Loads up to four bitmaps and paints the button by copying the one that fits its state.
 * LoadBitmaps fills the members, and DrawItem tests which of them hold a bitmap, so a state
 * without one falls back to another picture.
 */
#include "recorder/skin/BitmapButton.h"

BOOL CBitmapButton::LoadBitmaps(UINT nIDBitmapResource, UINT nIDBitmapResourceSel, UINT nIDBitmapResourceFocus,
                                UINT nIDBitmapResourceDisabled)
{
    // Emptying all four first lets the button be loaded again, and a state given 0 this time keeps
    // no earlier picture.
    m_bitmap.DeleteObject();
    m_bitmapSel.DeleteObject();
    m_bitmapFocus.DeleteObject();
    m_bitmapDisabled.DeleteObject();
    if (!m_bitmap.LoadBitmap(nIDBitmapResource))
        return FALSE;
    // From here a failure no longer ends the loading: the remaining bitmaps are still tried.
    BOOL allLoaded = TRUE;
    if (nIDBitmapResourceSel != 0 && !m_bitmapSel.LoadBitmap(nIDBitmapResourceSel))
        allLoaded = FALSE;
    if (nIDBitmapResourceFocus != 0 && !m_bitmapFocus.LoadBitmap(nIDBitmapResourceFocus))
        allLoaded = FALSE;
    if (nIDBitmapResourceDisabled != 0 && !m_bitmapDisabled.LoadBitmap(nIDBitmapResourceDisabled))
        allLoaded = FALSE;
    return allLoaded;
}

void CBitmapButton::DrawItem(LPDRAWITEMSTRUCT lpDIS)
{
    CBitmap* bitmap = &m_bitmap;
    const UINT state = lpDIS->itemState;
    // Pressed wins over focus and focus over disabled. A pressed, focused button without a pressed
    // bitmap shows the focus one.
    if ((state & ODS_SELECTED) && m_bitmapSel.m_hObject)
        bitmap = &m_bitmapSel;
    else if ((state & ODS_FOCUS) && m_bitmapFocus.m_hObject)
        bitmap = &m_bitmapFocus;
    else if ((state & ODS_DISABLED) && m_bitmapDisabled.m_hObject)
        bitmap = &m_bitmapDisabled;

    CDC* target = CDC::FromHandle(lpDIS->hDC);
    CDC memory;
    if (!target || !memory.CreateCompatibleDC(target))
        return;
    CBitmap* previous = memory.SelectObject(bitmap);
    if (!previous)
        return;  // no bitmap: nothing is drawn
    const RECT& rect = lpDIS->rcItem;
    // The copy is unscaled from the bitmap's top left corner, so a larger bitmap is cut at the
    // button's edge.
    target->BitBlt(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, &memory, 0, 0, SRCCOPY);
    memory.DeleteDC();
}

// The area under the button is never cleared before the bitmap covers it.
LRESULT CBitmapButton::OnEraseBkgnd(WPARAM, LPARAM) { return TRUE; }

const MessageMap* CBitmapButton::GetMessageMap() const
{
    static const MessageMap map{CButton::GetMessageMap(), {MapMessage(WM_ERASEBKGND, &CBitmapButton::OnEraseBkgnd)}};
    return &map;
}
