/*
 * Runs the main screen: the message map turns buttons, soft keys, typed keys, timers and other
 * programs' requests into handlers. Most commands act on the row given by the list's selection
 * mark, reading the memo's name from column 0 and its full path from column 2. Rows arrive
 * piecemeal from m_loader while the user works, so a command that adds or edits a row finishes or
 * stops that listing first. Playback belongs to m_playback, and the handlers here swap controls
 * and soft keys around it. Other screens run modally, each with a pointer kept here while open, so
 * that a request from outside can end them.
 */
#include "recorder/screens/MainDialog.h"

#include <algorithm>
#include <map>
#include <utility>

#include "alarms/AlarmScheduling.h"
#include "alarms/AlarmStore.h"
#include "platform/base/lasterror.h"
#include "platform/files/files.h"
#include "recorder/resources/Resources.h"
#include "recorder/screens/AboutBox.h"
#include "recorder/screens/AlarmDialog.h"
#include "recorder/screens/BusyWork.h"
#include "recorder/screens/DeleteRecording.h"
#include "recorder/screens/FileMessages.h"
#include "recorder/screens/FolderSelDlg.h"
#include "recorder/screens/RecordDialog.h"
#include "recorder/screens/RequestMessages.h"
#include "recorder/screens/SendRecording.h"
#include "recorder/screens/SettingsDialog.h"
#include "recorder/screens/TrimDialog.h"
#include "recorder/skin/RecordingListLoader.h"
#include "recorder/skin/RecordingListRows.h"
#include "recorder/skin/Scaling.h"
#include "recorder/skin/SkinFonts.h"
#include "recorder/skin/SkinFrame.h"
#include "recorder/skin/SkinImages.h"
#include "recorder/storage/RecordingFiles.h"
#include "recorder/storage/RecordingsLibrary.h"
#include "recorder/storage/Settings.h"

using namespace resources;

namespace {

// OnTimer tells the timers apart by these ids, which must therefore differ. It tests for the undo
// and listing ids and takes any other for a playback tick, so a new timer needs its own test
// there.
constexpr UINT_PTR kPlaybackTimer = 1;
constexpr UINT_PTR kListingTimer = 2;
constexpr UINT_PTR kUndoTimer = 3;
constexpr UINT kUndoMs = 5000;  // how long "Undo" stays after a delete

}  // namespace

CMainDialog::CMainDialog(CWnd* pParent) : CDialog(resources::IDD_MAIN, pParent) {}

CMainDialog::~CMainDialog() = default;

const MessageMap* CMainDialog::GetMessageMap() const
{
    // Built once, on the first call, and chained to the base class's map. Two ids may share a
    // handler, as the Record button and the Record New command do. The registered messages are
    // given by address, their numbers being settled only at run time.
    static const MessageMap map{
        CDialog::GetMessageMap(),
        {MapCommand(IDC_PLAY, &CMainDialog::OnPlay), MapCommand(IDC_PAUSE, &CMainDialog::OnPause),
         MapCommand(IDC_STOP, &CMainDialog::OnStop), MapCommand(IDC_PREVIOUS, &CMainDialog::OnPrevious),
         MapCommand(IDC_NEXT, &CMainDialog::OnNext), MapCommand(IDC_STEP_BACK, &CMainDialog::OnStepBack),
         MapCommand(IDC_STEP_FORWARD, &CMainDialog::OnStepForward), MapCommand(IDC_RECORD, &CMainDialog::OnRecordNew),
         MapCommand(ID_RECORD_NEW, &CMainDialog::OnRecordNew), MapCommand(ID_SPEED_DOWN, &CMainDialog::OnSpeedDown),
         MapCommand(ID_SPEED_UP, &CMainDialog::OnSpeedUp), MapCommand(ID_ADD_MARK, &CMainDialog::OnAddMark),
         MapCommand(ID_PREVIOUS_MARK, &CMainDialog::OnPreviousMark), MapCommand(ID_NEXT_MARK, &CMainDialog::OnNextMark), MapCommand(IDC_FOLDER_BUTTON, &CMainDialog::OnChooseFolder),
         MapCommand(ID_SETTINGS, &CMainDialog::OnSettings), MapCommand(ID_ABOUT, &CMainDialog::OnAbout),
         MapCommand(ID_CHECK_FOR_UPDATE, &CMainDialog::OnCheckForUpdate),
         MapCommand(ID_RENAME_FILE, &CMainDialog::OnRenameFile), MapCommand(ID_DELETE_FILE, &CMainDialog::OnDeleteFile),
         MapCommand(ID_UNDO_DELETE, &CMainDialog::OnUndoDelete),
         MapCommand(ID_MOVE_FILE, &CMainDialog::OnMoveFile), MapCommand(ID_APPEND, &CMainDialog::OnAppend),
         MapCommand(IDC_APPEND, &CMainDialog::OnAppend), MapCommand(ID_SEND_MAIL, &CMainDialog::OnSendMail),
         MapCommand(ID_BEAM_FILE, &CMainDialog::OnBeamFile), MapCommand(ID_TRIM, &CMainDialog::OnTrim),
         MapCommand(ID_ADD_ALARM, &CMainDialog::OnAddAlarm), MapCommand(ID_REMOVE_ALARM, &CMainDialog::OnRemoveAlarm),
         MapMessage(WM_INITMENUPOPUP, &CMainDialog::OnInitMenuPopup),
         MapNotify(IDC_RECORDINGS, LVN_KEYDOWN, &CMainDialog::OnListKeyDown), MapTimer(&CMainDialog::OnTimer),
         MapMessage(WM_HSCROLL, &CMainDialog::OnHScroll),
         MapNotify(IDC_RECORDINGS, NM_RETURN, &CMainDialog::OnListReturn),
         MapNotify(IDC_RECORDINGS, LVN_ITEMACTIVATE, &CMainDialog::OnListItemActivate),
         MapNotify(IDC_RECORDINGS, LVN_BEGINLABELEDITW, &CMainDialog::OnBeginLabelEdit),
         MapNotify(IDC_RECORDINGS, LVN_ENDLABELEDITW, &CMainDialog::OnEndLabelEdit),
         MapRegisteredMessage(&g_recordMessage, &CMainDialog::OnRecordRequest),
         MapRegisteredMessage(&g_playMessage, &CMainDialog::OnPlayRequest),
         MapMessage(WM_LBUTTONDOWN, &CMainDialog::OnLButtonDown), MapMessage(WM_ACTIVATE, &CMainDialog::OnActivate)}};
    return &map;
}

