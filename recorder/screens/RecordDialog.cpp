#include "recorder/screens/RecordDialog.h"

#include <chrono>
#include <cwchar>
#include <map>

#include "platform/classlib/accessibility.h"
#include "recorder/resources/Resources.h"
#include "recorder/skin/Scaling.h"
#include "recorder/skin/SkinFonts.h"
#include "recorder/skin/SkinFrame.h"
#include "recorder/storage/RecordingLength.h"
#include "recorder/storage/RecordingsLibrary.h"

using namespace resources;

namespace {

constexpr UINT_PTR kTimer = 1;
constexpr DWORD kReserveKilobytes = 100;

// Milliseconds on a clock that never runs backwards, so setting the device's time cannot upset the
// differences SayLevel takes. Only differences mean anything; the starting point is arbitrary.
ULONGLONG SteadyMilliseconds()
{
    return static_cast<ULONGLONG>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now().time_since_epoch())
                                      .count());
}

// Shows what a failed engine call says and lets the screen go on.
void Report(CException* e)
{
    const OwnedException owned(e);
    e->ReportError();
}

}  // namespace

CRecordDialog::CRecordDialog(const std::wstring& path, DWORD sampleRate, WORD channels, CWnd* pParent)
    : CDialog(resources::IDD_RECORD, pParent),
      m_path(path),
      m_recorder(std::make_unique<CWaveRecorder>(path, sampleRate, channels, 16))
{
}

CRecordDialog::CRecordDialog(const std::wstring& path)
    : CDialog(resources::IDD_RECORD), m_path(path), m_recorder(std::make_unique<CWaveRecorder>(path))
{
}

// Covers a dialog destroyed while the engine still runs or is paused. The exception is swallowed
// because one leaving a destructor would end the program.
CRecordDialog::~CRecordDialog()
{
    if (m_recorder && m_recorder->GetState() != kEngineStopped) {
        try {
            m_recorder->Stop();
        } catch (CException* e) {
            const OwnedException owned(e);
        }
    }
}

const MessageMap* CRecordDialog::GetMessageMap() const
{
    static const MessageMap map{CDialog::GetMessageMap(),
                                {MapCommand(IDC_RECORD, &CRecordDialog::OnRecord),
                                 MapCommand(ID_RECORD, &CRecordDialog::OnRecord),
                                 MapCommand(IDC_RECORD_PAUSE, &CRecordDialog::OnPause),
                                 MapCommand(ID_PAUSE, &CRecordDialog::OnPause),
                                 MapCommand(IDC_STOP, &CRecordDialog::OnStop),
                                 MapCommand(ID_STOP, &CRecordDialog::OnStop),
                                 MapCommand(ID_ADD_MARK, &CRecordDialog::OnAddMark),
                                 MapTimer(&CRecordDialog::OnTimer),
                                 MapMessage(WM_ACTIVATE, &CRecordDialog::OnActivate),
                                 MapMessage(WM_LBUTTONDOWN, &CRecordDialog::OnLButtonDown)}};
    return &map;
}

void CRecordDialog::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_RECORD, m_rec);
    DDX_Control(pDX, IDC_RECORD_PAUSE, m_pause);
    DDX_Control(pDX, IDC_STOP, m_stop);
    DDX_Control(pDX, IDC_PREVIOUS, m_left);
    DDX_Control(pDX, IDC_PLAY, m_play);
    DDX_Control(pDX, IDC_NEXT, m_right);
    DDX_Control(pDX, IDC_SLIDER, m_levelMeter);
    DDX_Control(pDX, IDC_MAX_TIME, m_maxTime);
    DDX_Control(pDX, IDC_ELAPSED, m_elapsed);
    DDX_Control(pDX, IDC_STATUS, m_status);
    DDX_Control(pDX, IDC_RECORD_FILE, m_file);
    DDX_Control(pDX, IDC_RECORD_HINT, m_hint);
}

