/*
 * Keeps the slider, the waveform, the time text and the spoken time in step for the playing memo.
 * Begin sets the length that SayTime later reads back from the slider's range, so it comes before
 * times are shown.
 */
#include "recorder/skin/PlaybackPosition.h"

#include <algorithm>

#include "platform/classlib/accessibility.h"
#include "recorder/storage/RecordingLength.h"

void CPlaybackPosition::Begin(int tenths)
{
    for (CBitmapSlider* slider : {&m_slider, static_cast<CBitmapSlider*>(&m_waveform)}) {
        slider->SetRange(0, tenths, FALSE);
        slider->SetLineSize(10);
    }
    SayTime(0);
}

void CPlaybackPosition::ShowWaveformOf(const std::wstring& path)
{
    RECT client{};
    m_waveform.GetClientRect(&client);
    // Empties the waveform of the previous memo's peaks while the new ones are being read.
    m_waveform.SetPeaks({});
    m_waveform.ShowWindow(SW_SHOW);
    m_envelope = std::make_unique<CEnvelopeReader>(path, static_cast<int>(client.right));
}

void CPlaybackPosition::JoinEnvelopeOnceRead()
{
    if (m_envelope && m_envelope->IsReady()) {
        m_waveform.SetPeaks(m_envelope->TakePeaks());
        m_envelope.reset();
    }
}

void CPlaybackPosition::Clear()
{
    // Dropped first, so a late reading cannot put peaks back on the cleared waveform.
    m_envelope.reset();
    m_waveform.ShowWindow(SW_HIDE);
    m_waveform.SetPeaks({});
    m_waveform.SetMarks({});
    ShowTime(0);
    SetPosition(0);
    // Comes last: it speaks the time again with a length of 0, even where ShowTime found the
    // second unchanged.
    Begin(0);
}

void CPlaybackPosition::SetPosition(int tenths)
{
    m_slider.SetPos(tenths);
    m_waveform.SetPos(tenths);
}

void CPlaybackPosition::ShowTime(DWORD milliseconds)
{
    // After 5100, 5900 changes nothing and 6000 is shown. The starting value of m_lastShownTime
    // lies in a far later second, so a first time of 0 is written too.
    if (milliseconds / 1000 == m_lastShownTime / 1000)
        return;
    m_time.SetWindowText(MinutesAndSeconds(milliseconds / 1000));
    m_lastShownTime = milliseconds;
    SayTime(milliseconds);
}

bool CPlaybackPosition::Follow(HWND moved)
{
    if (moved == m_waveform.m_hWnd)
        m_slider.SetPos(m_waveform.GetPos());
    else if (moved == m_slider.m_hWnd)
        m_waveform.SetPos(m_slider.GetPos());
    else
        return false;
    return true;
}

// The sliders' value in words ("00:05 of 00:09"), so heard once a second at
// most.
void CPlaybackPosition::SayTime(DWORD milliseconds)
{
    const auto length = static_cast<DWORD>(std::max(0, m_slider.GetRangeMax()) / 10);
    const std::wstring words = MinutesAndSeconds(milliseconds / 1000) + L" of " + MinutesAndSeconds(length);
    platform::SetAccessibleValueText(m_slider.m_hWnd, words);
    platform::SetAccessibleValueText(m_waveform.m_hWnd, words);
}