// Ties each control member to its window in the dialog template. OnInitDialog calls its base
// before it touches any of these members, since they need their windows by then.
void CMainDialog::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_RECORDINGS, m_list);
    DDX_Control(pDX, IDC_FOLDER_BUTTON, m_folderButton);
    DDX_Control(pDX, IDC_POSITION, m_slider);
    DDX_Control(pDX, IDC_PREVIOUS, m_previous);
    DDX_Control(pDX, IDC_STOP, m_stop);
    DDX_Control(pDX, IDC_RECORD, m_record);
    DDX_Control(pDX, IDC_PLAY, m_play);
    DDX_Control(pDX, IDC_PAUSE, m_pause);
    DDX_Control(pDX, IDC_NEXT, m_next);
    DDX_Control(pDX, IDC_STEP_FORWARD, m_stepForward);
    DDX_Control(pDX, IDC_FOLDER_LABEL, m_folderLabel);
    DDX_Control(pDX, IDC_APPEND, m_append);
    DDX_Control(pDX, IDC_TIME, m_time);
    DDX_Control(pDX, IDC_STEP_BACK, m_stepBack);
    DDX_Control(pDX, IDC_PLAY_FILE, m_playFile);
    DDX_Control(pDX, IDC_DURATION, m_duration);
    DDX_Control(pDX, IDC_SPEED, m_speed);
    DDX_Control(pDX, IDC_WAVEFORM, m_waveform);
}

