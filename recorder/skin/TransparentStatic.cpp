/*
 * Paints a label in two steps: the erase message fills the client area with the stored colour, and
 * the paint message draws the text over it with a transparent background. SetTextShowingItsEnd
 * works before painting, by shortening the text that is stored in the window.
 */
#include "recorder/skin/TransparentStatic.h"

LRESULT CTransparentStatic::OnEraseBkgnd(WPARAM wParam, LPARAM)
{
    CDC* dc = CDC::FromHandle(reinterpret_cast<HDC>(wParam));
    if (!dc)
        return FALSE;
    RECT client;
    GetClientRect(&client);
    dc->SetBkColor(m_backgroundColor);
    dc->ExtTextOut(0, 0, ETO_OPAQUE, &client, L"");
    // TRUE tells Windows that the background is done, so it is not erased again with the class
    // brush.
    return TRUE;
}

LRESULT CTransparentStatic::OnPaint(WPARAM, LPARAM)
{
    // Opening the paint DC also sends a pending erase message, so the strip's colour is down
    // before the text.
    const CPaintDC dc(m_hWnd);
    if (!dc)
        return 0;
    RECT client;
    GetClientRect(&client);
    const std::wstring text = GetWindowText();
    CFont* previous = dc->SelectObject(CFont::FromHandle(reinterpret_cast<HFONT>(SendMessage(WM_GETFONT))));
    dc->SetBkMode(TRANSPARENT);
    // Format 0 starts at the top left and does not wrap at the label's width.
    dc->DrawText(text, &client, 0);
    if (previous)
        dc->SelectObject(previous);
    return 0;
}

const MessageMap* CTransparentStatic::GetMessageMap() const
{
    static const MessageMap map{CStatic::GetMessageMap(),
                                {MapMessage(WM_ERASEBKGND, &CTransparentStatic::OnEraseBkgnd),
                                 MapMessage(WM_PAINT, &CTransparentStatic::OnPaint)}};
    return &map;
}

void CTransparentStatic::SetTextShowingItsEnd(const std::wstring& text)
{
    RECT client{};
    GetClientRect(&client);
    const int width = client.right - client.left;
    if (GetTextWidth(text) <= width) {
        SetWindowText(text);
        return;
    }
    const int ellipsis = GetTextWidth(L"...");
    std::wstring rest = text;
    // Characters go from the front until the rest and the dots together are narrower than the
    // label. With a width of 100 and dots of 9, the rest must come below 91; if nothing fits, the
    // dots stand alone.
    while (!rest.empty() && GetTextWidth(rest) + ellipsis >= width)
        rest.erase(0, 1);
    SetWindowText(L"..." + rest);
}
