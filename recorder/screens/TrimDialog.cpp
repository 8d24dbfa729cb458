/*
 * Lets the user pick a stretch of one memo, hear it and cut the memo down to it. OnInitDialog
 * measures the sound and gives the two sliders and the waveform one range in tenths of a second,
 * so a position read from one fits the others. A handle the user moves goes through MoveStart or
 * MoveEnd, which keep the two apart, and then ShowKept, which refreshes the rest from the sliders.
 * A timer brings in the waveform's peaks and stops playback at the end handle. Tenths become
 * frames only in OnOK, through FrameAt.
 */
#include "recorder/screens/TrimDialog.h"

#include <algorithm>
#include <atomic>

#include "platform/base/text.h"
#include "recorder/audio/WaveHeader.h"
#include "recorder/audio/WaveMarks.h"
#include "recorder/audio/WaveRepair.h"
#include "recorder/resources/Resources.h"
#include "recorder/storage/RecordingFiles.h"
#include "recorder/storage/RecordingLength.h"

using namespace resources;

namespace {

constexpr UINT_PTR kTickTimer = 1;
// A tick lasts one tenth of a second, the sliders' unit, so the playing position moves by about
// one step a tick.
constexpr UINT kTickMs = 100;

// Drops the fraction of a second: 59 tenths read as 5 seconds. A negative count reads as 0.
std::wstring TimeOf(int tenths) { return MinutesAndSeconds(static_cast<DWORD>(std::max(0, tenths) / 10)); }

}  // namespace

CTrimDialog::CTrimDialog(const std::wstring& path, CWnd* pParent)
    : CSecondaryScreen(IDD_TRIM, IDR_OK_CANCEL_MENU, ScreenKind::Settings, pParent), m_path(path)
{
}

CTrimDialog::~CTrimDialog() = default;

void CTrimDialog::DoDataExchange(CDataExchange* pDX)
{
    CSecondaryScreen::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_TRIM_WAVEFORM, m_waveform);
    DDX_Control(pDX, IDC_TRIM_START, m_start);
    DDX_Control(pDX, IDC_TRIM_END, m_end);
    DDX_Control(pDX, IDC_TRIM_KEPT, m_kept);
    DDX_Control(pDX, IDC_TRIM_PLAY, m_play);
}

const MessageMap* CTrimDialog::GetMessageMap() const
{
    static const MessageMap map{CSecondaryScreen::GetMessageMap(),
                                {MapCommand(IDC_TRIM_PLAY, &CTrimDialog::OnPlayKept),
                                 MapMessage(WM_HSCROLL, &CTrimDialog::OnHScroll), MapTimer(&CTrimDialog::OnTimer)}};
    return &map;
}

BOOL CTrimDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    if (!InitFrame())
        return -1;
    RepairIfCutOff(m_path);
    CFile file;
    CWaveHeader header;
    bool read = false;
    try {
        // Both values are divisors below, so a header with a zero in either counts as unreadable.
        read = file.Open(m_path.c_str(), CFile::modeRead) && header.Read(file) && header.m_blockAlign != 0 &&
               header.m_sampleRate != 0;
        if (read) {
            m_sampleRate = header.m_sampleRate;
            // The division drops a last frame that is only partly there.
            m_frames = HeldDataSize(header, file.GetLength()) / header.m_blockAlign;
        }
    } catch (CException* e) {
        e->Delete();
        read = false;
    }
    if (!read || m_frames == 0) {
        MessageBoxW(m_hWnd, L"This memo cannot be trimmed: it holds no sound Parlex can read.", nullptr, MB_OK);
        EndDialog(IDCANCEL);
        return TRUE;
    }
    // Rounded up, so the last part of a tenth still has a place on the sliders: at 8000 Hz, 12000
    // frames give 15 tenths and 12001 give 16.
    m_tenths = static_cast<int>((m_frames * 10 + m_sampleRate - 1) / m_sampleRate);
    // The range comes before the positions, as a track bar holds a position within its range. A
    // line is one second, a page ten.
    for (CSliderCtrl* slider : {&m_start, &m_end, static_cast<CSliderCtrl*>(&m_waveform)}) {
        slider->SetRange(0, m_tenths, FALSE);
        slider->SetLineSize(10);
        slider->SetPageSize(100);
    }
    m_start.SetPos(0);
    m_end.SetPos(m_tenths);
    platform::SetAccessibleName(m_start.m_hWnd, L"Start");
    platform::SetAccessibleName(m_end.m_hWnd, L"End");
    platform::SetAccessibleName(m_waveform.m_hWnd, L"Waveform");
    RECT client{};
    m_waveform.GetClientRect(&client);
    m_envelope = std::make_unique<CEnvelopeReader>(m_path, static_cast<int>(client.right));
    m_waveform.SetMarks(ReadMemoMarks(m_path).Tenths());
    ShowKept();
    SetTimer(kTickTimer, kTickMs);
    m_start.SetFocus();
    // FALSE tells Windows that the focus is already set; TRUE would move it to the dialog's first
    // control.
    return FALSE;
}

ULONGLONG CTrimDialog::FrameAt(int tenths) const
{
    // Because the length was rounded up, the last tenth can lie past the sound. With 12001 frames
    // at 8000 Hz, tenth 15 is frame 12000, but tenth 16 would be 12800, so it gives 12001 instead.
    if (tenths >= m_tenths)
        return m_frames;  // the end of the memo, to its last sample
    return std::min<ULONGLONG>(m_frames, static_cast<ULONGLONG>(std::max(0, tenths)) * m_sampleRate / 10);
}