BOOL CMainDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    const std::map<int, CBitmapButton*> buttons{
        {IDC_RECORD, &m_record}, {IDC_PLAY, &m_play},   {IDC_STOP, &m_stop},
        {IDC_PREVIOUS, &m_previous}, {IDC_NEXT, &m_next}, {IDC_PAUSE, &m_pause},
        {IDC_FOLDER_BUTTON, &m_folderButton}, {IDC_STEP_BACK, &m_stepBack}, {IDC_STEP_FORWARD, &m_stepForward}};
    if (!InitSkinFrame(*this, resources::IDR_MAIN_MENU, ScreenKind::Main, m_menuBar, buttons, &m_slider))
        return -1;
    const LONG dpiX = LogPixelsX();
    // The place is written for 96 dpi, and the horizontal dpi scales the top and height as well as
    // the left and width.
    m_list.MoveWindow(ScaleForDpi(7, dpiX, 96), ScaleForDpi(35, dpiX, 96), ScaleForDpi(225, dpiX, 96),
                      ScaleForDpi(86, dpiX, 96));

    // A control borrows the font it is given and does not own it, so both fonts are members that
    // live as long as the screen. If they cannot be made, the labels keep the font they had.
    if (CreateSkinFonts(m_folderLabel, m_labelFont, m_displayFont)) {
        for (CWnd* label : {static_cast<CWnd*>(&m_folderLabel), static_cast<CWnd*>(&m_playFile),
                            static_cast<CWnd*>(&m_duration), static_cast<CWnd*>(&m_speed)})
            label->SetFont(&m_labelFont);
        m_time.SetFont(&m_displayFont);
    }
    for (CTransparentStatic* label : {&m_folderLabel, &m_speed}) {
        label->ModifyStyle(0, 0x000D);
        label->SetBackgroundColor(kLabelColor);
    }
    // The list takes over the loaded menu. If loading fails, the empty menu is freed here and the
    // list is given none.
    auto fileMenu = std::make_unique<CMenu>();
    if (fileMenu->LoadMenu(resources::IDR_FILE_MENU))
        m_list.SetContextMenu(std::move(fileMenu));

    EnsureRecordingFolders();

    CreateRecordingImages(m_images);
    m_list.SetImageList(&m_images, LVSIL_SMALL);
    platform::SetAccessibleName(m_list.m_hWnd, L"Recordings");
    platform::SetAccessibleItemNamer(m_list.m_hWnd,
                                    [this](int row, int column) { return SpokenRecordingCell(m_list, row, column); });
    // Left and Right on the slider seek by five seconds (the slider counts
    // tenths); on the waveform too, which is a slider of its own.
    m_slider.SetKeyStep(50);
    m_waveform.SetKeyStep(50);
    MoveToSkinPlace(m_waveform, kWaveformPlace);
    platform::SetAccessibleName(m_waveform.m_hWnd, L"Waveform");
    // While a memo plays: M marks the place, [ and ] go to the marks.
    platform::AddKeyCommand(m_hWnd, L"M", resources::ID_ADD_MARK);
    platform::AddKeyCommand(m_hWnd, L"[", resources::ID_PREVIOUS_MARK);
    platform::AddKeyCommand(m_hWnd, L"]", resources::ID_NEXT_MARK);
    platform::EnableKeyCommands(m_hWnd, false);

    // FillRecordingList reads both the folder and the subfolder choice, so they are set before it
    // is called.
    m_currentFolder = GetRecordingsPath();
    m_folderLabel.SetTextShowingItsEnd(m_currentFolder);
    // The playing file's name shows only while a file plays; its template
    // text is no name to read out.
    m_playFile.SetWindowText(L"");
    m_bIncludeSubfolders = GetBrowseSubfolders();
    FillRecordingList();
    // The first piece of the folder is listed inside FillRecordingList, so the count can already
    // be above zero although the rest is still to come.
    if (m_list.GetItemCount() > 0) {
        SelectRow(0);
        FocusControl(m_list);
    } else {
        FocusControl(m_folderButton);
    }
    m_position.Clear();

    // Each start request is cleared before it is acted on, and recording goes before playing if
    // both are set. For a play request FillRecordingList has listed just the requested memo, so
    // the row selected above is the one OnPlay starts. Emptying m_playAtStartPath lets later fills
    // list the folder again.
    if (m_bRecordAtStart) {
        m_bRecordAtStart = FALSE;
        OnRecordNew();
    } else if (m_bPlayAtStart) {
        m_bPlayAtStart = FALSE;
        const std::wstring path = std::exchange(m_playAtStartPath, std::wstring());
        if (m_list.GetItemCount() == 0 && !PathExists(path))
            SayAlarmRecordingGone(m_hWnd);
        else
            OnPlay();
    }
    return FALSE;  // the focus has been placed
}

// The commands find their row with GetSelectionMark, and changing an item's state does not move
// that mark. Both are set here, or the highlighted row and the row acted on could differ.
void CMainDialog::SelectRow(int row)
{
    m_list.SetSelectionMark(row);
    m_list.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    m_list.EnsureVisible(row, FALSE);
}

// Goes through the dialog's own focus message, not SetFocus, so that the default button is kept in
// step with the focus. The TRUE says that the first parameter is a window handle.
void CMainDialog::FocusControl(CWnd& control)
{
    SendMessage(WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control.m_hWnd), TRUE);
}

// Starting playback, stopping it, or the undo timer running out all come through here, so each
// ends a pending undo. The undo menu itself leaves m_undo alone, which OfferUndo relies on.
void CMainDialog::ReplaceMenu(UINT menuId)
{
    // Any other soft keys end the offer to undo a delete.
    if (menuId != resources::IDR_UNDO_MENU) {
        m_undo.reset();
        KillTimer(kUndoTimer);
    }
    m_menuBar.DestroyWindow();
    if (m_menuBar.Create(this))
        m_menuBar.InsertMenuBar(menuId);
}

// Empties the list and starts it anew, dropping whatever walk was still running. While a start
// request names a memo, that memo is listed alone and no walk begins.
void CMainDialog::FillRecordingList()
{
    m_list.DeleteAllItems();
    SetUpRecordingColumns(m_list, LogPixelsX());
    m_list.SetEmptyText(L"");  // said once the folder is known to hold none
    StopListing();
    if (!m_playAtStartPath.empty()) {
        ListRecording(m_playAtStartPath);
        return;
    }
    // Start returns true while there is more to list, and the timer then fetches the rest. Timer
    // messages are handed out only when no other message waits, so even with a delay of 0 the
    // user's keys and taps go first.
    if (m_loader.Start(m_currentFolder, m_bIncludeSubfolders))
        SetTimer(kListingTimer, 0);
}

