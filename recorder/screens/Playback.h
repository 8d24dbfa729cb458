// What plays on the main screen: the memo's player, where it stands (the
// sliders, the waveform and the time, moving together), the length and
// name shown while it plays, and its speed (the "x2" label, said to screen
// readers). The screen keeps its layout (which controls show, the soft
// keys, the focus) and the timer that calls Tick.
#pragma once

#include <memory>
#include <string>

#include "platform/classlib/classlib.h"
#include "recorder/audio/WaveMarks.h"
#include "recorder/audio/WavePlayer.h"
#include "recorder/skin/BitmapSlider.h"
#include "recorder/skin/PlaybackPosition.h"
#include "recorder/skin/TransparentStatic.h"

class CPlayback {
public:
    struct Controls {
        CWnd& screen;  // its readers hear the speed
        CBitmapSlider& slider;
        CPlaybackPosition& position;
        CStatic& name;
        CStatic& length;
        CTransparentStatic& speed;
    };
    explicit CPlayback(const Controls& controls) : m_c(controls) {}

    // The memo loaded and played from its start; false (said to the user)
    // when it cannot be opened, or cannot play (it then stays loaded,
    // stopped, until the next Play replaces it).
    bool Play(const std::wstring& path, const std::wstring& name, int tenths);
    // No memo loaded any more: stopped, the position cleared, normal speed
    // no longer shown.
    void Unload();
    const CWavePlayer* Player() const { return m_player.get(); }
    CWavePlayer* Player() { return m_player.get(); }
    bool Is(EngineState state) const { return m_player && m_player->GetState() == state; }

    enum class Tick { idle, playing, ended };
    // Now and then from the screen's timer: the waveform's peaks once read,
    // and, while playing, the place shown (unless the user holds a slider)
    // and the desktop kept awake.
    Tick OnTick();
    // A slider moved by the user (WM_HSCROLL from it): the player seeks,
    // the other slider and the time follow. False when it was neither.
    bool FollowSlider(HWND slider, UINT code);
    void StepBack();
    void StepForward();
    void SpeedUp();
    void SpeedDown();
    // Marks, while a memo is loaded: one added at the place playing, or the
    // place moved to the one before or after it; each said ("Mark 2 of 5,
    // 01:12") and shown on the waveform.
    void AddMark();
    void PreviousMark();
    void NextMark();
    const MemoMarks& Marks() const { return m_marks; }

private:
    void ShowMarks();
    void GoToMark(std::size_t index);
    void SayMark(std::size_t index);
    void Seek(UINT code);
    void ShowSpeed(unsigned rate);

    Controls m_c;
    std::unique_ptr<CWavePlayer> m_player;
    std::wstring m_path;
    MemoMarks m_marks;
    bool m_sliderFollows = false;  // false while the user drags a thumb
};
