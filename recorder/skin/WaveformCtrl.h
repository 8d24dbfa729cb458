// The playing memo's waveform: its peak envelope, one value per pixel
// column around a middle line, the part played in the skin's blue and the
// rest in grey, the marks in orange, and a line at the position. It is a position slider: a tap
// or a drag puts the position there and tells the parent as a drag of a
// slider's thumb does (TB_THUMBTRACK while it moves, TB_THUMBPOSITION and
// TB_ENDTRACK when let go); its keys are the slider's.
#pragma once

#include <vector>

#include "recorder/skin/BitmapSlider.h"

class CWaveformCtrl : public CBitmapSlider {
public:
    // One peak per pixel column (fractions of full scale); none: only the
    // middle line and the position show.
    void SetPeaks(std::vector<float> peaks);
    const std::vector<float>& GetPeaks() const { return m_peaks; }
    // The memo's marks, at positions of the slider's range: each a line
    // across the waveform with a flag at its top.
    void SetMarks(std::vector<int> positions);
    const std::vector<int>& GetMarks() const { return m_marks; }
    // A part kept (the trim screen): inside it in the skin's blue, outside
    // in grey, whatever the position, with a handle at each end. from >= to:
    // none (the part played shows in blue).
    void SetKept(int from, int to);

    // The position a tap at column x of width columns stands for, on a
    // range from 0 to max; and the column that shows a position.
    static int PositionAt(int x, int width, int max);
    static int ColumnOf(int position, int width, int max);

protected:
    const MessageMap* GetMessageMap() const override;

private:
    LRESULT OnPaint(WPARAM, LPARAM);
    LRESULT OnLButtonDown(WPARAM, LPARAM lParam);
    LRESULT OnMouseMove(WPARAM wParam, LPARAM lParam);
    LRESULT OnLButtonUp(WPARAM, LPARAM lParam);
    void MoveTo(LPARAM point);

    std::vector<float> m_peaks;
    std::vector<int> m_marks;
    int m_keptFrom = 0;
    int m_keptTo = 0;
    bool m_tracking = false;
};