int CMainDialog::ListRecording(const std::wstring& path)
{
    RecordingListRows rows(m_list);
    return AddRecordingRow(rows, path);
}

// Adds all the remaining rows at once. They can land above rows already listed, so a row number
// read before this call may point to another memo afterwards.
void CMainDialog::FinishListing()
{
    m_loader.Finish();
    KillTimer(kListingTimer);
}

// Drops the rest of the walk. The timer goes with it, or its next tick would call on a walk that
// has been given up.
void CMainDialog::StopListing()
{
    m_loader.Stop();
    KillTimer(kListingTimer);
}

// Serves both as resume and as start. A paused memo simply goes on, whatever row is selected; a
// caller that wants the selected row played must call OnStop first, as OnListReturn and MoveToRow
// do.
void CMainDialog::OnPlay()
{
    if (m_playback.Is(kEnginePaused)) {
        m_playback.Player()->Resume();
        // Play and Pause take turns being visible. The focus may be on the one being hidden, so it
        // is passed to the one now shown.
        m_pause.ShowWindow(SW_SHOW);
        m_play.ShowWindow(SW_HIDE);
        FocusControl(m_pause);
        return;
    }
    const int row = m_list.GetSelectionMark();
    if (row < 0 ||
        !m_playback.Play(m_list.GetItemText(row, 2), m_list.GetItemText(row, 0), static_cast<int>(m_list.GetItemData(row))))
        return;
    // Reached only when playback has begun: with no row selected, or when Play fails, the screen
    // stays as it was.
    m_pause.ShowWindow(SW_SHOW);
    m_play.ShowWindow(SW_HIDE);
    ReplaceMenu(resources::IDR_PLAYING_MENU);
    // Ten ticks a second, in step with a slider that counts tenths: at normal speed one tick is
    // about one slider unit.
    SetTimer(kPlaybackTimer, 100);
    // Hiding the list keeps its rows and selection mark, so Previous and Next still find their
    // neighbours during playback.
    m_list.ShowWindow(SW_HIDE);
    m_folderButton.ShowWindow(SW_HIDE);
    m_record.EnableWindow(FALSE);
    m_stop.EnableWindow(TRUE);
    // MoveToRow clears this flag while it goes from one memo to the next, so that the focus ends
    // on the button pressed and not on Stop.
    if (m_bFocusFollow)
        FocusControl(m_stop);
}

// Only the buttons change here. The playback timer, soft keys and hidden list stay as they are
// until OnStop, which is why resuming in OnPlay has so little to restore.
void CMainDialog::OnPause()
{
    if (!m_playback.Is(kEngineRunning))
        return;
    m_playback.Player()->Pause();
    m_play.ShowWindow(SW_SHOW);
    m_pause.ShowWindow(SW_HIDE);
    FocusControl(m_play);
}

// Does nothing when no memo is loaded, so OnPlayRequest can call it without asking. A paused memo
// counts as loaded and is let go too.
void CMainDialog::OnStop()
{
    if (!m_playback.Player())
        return;
    KillTimer(kPlaybackTimer);
    m_playback.Unload();
    m_play.ShowWindow(SW_SHOW);
    m_pause.ShowWindow(SW_HIDE);
    ReplaceMenu(resources::IDR_MAIN_MENU);
    // With the flag cleared by MoveToRow, the list and folder button stay hidden and Record stays
    // disabled, ready for the next memo to start.
    if (m_bFocusFollow) {
        m_list.ShowWindow(SW_SHOW);
        m_folderButton.ShowWindow(SW_SHOW);
        m_record.EnableWindow(TRUE);
        m_stop.EnableWindow(FALSE);
    }
    FocusControl(m_list);
}

void CMainDialog::OnTimer(UINT_PTR nIDEvent)
{
    if (nIDEvent == kUndoTimer) {
        // Changing the soft keys is enough: ReplaceMenu also forgets the memo and kills this
        // timer.
        ReplaceMenu(resources::IDR_MAIN_MENU);
        return;
    }
    if (nIDEvent == kListingTimer) {
        if (!m_loader.ListForAWhile())
            KillTimer(kListingTimer);
        return;
    }
    // A memo that plays to its end goes through OnStop, just as if Stop had been pressed. A tick
    // with nothing to play is left to the default handling.
    switch (m_playback.OnTick()) {
    case CPlayback::Tick::idle: Default(); break;
    case CPlayback::Tick::ended: OnStop(); break;
    case CPlayback::Tick::playing: break;
    }
}

LRESULT CMainDialog::OnHScroll(WPARAM wParam, LPARAM lParam)
{
    // The first argument is the control that scrolled, since both the slider and the waveform can
    // report here; the second is the scroll code.
    m_playback.FollowSlider(reinterpret_cast<HWND>(lParam), LOWORD(static_cast<std::uintptr_t>(wParam)));
    return Default();
}