BOOL CRecordDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    const std::map<int, CBitmapButton*> buttons{{IDC_RECORD, &m_rec},   {IDC_RECORD_PAUSE, &m_pause}, {IDC_STOP, &m_stop},
                                                {IDC_PREVIOUS, &m_left}, {IDC_PLAY, &m_play},  {IDC_NEXT, &m_right}};
    if (!InitSkinFrame(*this, resources::IDR_RECORDING_MENU, ScreenKind::Record, m_menuBar, buttons, &m_levelMeter))
        return TRUE;
    // The slider's place, scaled: where it is on a 96-dpi screen, and clear
    // of the labels on a larger one.
    MoveToSkinPlace(m_levelMeter, kSkinSliderPlace);
    m_levelMeter.MakeReadable();
    platform::AddKeyCommand(m_hWnd, L"M", ID_ADD_MARK);
    m_hint.SetWindowText(kNoSoundHint);
    if (CreateSkinFonts(m_elapsed, m_labelFont, m_displayFont)) {
        m_elapsed.SetFont(&m_displayFont);
        for (CWnd* label : {static_cast<CWnd*>(&m_maxTime), static_cast<CWnd*>(&m_status), static_cast<CWnd*>(&m_file)})
            label->SetFont(&m_labelFont);
    }
    m_status.ModifyStyle(0, 0x000D);
    m_status.SetBackgroundColor(kLabelColor);
    UpdateButtons();
    ShowElapsed(0);
    if (m_recorder) {
        m_maxRecordingTime = ComputeMaxRecordingTime();
        if (m_maxRecordingTime == 0) {
            MessageBoxW(m_hWnd, L"There is no available space.", nullptr, MB_OK);
            EndDialog(IDCANCEL);
            return TRUE;
        }
        m_maxTime.SetWindowText(HoursMinutesAndSeconds(m_maxRecordingTime));
    }
    OnRecord();
    return TRUE;
}

// For example, 1100 KB free at 16000 bytes a second leaves 1000 KB usable, which is 1024000 bytes
// or 64 seconds. Division rounds down, so a part of a second is not promised. With 100 KB free or
// less the usable space is set to 0, since the unsigned subtraction would otherwise wrap to a huge
// number.
DWORD MaxRecordingSeconds(std::uint64_t freeKilobytes, DWORD bytesPerSecond)
{
    // 64-bit throughout: 2 GiB free and more would overflow 32 bits.
    const std::uint64_t usable = freeKilobytes <= kReserveKilobytes ? 0 : freeKilobytes - kReserveKilobytes;
    // A rate of zero would divide by zero below; it counts as no room, which OnInitDialog turns
    // into a refusal.
    if (bytesPerSecond == 0)
        return 0;
    const std::uint64_t seconds = usable * 1024 / bytesPerSecond;
    // Caps the result at the largest DWORD; a plain cast would drop the high bits and could make a
    // vast space look like a few seconds.
    return seconds > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<DWORD>(seconds);
}

// The free space is taken from the storage that holds m_path, as the card and the device's own
// store fill up separately.
DWORD CRecordDialog::ComputeMaxRecordingTime() const
{
    return MaxRecordingSeconds(IsOnStorageCard(m_path) ? GetCardFreeKilobytes() : GetStoreFreeKilobytes(),
                               m_recorder->GetBytesPerSecond());
}

void CRecordDialog::UpdateButtons()
{
    // Asks the engine instead of m_paused, so this must be called after the engine call whose
    // result it shows. Pause and record are never visible together.
    const bool recording = m_recorder && m_recorder->GetState() == kEngineRunning;
    m_pause.ShowWindow(recording ? SW_SHOW : SW_HIDE);
    m_rec.ShowWindow(recording ? SW_HIDE : SW_SHOW);
    m_stop.ShowWindow(SW_SHOW);
}

void CRecordDialog::ShowElapsed(DWORD seconds)
{
    // The timer ticks about ten times for each second shown, so the label is rewritten only when
    // the number changes.
    if (m_lastShownSeconds && *m_lastShownSeconds == seconds)
        return;
    m_elapsed.SetWindowText(MinutesAndSeconds(seconds));
    m_lastShownSeconds = seconds;
}

