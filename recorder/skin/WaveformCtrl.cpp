/*
 * Draws a peak envelope as one bar per pixel column and turns taps and drags into slider
 * positions. PositionAt and ColumnOf convert between columns and the slider's range, and both
 * input and painting go through them. The mouse handlers share m_tracking, set on a press and
 * cleared on the release, and they move the slider before they notify the parent. Painting goes
 * from back to front: bars, handles, marks, position line, focus ring.
 */
#include "recorder/skin/WaveformCtrl.h"

#include <algorithm>
#include <cmath>

#include "recorder/skin/SkinPalette.h"

namespace {

// The literals have blue in the high byte and red in the low one: 0x2828DC is red 220, green 40,
// blue 40.
constexpr COLORREF kBackground = 0xFFFFFF;
constexpr COLORREF kPlayedColor = skin::kPlayed.Ref();
constexpr COLORREF kAheadColor = 0xB4A8A0;     // grey
constexpr COLORREF kPositionColor = 0x2828DC;  // red
constexpr COLORREF kFocusColor = skin::kFocusRing.Ref();

// The low word is read as signed, so a point left of the window stays negative: 0xFFFB is -5,
// which PositionAt then brings to 0.
int XOf(LPARAM point) { return static_cast<short>(LOWORD(static_cast<std::uintptr_t>(point))); }

}  // namespace

void CWaveformCtrl::SetPeaks(std::vector<float> peaks)
{
    m_peaks = std::move(peaks);
    // Peaks may be set before the window exists; they are kept and show at the first paint.
    if (m_hWnd)
        Invalidate();
}

void CWaveformCtrl::SetMarks(std::vector<int> positions)
{
    m_marks = std::move(positions);
    if (m_hWnd)
        Invalidate();
}

// The ends are positions on the slider's range, not columns, so they stay right when the control's
// width changes.
void CWaveformCtrl::SetKept(int from, int to)
{
    m_keptFrom = from;
    m_keptTo = to;
    if (m_hWnd)
        Invalidate();
}

int CWaveformCtrl::PositionAt(int x, int width, int max)
{
    if (width <= 0 || max <= 0)
        return 0;
    // x may equal width, so that the right edge reaches the maximum: with width 224 and max 1000,
    // x 112 gives 500 and x 224 gives 1000. The product is taken in 64 bits because a long range
    // times the width can pass 32.
    return static_cast<int>(static_cast<long long>(std::clamp(x, 0, width)) * max / width);
}

int CWaveformCtrl::ColumnOf(int position, int width, int max)
{
    if (width <= 0 || max <= 0)
        return 0;
    // The maximum would land on column width, one past the last, so it is capped: 1000 of 1000 on
    // 224 columns gives 223. Both conversions round down, so column 5 gives position 22, which
    // shows in column 4.
    return std::min(width - 1, static_cast<int>(static_cast<long long>(std::clamp(position, 0, max)) * width / max));
}