void CMainDialog::OnStepBack() { m_playback.StepBack(); }
void CMainDialog::OnStepForward() { m_playback.StepForward(); }
void CMainDialog::OnSpeedUp() { m_playback.SpeedUp(); }
void CMainDialog::OnSpeedDown() { m_playback.SpeedDown(); }
void CMainDialog::OnAddMark() { m_playback.AddMark(); }
void CMainDialog::OnPreviousMark() { m_playback.PreviousMark(); }
void CMainDialog::OnNextMark() { m_playback.NextMark(); }

void CMainDialog::OnPrevious()
{
    const int row = m_list.GetSelectionMark();
    if (row > 0)
        MoveToRow(row - 1, m_previous);
}

void CMainDialog::OnNext()
{
    const int row = m_list.GetSelectionMark();
    // There is no wrapping round: with five rows, row 3 moves on to row 4, and row 4 stays. In an
    // empty list the mark is -1 and nothing happens.
    if (row >= 0 && row < m_list.GetItemCount() - 1)
        MoveToRow(row + 1, m_next);
}

void CMainDialog::MoveToRow(int row, CWnd& button)
{
    // While a recording plays, the neighbour plays at once and the list
    // stays hidden; while idle only the selection moves.
    const bool loaded = m_playback.Player() != nullptr;
    // Whether a memo was loaded is noted beforehand, because OnStop lets the player go and the
    // second half still has to know. Without the stop, a paused memo would merely be resumed by
    // OnPlay in place of its neighbour.
    if (loaded) {
        m_bFocusFollow = FALSE;
        OnStop();
        m_bFocusFollow = TRUE;
    }
    SelectRow(row);
    if (loaded) {
        m_bFocusFollow = FALSE;
        OnPlay();
        m_bFocusFollow = TRUE;
        // The focus stays on the button pressed, so pressing it again goes one memo further.
        FocusControl(button);
    }
}

void CMainDialog::OnRecordNew()
{
    if (m_playback.Player())
        OnStop();
    const std::wstring path = MakeNewRecordingPath(m_currentFolder);
    std::wstring rateProblem;
    const DWORD rate = GetRecordingSampleRate(rateProblem);
    // The flag is changed only when there is a problem to tell, because the exchange is not
    // reached otherwise. The first such recording in a run shows the message, later ones do not,
    // and recording goes on with the returned rate either way.
    if (!rateProblem.empty() && !std::exchange(m_bRateProblemSaid, TRUE))
        MessageBoxW(m_hWnd, rateProblem.c_str(), nullptr, MB_OK | MB_ICONWARNING);
    {
        // The block destroys the record screen before the new file is listed. The pointer is set
        // just for the modal loop, during which a request from another program can stop the
        // recording through it.
        CRecordDialog recordDialog(path, rate, 1, this);
        m_pRecordDialog = &recordDialog;
        recordDialog.DoModal();
        m_pRecordDialog = nullptr;
    }
    // The walk could list the new memo a second time.
    FinishListing();
    const int row = ListRecording(path);
    if (row >= 0)
        SelectRow(row);
    FocusControl(m_list);
    // Only the memo just recorded is offered for naming: a recording stopped
    // before its first sample, or lost, left none.
    if (row >= 0)
        OnRenameFile();
}

void CMainDialog::OnChooseFolder()
{
    CFolderSelDlg dialog;
    m_pFolderDialog = &dialog;
    const HWND focus = GetFocus();
    dialog.SetInitialPath(m_currentFolder);
    dialog.m_bIncludeSubfolders = m_bIncludeSubfolders;
    const bool chosen = dialog.DoModal() == IDOK;
    if (chosen) {
        // The folder and the subfolder choice are both in place before the list is filled from
        // them. They are then stored, and OnInitDialog reads them back at the next start.
        // Cancelling leaves list and settings alone.
        m_currentFolder = dialog.GetSelectedPath();
        m_folderLabel.SetTextShowingItsEnd(m_currentFolder);
        m_bIncludeSubfolders = dialog.m_bIncludeSubfolders;
        FillRecordingList();
        SetRecordingsPath(m_currentFolder);
        SetBrowseSubfolders(m_bIncludeSubfolders);
    }
    if (focus)
        SendMessage(WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(focus), TRUE);
    m_pFolderDialog = nullptr;
    FocusControl(m_folderButton);
    if (!chosen)
        return;
    // The folder shows in the label, which a screen reader does not read
    // again: its name is said.
    platform::AnnounceToScreenReaders(m_hWnd, L"Folder " + recordings::LastNameOf(m_currentFolder));
}