void CRecordDialog::ReplaceMenu(UINT menuId)
{
    m_menuBar.DestroyWindow();
    if (m_menuBar.Create(this))
        m_menuBar.InsertMenuBar(menuId);
}

// Start and resume in one: a stopped engine records, a paused one resumes, and a running one is
// left alone while the screen is refreshed.
void CRecordDialog::OnRecord()
{
    if (m_recorder) {
        try {
            if (m_recorder->GetState() == kEnginePaused)
                m_recorder->Resume();
            else if (m_recorder->GetState() == kEngineStopped)
                m_recorder->Record();
        } catch (CException* e) {
            Report(e);
            // The start was refused (no microphone, a rate it does not
            // take): nothing records, so the screen does not stay to say
            // "Recording"; the user is back where the command was given.
            if (m_recorder->GetState() == kEngineStopped) {
                EndDialog(IDCANCEL);
                return;
            }
        }
        const std::wstring path = m_recorder->GetPath();
        // Shows only what follows the last backslash, so \Memos\a.wav appears as a.wav; a path
        // without one is shown whole.
        const std::size_t slash = path.rfind(L'\\');
        m_file.SetWindowText(slash == std::wstring::npos ? path : path.substr(slash + 1));
    }
    UpdateButtons();
    // Cleared before ShowStatus, which reads it both directly and through IsSilent.
    m_paused = false;
    ShowStatus();
    ReplaceMenu(resources::IDR_RECORDING_MENU);
    // Moves the focus off the record button, which UpdateButtons has just hidden while recording,
    // so the keys keep a visible target. Sending the dialog this message, rather than setting the
    // focus directly, also keeps its default button in step.
    SendMessage(WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(m_pause.m_hWnd), TRUE);
    // Setting a timer with an id already in use replaces it, so resuming does not add a second
    // one.
    SetTimer(kTimer, 100);
}

// A mark at the time recorded, said with its number and time.
void CRecordDialog::OnAddMark()
{
    if (!m_recorder || m_recorder->GetState() == kEngineStopped)
        return;
    m_recorder->AddMark();
    const std::vector<WaveMark> marks = m_recorder->GetMarks();
    if (marks.empty())
        return;
    const DWORD rate = m_recorder->GetSampleRate();
    platform::AnnounceToScreenReaders(m_hWnd, marks.back().label + L", " +
                                                  MinutesAndSeconds(rate ? marks.back().frame / rate : 0));
}

void CRecordDialog::OnPause()
{
    if (m_recorder && m_recorder->GetState() == kEngineRunning) {
        try {
            m_recorder->Pause();
        } catch (CException* e) {
            Report(e);
        }
    }
    UpdateButtons();
    m_paused = true;
    ShowStatus();
    // The engine is no longer running once paused, so this clears the meter at once instead of at
    // the next tick. The timer itself keeps ticking during a pause.
    ShowLevel();
    ReplaceMenu(resources::IDR_PAUSED_MENU);
    SendMessage(WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(m_rec.m_hWnd), TRUE);
}

void CRecordDialog::OnStop()
{
    if (m_recorder) {
        try {
            m_recorder->Stop();
        } catch (CException* e) {
            Report(e);
        }
    }
    // Reached after a failed stop too, once the error has been shown, so the user is not held on
    // this screen.
    EndDialog(IDCANCEL);
}

void CRecordDialog::OnOK()
{
    if (m_recorder && m_recorder->GetState() != kEngineStopped)
        m_recorder->Stop();  // a failure leaves OnOK and the screen stays open
    CDialog::OnOK();
}

