// The record screen: records one new recording, or more of an existing one,
// from the moment it opens until the user stops it, the free space runs out
// or writing fails. It shows the elapsed time, the longest recording the
// free space allows, the file's name and the input's level, and says so
// when the microphone has been silent for three seconds.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/classlib/classlib.h"
#include "recorder/audio/WaveRecorder.h"
#include "recorder/skin/BitmapButton.h"
#include "recorder/skin/LevelMeter.h"
#include "recorder/skin/TransparentStatic.h"

// The longest recording, in whole seconds, that the free space allows after
// a reserve of 100 KB, at that many bytes a second; 0 when nothing fits.
DWORD MaxRecordingSeconds(std::uint64_t freeKilobytes, DWORD bytesPerSecond);

class CRecordDialog : public CDialog {
public:
    // A new recording of that format; the file is made when recording starts.
    CRecordDialog(const std::wstring& path, DWORD sampleRate, WORD channels, CWnd* pParent);
    // More of an existing recording, in its own format. Raises the
    // recorder's CWaveIOException (1, 4 or 5): then there is no screen.
    explicit CRecordDialog(const std::wstring& path);
    ~CRecordDialog() override;

    // Stops the recording and closes the screen with IDCANCEL; also run by
    // the main screen when the side button asks for a stop.
    void OnStop();

    // The longest recording the free space allows, in seconds; 0 until the
    // screen has opened.
    DWORD GetMaxRecordingTime() const { return m_maxRecordingTime; }
    const CWaveRecorder* GetRecorder() const { return m_recorder.get(); }
    const CLevelMeter& GetLevelMeter() const { return m_levelMeter; }

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    const MessageMap* GetMessageMap() const override;

private:
    void OnRecord();
    void OnPause();
    void OnAddMark();
    void OnTimer(UINT_PTR nIDEvent);
    LRESULT OnLButtonDown(WPARAM wParam, LPARAM lParam);
    LRESULT OnActivate(WPARAM wParam, LPARAM lParam);
    DWORD ComputeMaxRecordingTime() const;
    void UpdateButtons();
    void ShowElapsed(DWORD seconds);
    // The level of the latest tick, and what the status label says: paused,
    // recording, or no sound from the microphone with what to check.
    void ShowLevel();
    void ShowStatus();
    void SayLevel();
    bool IsSilent() const;
    void ReplaceMenu(UINT menuId);

    std::wstring m_path;
    std::unique_ptr<CWaveRecorder> m_recorder;
    DWORD m_maxRecordingTime = 0;
    CCommandBar m_menuBar;
    CBitmapButton m_rec;
    CBitmapButton m_pause;
    CBitmapButton m_stop;
    CBitmapButton m_left;
    CBitmapButton m_play;
    CBitmapButton m_right;
    CLevelMeter m_levelMeter;  // the skin's slider
    CStatic m_maxTime;
    CStatic m_elapsed;
    CTransparentStatic m_status;
    CStatic m_file;
    CStatic m_hint;
    bool m_paused = false;
    bool m_silenceTold = false;
    std::wstring m_saidStatus;  // the state last said to screen readers
    // The level in words: the one last said, and the one heard now, since.
    std::wstring m_saidLevel;
    std::wstring m_heardLevel;
    ULONGLONG m_heardLevelSince = 0;
    std::optional<DWORD> m_lastShownSeconds;
    CFont m_labelFont;
    CFont m_displayFont;
};