void CMainDialog::OnSettings()
{
    // The settings are read again where they are used (the rate at every
    // Record New): nothing here to update after the screen.
    const HWND focus = GetFocus();
    CSettingsDialog dialog(this);
    m_pSettingsDialog = &dialog;
    dialog.DoModal();
    m_pSettingsDialog = nullptr;
    // GetFocus returns null when no window of this thread had the focus, and then there is nothing
    // to give back.
    if (focus)
        SendMessage(WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(focus), TRUE);
}

void CMainDialog::OnAbout()
{
    CAboutBox box(this);
    m_pAboutDialog = &box;
    box.DoModal();
    m_pAboutDialog = nullptr;
}

void CMainDialog::OnCheckForUpdate() { CheckForUpdate(); }

LRESULT CMainDialog::OnInitMenuPopup(WPARAM wParam, LPARAM)
{
    if (auto* popup = reinterpret_cast<CMenu*>(wParam)) {
        const int row = m_list.GetSelectionMark();
        // The row is looked up each time a menu opens, so the commands match the current
        // selection. The row test comes first, so no path is read for row -1.
        EnableRecordingCommands(*popup, row >= 0, row >= 0 && recordings::HasAlarm(m_list.GetItemText(row, 2)));
    }
    return 0;
}

void CMainDialog::OnDeleteFile()
{
    const int row = m_list.GetSelectionMark();
    if (row < 0)
        return;
    // The question's loop also runs the other programs' requests, which may
    // fill the list anew: the recording asked about is the one deleted.
    const std::wstring path = m_list.GetItemText(row, 2);
    const std::optional<DeleteAsked> done = AskAndDeleteRecording(m_hWnd, path, m_list.GetItemText(row, 0));
    if (!done)
        return;
    if (done->error == ERROR_SUCCESS) {
        // The row is searched for by path again, and a result of -1 means that the list no longer
        // shows the memo.
        if (const int listed = RowOfRecording(m_list, path); listed >= 0)
            m_list.DeleteItem(listed);
        // Undo is offered only for a memo that went to the Trash; after any other deletion there
        // is nothing to bring back.
        if (done->trashed)
            OfferUndo(*done->trashed);
    } else {
        ShowDeleteError(m_hWnd, done->error, path);
    }
    if (const int mark = m_list.GetSelectionMark(); mark >= 0) {
        SelectRow(mark);
        FocusControl(m_list);
    }
}

// For a while the left soft key brings the memo back.
void CMainDialog::OfferUndo(recordings::TrashedRecording trashed)
{
    ReplaceMenu(resources::IDR_UNDO_MENU);
    // The soft key changed where a screen reader does not look: it is said.
    platform::AnnounceToScreenReaders(m_hWnd, L"Moved to the Trash. Undo is on the left soft key.");
    // A second delete within the time replaces the first offer, and setting the same timer again
    // restarts it. With deletes at 0 and 3 seconds, Undo stays until second 8 and brings back only
    // the second memo.
    m_undo = std::move(trashed);
    SetTimer(kUndoTimer, kUndoMs);
}

void CMainDialog::OnUndoDelete()
{
    if (!m_undo)
        return;
    // The memo is moved out first, because ReplaceMenu resets m_undo when the main soft keys
    // return.
    const recordings::TrashedRecording trashed = std::move(*m_undo);
    ReplaceMenu(resources::IDR_MAIN_MENU);
    std::wstring path;
    if (const DWORD error = recordings::RestoreRecording(trashed, &path); error != ERROR_SUCCESS) {
        SayNotBroughtBack(m_hWnd, error);
        return;
    }
    FinishListing();  // the walk could list it a second time
    if (const int row = ListRecording(path); row >= 0) {
        SelectRow(row);
        FocusControl(m_list);
    }
}

void CMainDialog::OnMoveFile()
{
    int row = m_list.GetSelectionMark();
    if (row < 0)
        return;
    const std::wstring old = m_list.GetItemText(row, 2);
    // The folder keeps its final "\", so no folder of the dialog is chosen
    // at first.
    CFolderSelDlg dialog;
    m_pFolderDialog = &dialog;
    // Keeps everything up to and including the last backslash: "\Memos\a.wav" gives "\Memos\".
    // Without a backslash, npos + 1 wraps to 0 and the path is empty.
    dialog.SetInitialPath(old.substr(0, old.rfind(L'\\') + 1));
    if (dialog.DoModal() == IDOK) {
        const std::wstring target = dialog.GetSelectedPath() + L"\\" + m_list.GetItemText(row, 0);
        const DWORD error = recordings::MoveRecording(old, target, &MoveFileBesideTheScreen);
        if (error == ERROR_REQUEST_ABORTED) {
            // Cancelled: the memo stays where it was, as the user chose.
        } else if (error != ERROR_SUCCESS) {
            ShowMoveError(m_hWnd, error);
        } else if (row = RowOfRecording(m_list, old); row >= 0 && !PathExists(old)) {
            // The row goes only when the file has really left its old path. If the folder chosen
            // is the one it was in, the file is still there and keeps its row.
            m_list.DeleteItem(row);
            // The row after the deleted one has moved up into its number, so that one is selected.
            // If the last of four rows went, 3 is no longer below the count and row 2 is taken; if
            // the only row went, the result is -1 and nothing is selected.
            if (row >= m_list.GetItemCount())
                row = row - 1;
            if (row >= 0)
                SelectRow(row);
        }
    }
    m_pFolderDialog = nullptr;
}

