#include "recorder/skin/LevelMeter.h"

#include <algorithm>
#include <cmath>

#include "platform/classlib/accessibility.h"
#include "recorder/audio/Pcm.h"
#include "recorder/skin/SkinPalette.h"

namespace {

constexpr COLORREF kBarColor = 0x40C040;    // green
constexpr COLORREF kClipColor = 0x3030E0;   // red
constexpr COLORREF kMarkColor = skin::kThumb.Ref();
constexpr COLORREF kGrooveColor = skin::kGroove.Ref();
constexpr COLORREF kLineColor = skin::kGrooveLine.Ref();
// The channel's dark border around the bar, in pixels of the skin's
// channel, which is kSkinHeight high.
constexpr int kInset = 2;
constexpr int kSkinHeight = 9;

// A peak in dBFS, within the meter's scale (silence at its floor).
double DbfsOnMeter(float peak) { return std::clamp(PeakToDbfs(peak), CLevelMeter::kFloorDbfs, 0.0); }

}  // namespace

void CLevelMeter::MakeReadable()
{
    platform::SetAccessibleLevel(m_hWnd, L"Input level");
    platform::SetAccessibleValueText(m_hWnd, LevelInWords(m_held));
}

const wchar_t* CLevelMeter::LevelInWords(double dbfs)
{
    if (dbfs >= kClipDbfs)
        return L"too loud";
    if (dbfs >= kGoodDbfs)
        return L"good";
    return dbfs > kFloorDbfs ? L"quiet" : L"silent";
}

int CLevelMeter::BarLength(double dbfs, int length)
{
    const double part = (std::clamp(dbfs, kFloorDbfs, 0.0) - kFloorDbfs) / -kFloorDbfs;
    return static_cast<int>(std::lround(part * length));
}

void CLevelMeter::ShowLevel(float latest, float highest, ULONGLONG nowMs)
{
    const double level = DbfsOnMeter(latest);
    const double high = std::max(level, DbfsOnMeter(highest));
    // The mark stays at the highest peak for a moment, then follows.
    if (high >= m_held || nowMs - m_heldAt >= kHoldMs) {
        m_held = high;
        m_heldAt = nowMs;
    }
    Show(level, m_held);
}

void CLevelMeter::ShowNothing()
{
    m_heldAt = 0;
    Show(kFloorDbfs, kFloorDbfs);
}

void CLevelMeter::Show(double level, double held)
{
    const bool changed = level != m_level || held != m_held;
    m_level = level;
    m_held = held;
    if (changed && m_hWnd) {
        Invalidate();
        // The highest peak of the moment, as the mark shows it.
        std::wstring words = LevelInWords(held);
        if (held > kFloorDbfs)
            words += L", " + std::to_wstring(std::lround(held)) + L" dB";
        platform::SetAccessibleValueText(m_hWnd, words);
    }
}

LRESULT CLevelMeter::OnPaint(WPARAM, LPARAM)
{
    const CPaintDC dc(m_hWnd);
    if (!dc)
        return 0;
    RECT client;
    GetClientRect(&client);
    BITMAP channel{};
    m_bmChannel.GetBitmap(&channel);
    if (channel.bmWidth == client.right && channel.bmHeight == client.bottom) {
        CDC memory;
        memory.CreateCompatibleDC(dc.Get());
        if (memory.SelectObject(&m_bmChannel))
            dc->BitBlt(0, 0, client.right, client.bottom, &memory, 0, 0, SRCCOPY);
        memory.DeleteDC();
    } else {
        // Larger than the skin's channel (a screen of more dots per inch):
        // the channel drawn as the bitmap shows it, a groove with a line.
        dc->FillSolidRect(&client, kGrooveColor);
        const RECT line{0, client.bottom / 3, client.right, client.bottom - client.bottom / 3};
        dc->FillSolidRect(&line, kLineColor);
    }

    // The bar fills the groove inside the channel's dark border.
    const int inset = std::max(1, kInset * client.bottom / kSkinHeight);
    const int length = client.right - 2 * inset;
    const RECT inside{inset, inset, client.right - inset, client.bottom - inset};
    if (m_level > kFloorDbfs) {
        const RECT bar{inside.left, inside.top, inside.left + BarLength(m_level, length), inside.bottom};
        dc->FillSolidRect(&bar, m_level >= kClipDbfs ? kClipColor : kBarColor);
    }
    if (m_held > kFloorDbfs) {
        const int x = inside.left + BarLength(m_held, length);
        const RECT mark{std::max(inside.left, x - inset), inside.top, x, inside.bottom};
        dc->FillSolidRect(&mark, m_held >= kClipDbfs ? kClipColor : kMarkColor);
    }
    return 0;
}

const MessageMap* CLevelMeter::GetMessageMap() const
{
    static const MessageMap map{CBitmapSlider::GetMessageMap(), {MapMessage(WM_PAINT, &CLevelMeter::OnPaint)}};
    return &map;
}
