// The main screen: the recordings of the current folder in a list, the
// folder's name with "..." to choose another, the time display, the
// position slider and the transport buttons. It plays one recording at a
// time, opens the record screen for new recordings and answers the other
// programs' requests.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/classlib/classlib.h"
#include "recorder/audio/WavePlayer.h"
#include "recorder/screens/Playback.h"
#include "recorder/skin/BitmapButton.h"
#include "recorder/skin/BitmapSlider.h"
#include "recorder/skin/MyListCtrl.h"
#include "recorder/skin/PlaybackPosition.h"
#include "recorder/skin/RecordingListLoader.h"
#include "recorder/skin/TransparentStatic.h"
#include "recorder/skin/WaveformCtrl.h"
#include "recorder/storage/RecordingFiles.h"
#include "recorder/storage/RecordingsLibrary.h"

class CRecordDialog;
class CFolderSelDlg;

class CTrimDialog;

class CMainDialog : public CDialog {
public:
    explicit CMainDialog(CWnd* pParent = nullptr);
    ~CMainDialog() override;

    // The start request, set by start-up before the screen runs.
    BOOL m_bRecordAtStart = FALSE;
    BOOL m_bPlayAtStart = FALSE;
    std::wstring m_playAtStartPath;

    // What the screen shows, for those that drive it.
    const CWavePlayer* GetPlayer() const { return m_playback.Player(); }
    const CWaveformCtrl& GetWaveform() const { return m_waveform; }
    const CPlayback& GetPlayback() const { return m_playback; }
    CRecordDialog* GetOpenRecordDialog() const { return m_pRecordDialog; }
    CFolderSelDlg* GetOpenFolderDialog() const { return m_pFolderDialog; }
    CDialog* GetOpenAlarmDialog() const { return m_pAlarmDialog; }
    CDialog* GetOpenSettingsDialog() const { return m_pSettingsDialog; }
    CDialog* GetOpenAboutDialog() const { return m_pAboutDialog; }
    CTrimDialog* GetOpenTrimDialog() const { return m_pTrimDialog; }
    const std::wstring& GetCurrentFolder() const { return m_currentFolder; }
    std::vector<std::wstring> GetSoftKeys() const { return m_menuBar.GetKeyTexts(); }

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    const MessageMap* GetMessageMap() const override;

private:
    void FillRecordingList();
    // A folder is listed a piece at a time: the first piece at once, the
    // rest between the user's inputs, from a timer. The rest at once before
    // a command adds a row the walk could list again; StopListing drops it.
    void FinishListing();
    // The recording's row, added in its sorted place; -1 when it is gone.
    int ListRecording(const std::wstring& path);
    void StopListing();
    void SelectRow(int row);
    void FocusControl(CWnd& control);
    void ReplaceMenu(UINT menuId);

    void OnPlay();
    void OnPause();
    void OnStop();
    void OnPrevious();
    void OnNext();
    void MoveToRow(int row, CWnd& button);
    void OnStepBack();
    void OnStepForward();
    void OnSpeedUp();
    void OnSpeedDown();
    void OnTrim();
    void OnAddMark();
    void OnPreviousMark();
    void OnNextMark();
    void OnRecordNew();
    void OnChooseFolder();
    void OnSettings();
    void OnAbout();
    void OnCheckForUpdate();
    void OnRenameFile();
    void OnDeleteFile();
    void OfferUndo(recordings::TrashedRecording trashed);
    void OnUndoDelete();
    void OnMoveFile();
    void OnAppend();
    void OnSendMail();
    void OnBeamFile();
    void OnAddAlarm();
    void OnRemoveAlarm();
    LRESULT OnInitMenuPopup(WPARAM wParam, LPARAM lParam);
    void OnListKeyDown(NMHDR* pNMHDR, LRESULT* pResult);
    void OnTimer(UINT_PTR nIDEvent);
    LRESULT OnHScroll(WPARAM wParam, LPARAM lParam);
    void OnListReturn(NMHDR* pNMHDR, LRESULT* pResult);
    void OnListItemActivate(NMHDR* pNMHDR, LRESULT* pResult);
    void OnBeginLabelEdit(NMHDR* pNMHDR, LRESULT* pResult);
    void OnEndLabelEdit(NMHDR* pNMHDR, LRESULT* pResult);
    LRESULT OnRecordRequest(WPARAM wParam, LPARAM lParam);
    LRESULT OnPlayRequest(WPARAM wParam, LPARAM lParam);
    void EndSecondaryDialogs();
    LRESULT OnLButtonDown(WPARAM wParam, LPARAM lParam);
    LRESULT OnActivate(WPARAM wParam, LPARAM lParam);

    std::wstring m_currentFolder;
    // A stored recording rate out of range was said (once a run).
    BOOL m_bRateProblemSaid = FALSE;
    BOOL m_bIncludeSubfolders = FALSE;
    BOOL m_bRename = FALSE;
    // The memo last moved to the Trash, while "Undo" can bring it back.
    std::optional<recordings::TrashedRecording> m_undo;
    BOOL m_bFocusFollow = TRUE;
    CCommandBar m_menuBar;
    // Each set only while that screen's modal loop runs.
    CRecordDialog* m_pRecordDialog = nullptr;
    CFolderSelDlg* m_pFolderDialog = nullptr;
    CDialog* m_pSettingsDialog = nullptr;
    CDialog* m_pAlarmDialog = nullptr;
    CDialog* m_pAboutDialog = nullptr;
    CTrimDialog* m_pTrimDialog = nullptr;
    CImageList m_images;

    CMyListCtrl m_list;
    CRecordingListLoader m_loader{m_list};  // the folder being listed into m_list
    CBitmapButton m_folderButton;
    CBitmapSlider m_slider;
    CWaveformCtrl m_waveform;                      // shown while a memo plays
    CBitmapButton m_previous;
    CBitmapButton m_stop;
    CBitmapButton m_record;
    CBitmapButton m_play;
    CBitmapButton m_pause;
    CBitmapButton m_next;
    CBitmapButton m_stepForward;
    CTransparentStatic m_folderLabel;
    CButton m_append;
    CStatic m_time;
    CPlaybackPosition m_position{m_slider, m_waveform, m_time};  // the three, moving together
    CBitmapButton m_stepBack;
    CStatic m_playFile;
    CStatic m_duration;
    CTransparentStatic m_speed;
    CFont m_labelFont;
    CFont m_displayFont;
    CPlayback m_playback{{*this, m_slider, m_position, m_playFile, m_duration, m_speed}};
};