void CMainDialog::OnAppend()
{
    const int row = m_list.GetSelectionMark();
    if (row < 0)
        return;
    const std::wstring path = m_list.GetItemText(row, 2);
    std::unique_ptr<CRecordDialog> recordDialog;
    try {
        // The constructor can throw, so the screen is made inside the try but held by a pointer
        // that outlives it. On failure the error is shown and m_pRecordDialog has not been set.
        recordDialog = std::make_unique<CRecordDialog>(path);
    } catch (CException* e) {
        const OwnedException owned(e);
        e->ReportError();
        return;
    }
    m_pRecordDialog = recordDialog.get();
    recordDialog->DoModal();
    m_pRecordDialog = nullptr;
    recordDialog.reset();
    // The row is listed again with its new length, unless a request from
    // another program filled the list anew meanwhile.
    if (const int listed = RowOfRecording(m_list, path); listed >= 0) {
        m_list.DeleteItem(listed);
        if (const int added = ListRecording(path); added >= 0)
            SelectRow(added);
    }
    FocusControl(m_list);
}

void CMainDialog::OnTrim()
{
    const int row = m_list.GetSelectionMark();
    if (row < 0)
        return;
    const std::wstring path = m_list.GetItemText(row, 2);
    // The memo playing is let go first: its part takes its place.
    if (m_playback.Player())
        OnStop();
    CTrimDialog dialog(path, this);
    m_pTrimDialog = &dialog;
    const bool trimmed = dialog.DoModal() == IDOK;
    const bool inTrash = dialog.OriginalInTrash();
    m_pTrimDialog = nullptr;
    // Cancelling leaves the row as it is, though a memo that was playing stays stopped. After a
    // trim the row is listed anew, because the file behind the same path has changed.
    if (trimmed) {
        if (const int listed = RowOfRecording(m_list, path); listed >= 0) {
            m_list.DeleteItem(listed);
            if (const int added = ListRecording(path); added >= 0)
                SelectRow(added);
        }
        platform::AnnounceToScreenReaders(m_hWnd, inTrash ? L"Trimmed. The memo as it was is in the Trash." : L"Trimmed.");
    }
    FocusControl(m_list);
}

void CMainDialog::OnSendMail()
{
    if (const int row = m_list.GetSelectionMark(); row >= 0)
        MailRecording(m_hWnd, m_list.GetItemText(row, 2), m_list.GetItemText(row, 0));
}

void CMainDialog::OnBeamFile()
{
    if (const int row = m_list.GetSelectionMark(); row >= 0)
        BeamRecording(m_hWnd, m_list.GetItemText(row, 2));
}

void CMainDialog::OnListKeyDown(NMHDR* pNMHDR, LRESULT* pResult)
{
    *pResult = 0;
    // Backspace in the list asks to delete, like the menu command; the result of 1 marks the key
    // as used.
    if (reinterpret_cast<NMLVKEYDOWN*>(pNMHDR)->wVKey == VK_BACK) {
        OnDeleteFile();
        *pResult = 1;
    }
}

void CMainDialog::OnAddAlarm()
{
    const int row = m_list.GetSelectionMark();
    if (row < 0)
        return;
    const HWND focus = GetFocus();
    CAlarmDialog dialog(this);
    m_pAlarmDialog = &dialog;
    if (dialog.DoModal() == IDOK) {
        if (alarms::AddAlarm(m_list.GetItemText(row, 2), dialog.m_alarmTime, dialog.m_alarmText))
            ShowAlarmOnRow(m_list, row, true);
        else
            SayAlarmNotSaved(m_hWnd, GetLastError());
    }
    m_pAlarmDialog = nullptr;
    if (focus)
        SendMessage(WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(focus), TRUE);
}

void CMainDialog::OnRemoveAlarm()
{
    const int row = m_list.GetSelectionMark();
    if (row < 0)
        return;
    // The path is read before the question, as in OnDeleteFile: the list may change while the
    // message box is open, so the row is found again by path afterwards.
    const std::wstring path = m_list.GetItemText(row, 2);
    if (MessageBoxW(m_hWnd, L"Are you sure you want to remove alarm for this recording?", nullptr, MB_YESNO) != IDYES)
        return;
    if (alarms::RemoveAlarmsForFile(path))
        if (const int listed = RowOfRecording(m_list, path); listed >= 0)
            ShowAlarmOnRow(m_list, listed, false);
}