void CRecordDialog::OnTimer(UINT_PTR)
{
    const DWORD seconds = m_recorder ? m_recorder->GetElapsedSeconds() : 0;
    ShowElapsed(seconds);
    // The free space, the writer's 4 GiB and a failed write all end the
    // recording the same way: what was written is kept.
    if (seconds >= m_maxRecordingTime || (m_recorder && (m_recorder->IsAtLimit() || m_recorder->HasFailed()))) {
        if (m_recorder && m_recorder->HasFailed()) {
            const std::wstring why = m_recorder->GetFailure() + L"\nThe recording stopped; everything before is kept.";
            // The message box handles messages while it is open, so a live timer would enter
            // OnTimer again and stack up further boxes.
            KillTimer(kTimer);
            MessageBoxW(m_hWnd, why.c_str(), nullptr, MB_OK);
        }
        OnStop();
        return;
    }
    // The order matters: ShowLevel feeds the meter whose held level SayLevel puts into words, and
    // ShowStatus updates m_silenceTold, which SayLevel checks.
    ShowLevel();
    if (m_silenceTold != IsSilent())
        ShowStatus();
    SayLevel();
    // Called on every tick that goes on, so the device does not count as idle and suspend while
    // nobody touches it.
    SystemIdleTimerReset();
    Default();
}

bool CRecordDialog::IsSilent() const
{
    return !m_paused && m_recorder && m_recorder->GetState() == kEngineRunning &&
           m_recorder->GetInputLevel().IsSilent();
}

void CRecordDialog::ShowLevel()
{
    if (m_recorder && m_recorder->GetState() == kEngineRunning) {
        CInputLevel& level = m_recorder->GetInputLevel();
        m_levelMeter.ShowLevel(level.LatestPeak(), level.TakeHighestPeak(), SteadyMilliseconds());
    } else {
        m_levelMeter.ShowNothing();
    }
}

// The memo is kept as it is recorded, silence and all; the screen only
// says what it hears.
void CRecordDialog::ShowStatus()
{
    // Taken once and reused below, so the label, the hint and the announcement agree. A pause wins
    // over silence, as IsSilent is false while paused. The hint is switched before the early
    // return, and the text is written and spoken only when it differs from the last.
    m_silenceTold = IsSilent();
    const std::wstring status = m_paused ? L"Paused" : m_silenceTold ? kNoSoundNotice : L"Recording";
    m_hint.ShowWindow(m_silenceTold ? SW_SHOW : SW_HIDE);
    if (status == m_saidStatus)
        return;
    m_saidStatus = status;
    m_status.SetWindowText(status.c_str());
    // A screen reader does not read a label's new text: the state is said,
    // from the first.
    platform::AnnounceToScreenReaders(m_hWnd, m_silenceTold ? status + L". " + kNoSoundHint : status);
}

// A screen reader hears the level in words once it has held for a few
// seconds and differs from the one last said: a voice's pauses do not make
// it chatter. Silence is the notice's to say.
void CRecordDialog::SayLevel()
{
    constexpr ULONGLONG kSteadyMs = 3000;
    const bool hearing = !m_paused && !m_silenceTold && m_recorder && m_recorder->GetState() == kEngineRunning;
    const std::wstring heard = hearing ? CLevelMeter::LevelInWords(m_levelMeter.GetHeldDbfs()) : L"";
    const ULONGLONG now = SteadyMilliseconds();
    // Any change of wording restarts the wait. A level first heard at 10000 ms is spoken at the
    // first tick from 13000 ms on, if it has not changed by then. A short dip and return restarts
    // the wait too, but says nothing, because m_saidLevel still matches. Pausing leaves
    // m_saidLevel alone, so the same level is not repeated after resuming.
    if (heard != m_heardLevel) {
        m_heardLevel = heard;
        m_heardLevelSince = now;
        return;
    }
    if (heard.empty() || heard == L"silent" || heard == m_saidLevel || now - m_heardLevelSince < kSteadyMs)
        return;
    m_saidLevel = heard;
    platform::AnnounceToScreenReaders(m_hWnd, L"Level " + heard);
}

LRESULT CRecordDialog::OnLButtonDown(WPARAM, LPARAM lParam)
{
    HandleStartMenuCornerTap(ScreenKind::Record, lParam);
    return Default();
}

LRESULT CRecordDialog::OnActivate(WPARAM, LPARAM)
{
    SkinFrameActivated(*this);
    return Default();
}
