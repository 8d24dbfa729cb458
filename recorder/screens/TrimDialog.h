// The trim screen: the memo's waveform with a start and an end handle, to
// keep only the part between them. The handles move by taps and drags on
// the waveform (the nearer one) and by the keys of their two sliders
// ("Start", "End"); "Play Kept Part" plays the part; OK trims the memo in
// place (its name, alarms and the marks in the part kept), the memo as it
// was going to the Trash where there is one.
#pragma once

#include <memory>
#include <string>

#include "recorder/audio/PeakEnvelope.h"
#include "recorder/audio/WavePlayer.h"
#include "recorder/screens/SecondaryScreen.h"
#include "recorder/skin/WaveformCtrl.h"

class CTrimDialog : public CSecondaryScreen {
public:
    CTrimDialog(const std::wstring& path, CWnd* pParent = nullptr);
    ~CTrimDialog() override;

    // The part kept, in tenths of a second, and the whole memo's tenths.
    int KeptFrom() const { return m_start.GetPos(); }
    int KeptTo() const { return m_end.GetPos(); }
    int Length() const { return m_tenths; }
    bool IsPlaying() const { return m_player && m_player->GetState() == kEngineRunning; }
    const CWaveformCtrl& GetWaveform() const { return m_waveform; }
    // After OK: whether the memo as it was went to the Trash.
    bool OriginalInTrash() const { return m_inTrash; }

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    const MessageMap* GetMessageMap() const override;

private:
    LRESULT OnHScroll(WPARAM wParam, LPARAM lParam);
    void OnPlayKept();
    void OnTimer(UINT_PTR id);
    void StopPlaying();
    // A handle at the place, in tenths, the other one kept on its side.
    void MoveStart(int tenths);
    void MoveEnd(int tenths);
    void ShowKept();
    ULONGLONG FrameAt(int tenths) const;

    std::wstring m_path;
    DWORD m_sampleRate = 0;
    ULONGLONG m_frames = 0;
    int m_tenths = 0;
    CWaveformCtrl m_waveform;
    CSliderCtrl m_start;
    CSliderCtrl m_end;
    CStatic m_kept;
    CButton m_play;
    std::unique_ptr<CEnvelopeReader> m_envelope;
    std::unique_ptr<CWavePlayer> m_player;
    bool m_inTrash = false;
    enum class Held { none, start, end } m_held = Held::none;  // the handle a drag on the waveform moves
};