void CMainDialog::OnRenameFile()
{
    if (m_list.GetSelectionMark() < 0)
        return;
    // The walk could list the new name a second time, and rows joining
    // the list would move the row from under its editor.
    FinishListing();
    // Read a second time because the rows just added may have moved the selected one.
    const int row = m_list.GetSelectionMark();
    FocusControl(m_list);
    // Set before EditLabel, which asks OnBeginLabelEdit for leave before it returns.
    m_bRename = TRUE;
    m_list.EditLabel(row);
}

// A result of 1 refuses the edit. Only OnRenameFile opens the editor, so an edit the list starts
// by itself, such as from a tap on a selected name, is turned down.
void CMainDialog::OnBeginLabelEdit(NMHDR*, LRESULT* pResult) { *pResult = m_bRename ? 0 : 1; }

// The result of 0 keeps the list from writing the typed text into the row. The row is written
// below instead, with the name RenameRecording settled on, and only if the file was renamed. An
// empty name changes nothing.
void CMainDialog::OnEndLabelEdit(NMHDR*, LRESULT* pResult)
{
    *pResult = 0;
    CEdit* editor = m_list.GetEditControl();
    const std::wstring name = editor ? editor->GetWindowText() : std::wstring();
    if (!name.empty()) {
        const int row = m_list.GetSelectionMark();
        const std::wstring old = m_list.GetItemText(row, 2);
        const recordings::Rename renamed = recordings::RenameRecording(old, name);
        if (renamed.error != ERROR_SUCCESS) {
            ShowMoveError(m_hWnd, renamed.error, renamed.name);
        } else if (renamed.path != old) {
            // Name and path change together, because later commands find the file through column
            // 2.
            m_list.SetItemText(row, 0, renamed.name);
            m_list.SetItemText(row, 2, renamed.path);
        }
    }
    // Cleared whether the rename worked or not, so the next edit again has to come from
    // OnRenameFile.
    m_bRename = FALSE;
}

void CMainDialog::OnListReturn(NMHDR*, LRESULT* pResult)
{
    // Return plays the selected row from a fresh start. Without the stop, OnPlay would resume a
    // paused memo instead.
    if (m_playback.Player())
        OnStop();
    OnPlay();
    *pResult = 0;
}

// Answered without doing anything, as Return on a row is already handled by OnListReturn.
void CMainDialog::OnListItemActivate(NMHDR*, LRESULT* pResult) { *pResult = 0; }

// While a memo is loaded, OK only stops it; the next OK closes the screen.
void CMainDialog::OnOK()
{
    if (m_playback.Player()) {
        OnStop();
        return;
    }
    CDialog::OnOK();
}

// Ends the open screens as cancelled, so the handlers waiting on them apply no choice. The record
// screen is not among them: both requests stop it through its own OnStop. EndDialog only marks a
// screen to close, and its handler here goes on once the modal loop returns.
void CMainDialog::EndSecondaryDialogs()
{
    for (CDialog* dialog : {static_cast<CDialog*>(m_pFolderDialog), m_pSettingsDialog, m_pAlarmDialog, m_pAboutDialog,
                            static_cast<CDialog*>(m_pTrimDialog)}) {
        if (dialog)
            dialog->EndDialog(IDCANCEL);
    }
}

// The same request starts and stops: during a recording it stops it, otherwise it begins a new
// one. The command is posted, so this handler returns at once and does not sit inside the record
// screen's modal loop.
LRESULT CMainDialog::OnRecordRequest(WPARAM, LPARAM)
{
    EndSecondaryDialogs();
    if (m_pRecordDialog) {
        m_pRecordDialog->OnStop();
        return 0;
    }
    PostMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(ID_RECORD_NEW), 0), 0);
    return 0;
}

LRESULT CMainDialog::OnPlayRequest(WPARAM, LPARAM lParam)
{
    EndSecondaryDialogs();
    if (m_pRecordDialog)
        m_pRecordDialog->OnStop();
    OnStop();
    // The walk is dropped and not finished, or its next tick would add the folder's rows beside
    // the memo asked for.
    StopListing();
    m_list.DeleteAllItems();
    if (const std::optional<std::wstring> path = alarms::TakeAlarmRecording(lParam)) {
        ListRecording(*path);
        // The list was just emptied, so row 0 is the requested memo and OnPlay starts that one.
        // The message that it is gone is kept for a path that no longer exists.
        if (m_list.GetItemCount() > 0) {
            SelectRow(0);
            FocusControl(m_list);
            OnPlay();
        } else if (!PathExists(*path)) {
            SayAlarmRecordingGone(m_hWnd);
        }
    }
    return 0;
}

LRESULT CMainDialog::OnLButtonDown(WPARAM, LPARAM lParam)
{
    HandleStartMenuCornerTap(ScreenKind::Main, lParam);
    return Default();
}

LRESULT CMainDialog::OnActivate(WPARAM, LPARAM)
{
    SkinFrameActivated(*this);
    return Default();
}
