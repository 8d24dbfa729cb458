// The record screen's input level, in the skin's slider: a bar in the
// channel up to the peak of the latest 40 ms, on a scale from -60 to 0 dBFS,
// and a mark at the highest peak of the last moment and a half; both turn
// red from -1 dBFS, where the sound clips. It takes no input.
#pragma once

#include "recorder/skin/BitmapSlider.h"

class CLevelMeter : public CBitmapSlider {
public:
    static constexpr double kFloorDbfs = -60.0;
    static constexpr double kClipDbfs = -1.0;
    // A voice whose peaks reach this is heard well.
    static constexpr double kGoodDbfs = -30.0;
    static constexpr ULONGLONG kHoldMs = 1500;

    // Screen readers then read it as a level named "Input level", in words
    // and dBFS ("good, -12 dB").
    void MakeReadable();
    // The peak of the latest 40 ms and the highest since the last call
    // (fractions of full scale), at nowMs of a steady clock.
    void ShowLevel(float latest, float highest, ULONGLONG nowMs);
    // Nothing is being heard (paused): the bar and the mark go.
    void ShowNothing();

    // On the meter's scale: from -60 (or nothing) to 0.
    double GetLevelDbfs() const { return m_level; }
    double GetHeldDbfs() const { return m_held; }

    // How much of length pixels a level fills.
    static int BarLength(double dbfs, int length);
    // A peak as a person judges it: "silent", "quiet", "good" or, where it
    // clips, "too loud".
    static const wchar_t* LevelInWords(double dbfs);

protected:
    const MessageMap* GetMessageMap() const override;

private:
    LRESULT OnPaint(WPARAM, LPARAM);
    void Show(double level, double held);

    double m_level = kFloorDbfs;
    double m_held = kFloorDbfs;
    ULONGLONG m_heldAt = 0;
};