LRESULT CWaveformCtrl::OnPaint(WPARAM, LPARAM)
{
    const CPaintDC dc(m_hWnd);
    if (!dc)
        return 0;
    RECT client;
    GetClientRect(&client);
    const int width = client.right, height = client.bottom;
    dc->FillSolidRect(&client, kBackground);
    const bool focused = ::GetFocus() == m_hWnd;
    const int ring = focused ? 1 : 0;
    const int middle = height / 2;
    // At height 68 the middle is 34 and the reach 33, so a full peak fills rows 1 to 67. With the
    // focus ring the reach is 32, which keeps the bars off the ring's rows.
    const int reach = std::max(0, middle - 1 - ring);  // a full-scale peak's half height
    const int position = ColumnOf(GetPos(), width, GetRangeMax());
    const bool kept = m_keptTo > m_keptFrom;
    const int keptFrom = ColumnOf(m_keptFrom, width, GetRangeMax());
    const int keptTo = ColumnOf(m_keptTo, width, GetRangeMax());
    for (int x = 0; x < width; ++x) {
        // Columns beyond the stored peaks count as silence. Their half height is 0, which still
        // leaves a bar one pixel high: the middle line.
        const float peak = static_cast<std::size_t>(x) < m_peaks.size() ? m_peaks[static_cast<std::size_t>(x)] : 0.0f;
        const int half = static_cast<int>(std::lround(std::clamp(peak, 0.0f, 1.0f) * static_cast<float>(reach)));
        const RECT column{x, middle - half, x + 1, middle + half + 1};
        // A kept part includes both its end columns, while the played part stops just before the
        // position's column.
        const bool blue = kept ? x >= keptFrom && x <= keptTo : x < position;
        dc->FillSolidRect(&column, blue ? kPlayedColor : kAheadColor);
    }
    // Line thickness grows with the control: 1 pixel at height 68, 4 at height 160.
    const int line = std::max(1, height / 40);
    if (kept) {
        // The handles: a bar the height of the waveform with a grip at its
        // middle, to be seen and taken.
        for (const int x : {keptFrom, keptTo}) {
            const int left = std::clamp(x - line, 0, std::max(0, width - 2 * line));
            const RECT bar{left, 0, left + 2 * line, height};
            const RECT grip{std::max(0, left - 2 * line), middle - 4 * line, std::min(width, left + 4 * line), middle + 4 * line};
            dc->FillSolidRect(&bar, skin::kTrimHandle.Ref());
            dc->FillSolidRect(&grip, skin::kTrimHandle.Ref());
        }
    }
    for (const int mark : m_marks) {
        const int x = ColumnOf(mark, width, GetRangeMax());
        const RECT stem{x, 0, x + line, height};
        const RECT flag{x, 0, x + 4 * line, 3 * line};
        dc->FillSolidRect(&stem, skin::kMemoMark.Ref());
        dc->FillSolidRect(&flag, skin::kMemoMark.Ref());
    }
    // With a part kept, the position shows only once it has left the start
    // handle (the part playing).
    if (!kept || position != keptFrom) {
        const RECT at{position, 0, position + line, height};
        dc->FillSolidRect(&at, kPositionColor);
    }
    // The ring is drawn last so that marks, handles and the position line cannot cover it.
    if (focused) {
        const RECT edges[] = {{0, 0, width, 1}, {0, height - 1, width, height}, {0, 0, 1, height},
                              {width - 1, 0, width, height}};
        for (const RECT& edge : edges)
            dc->FillSolidRect(&edge, kFocusColor);
    }
    return 0;
}

// Only moves the slider; the callers notify afterwards, so a parent that asks for the position in
// its handler gets the new one.
void CWaveformCtrl::MoveTo(LPARAM point)
{
    RECT client;
    GetClientRect(&client);
    SetPos(PositionAt(XOf(point), client.right, GetRangeMax()));
}

LRESULT CWaveformCtrl::OnLButtonDown(WPARAM, LPARAM lParam)
{
    if (!IsWindowEnabled())
        return 0;
    SetFocus();
    m_tracking = true;
    MoveTo(lParam);
    NotifyParent(TB_THUMBTRACK);
    return 0;
}

LRESULT CWaveformCtrl::OnMouseMove(WPARAM wParam, LPARAM lParam)
{
    // Both tests are needed: m_tracking leaves out drags that began elsewhere, and MK_LBUTTON
    // leaves out moves with the button up.
    if (!m_tracking || !(wParam & MK_LBUTTON))
        return 0;
    MoveTo(lParam);
    NotifyParent(TB_THUMBTRACK);
    return 0;
}

LRESULT CWaveformCtrl::OnLButtonUp(WPARAM, LPARAM lParam)
{
    if (!m_tracking)
        return 0;
    // Tracking ends before the parent is told, so mouse moves that arrive while it handles the
    // notices are not taken as part of the drag.
    m_tracking = false;
    MoveTo(lParam);
    NotifyParent(TB_THUMBPOSITION);
    NotifyParent(TB_ENDTRACK);
    return 0;
}

const MessageMap* CWaveformCtrl::GetMessageMap() const
{
    // Messages without an entry here, such as the keys, go on to the slider's own map.
    static const MessageMap map{CBitmapSlider::GetMessageMap(),
                                {MapMessage(WM_PAINT, &CWaveformCtrl::OnPaint),
                                 MapMessage(WM_LBUTTONDOWN, &CWaveformCtrl::OnLButtonDown),
                                 MapMessage(WM_MOUSEMOVE, &CWaveformCtrl::OnMouseMove),
                                 MapMessage(WM_LBUTTONUP, &CWaveformCtrl::OnLButtonUp)}};
    return &map;
}