void CTrimDialog::MoveStart(int tenths)
{
    // At least one tenth is kept: with the end at 16, the start goes no further than 15. MoveEnd
    // holds the same gap from the other side.
    m_start.SetPos(std::clamp(tenths, 0, std::max(0, m_end.GetPos() - 1)));
    ShowKept();
}

void CTrimDialog::MoveEnd(int tenths)
{
    m_end.SetPos(std::clamp(tenths, std::min(m_tenths, m_start.GetPos() + 1), m_tenths));
    ShowKept();
}

void CTrimDialog::ShowKept()
{
    const int from = m_start.GetPos(), to = m_end.GetPos();
    m_waveform.SetKept(from, to);
    // During playback the waveform's position belongs to OnTimer; otherwise it rests at the start
    // handle.
    if (!IsPlaying())
        m_waveform.SetPos(from);
    m_kept.SetWindowText(L"Keeps " + TimeOf(to - from) + L" of " + TimeOf(m_tenths));
    platform::SetAccessibleValueText(m_start.m_hWnd, TimeOf(from) + L" of " + TimeOf(m_tenths));
    platform::SetAccessibleValueText(m_end.m_hWnd, TimeOf(to) + L" of " + TimeOf(m_tenths));
}

LRESULT CTrimDialog::OnHScroll(WPARAM wParam, LPARAM lParam)
{
    const HWND moved = reinterpret_cast<HWND>(lParam);
    const UINT code = LOWORD(static_cast<std::uintptr_t>(wParam));
    if (moved == m_start.m_hWnd) {
        // The slider has already moved by itself; passing its own position back puts it within the
        // other handle's limit.
        MoveStart(m_start.GetPos());
    } else if (moved == m_end.m_hWnd) {
        MoveEnd(m_end.GetPos());
    } else if (moved == m_waveform.m_hWnd) {
        // A tap or a drag takes the handle nearer to it, until let go.
        const int at = m_waveform.GetPos();
        // Chosen once for each drag, so the handle does not change when the finger passes the
        // middle. With handles at 0 and 100, a tap at 50 takes the start (a tie goes to it) and
        // one at 51 the end.
        if (m_held == Held::none)
            m_held = std::abs(at - m_start.GetPos()) <= std::abs(at - m_end.GetPos()) ? Held::start : Held::end;
        if (m_held == Held::start)
            MoveStart(at);
        else
            MoveEnd(at);
        if (code == TB_ENDTRACK || code == TB_THUMBPOSITION)
            m_held = Held::none;
    }
    return Default();
}

void CTrimDialog::OnPlayKept()
{
    if (IsPlaying()) {
        StopPlaying();
        return;
    }
    try {
        m_player = std::make_unique<CWavePlayer>(m_path);
        m_player->Seek(static_cast<DWORD>(m_start.GetPos()) * 100);
        m_player->Play();
        m_play.SetWindowText(L"Stop Playing");
    } catch (CException* e) {
        const OwnedException owned(e);
        // With no player left, IsPlaying is false and the next press tries again from the
        // beginning.
        m_player.reset();
        e->ReportError();
    }
}

void CTrimDialog::StopPlaying()
{
    if (m_player && m_player->GetState() != kEngineStopped)
        m_player->Stop();
    m_player.reset();
    m_play.SetWindowText(L"Play Kept Part");
    m_waveform.SetPos(m_start.GetPos());
}

void CTrimDialog::OnTimer(UINT_PTR id)
{
    if (id != kTickTimer)
        return;
    if (m_envelope && m_envelope->IsReady()) {
        m_waveform.SetPeaks(m_envelope->TakePeaks());
        m_envelope.reset();
    }
    if (!IsPlaying())
        return;
    const DWORD at = m_player->GetPositionMs();
    m_waveform.SetPos(static_cast<int>(at / 100));
    // Checked once a tick, so playback can run slightly past the end handle.
    if (m_player->IsAtEnd() || at >= static_cast<DWORD>(m_end.GetPos()) * 100)
        StopPlaying();
}

void CTrimDialog::OnOK()
{
    StopPlaying();
    const int from = m_start.GetPos(), to = m_end.GetPos();
    if (from == 0 && to == m_tenths) {
        EndDialog(IDCANCEL);  // the whole memo kept: nothing to do
        return;
    }
    const std::wstring file = m_path.substr(m_path.find_last_of(L"\\/") + 1);
    std::atomic<int> percent{0};
    DWORD error = ERROR_SUCCESS;
    // The work and the box share these locals by reference: the work stores the percentage that
    // the last function reads, and its progress callback returns false once the user cancels. The
    // result in error is read only after the call returns.
    platform::RunWithProgressBox(
        L"Trimming " + recordings::WithoutWavExtension(file) + L"...",
        [&](const std::atomic<bool>& cancelled) {
            error = recordings::TrimRecording(m_path, FrameAt(from), FrameAt(to),
                                              [&](double share) {
                                                  percent.store(static_cast<int>(share * 100));
                                                  return !cancelled.load();
                                              },
                                              &m_inTrash);
        },
        [&] { return percent.load(); });
    if (error == ERROR_REQUEST_ABORTED)
        return;  // cancelled: the memo is as it was, and the screen stays
    if (error != ERROR_SUCCESS) {
        MessageBoxW(m_hWnd,
                    (L"The memo could not be trimmed: " + platform::FromUtf8(platform::ErrorReason(error)) +
                     L". It is as it was.")
                        .c_str(),
                    nullptr, MB_OK);
        return;
    }
    EndDialog(IDOK);
}
