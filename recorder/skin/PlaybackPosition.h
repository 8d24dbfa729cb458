// Where playback stands, shown three ways that move together: the position
// slider, the waveform (a second slider, shown while a memo plays, its
// peaks read beside playback) and the time display, and said to screen
// readers as a time ("00:05 of 00:09").
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/classlib/classlib.h"
#include "recorder/audio/PeakEnvelope.h"
#include "recorder/skin/BitmapSlider.h"
#include "recorder/skin/WaveformCtrl.h"

class CPlaybackPosition {
public:
    CPlaybackPosition(CBitmapSlider& slider, CWaveformCtrl& waveform, CStatic& time)
        : m_slider(slider), m_waveform(waveform), m_time(time)
    {
    }

    // A memo of that length begins: both sliders span it, at its start.
    void Begin(int tenths);
    // The waveform of the memo at path: shown at once with its middle line,
    // its peaks joining it once read (JoinEnvelopeOnceRead).
    void ShowWaveformOf(const std::wstring& path);
    // The peaks, once read; the owner asks now and then (its timer).
    void JoinEnvelopeOnceRead();
    // The memo's marks on the waveform, in tenths of a second.
    void ShowMarks(std::vector<int> tenths) { m_waveform.SetMarks(std::move(tenths)); }
    // No memo: the waveform hidden, its marks gone, the sliders and the time at 0.
    void Clear();

    // Both sliders at the place, in tenths of a second.
    void SetPosition(int tenths);
    int Position() const { return m_slider.GetPos(); }
    // The time display, rewritten once a whole second at most, and said.
    void ShowTime(DWORD milliseconds);
    // One slider moved (by the user): the other follows. Whether it was one
    // of the two.
    bool Follow(HWND moved);

private:
    void SayTime(DWORD milliseconds);

    CBitmapSlider& m_slider;
    CWaveformCtrl& m_waveform;
    CStatic& m_time;
    DWORD m_lastShownTime = 0xFFFFFFFF;
    std::unique_ptr<CEnvelopeReader> m_envelope;  // the playing memo's peaks, being read
};
