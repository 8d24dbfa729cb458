#include "recorder/screens/Playback.h"

#include <algorithm>

#include "platform/classlib/accessibility.h"
#include "platform/classlib/menu.h"
#include "recorder/audio/WaveRepair.h"
#include "recorder/storage/RecordingLength.h"

bool CPlayback::Play(const std::wstring& path, const std::wstring& name, int tenths)
{
    m_player.reset();
    RepairIfCutOff(path);
    try {
        m_player = std::make_unique<CWavePlayer>(path);
    } catch (CException* e) {
        const OwnedException owned(e);
        e->ReportError();
        return false;
    }
    m_c.position.Begin(tenths);
    try {
        m_player->Play();
    } catch (CException* e) {
        const OwnedException owned(e);
        e->ReportError();
        return false;
    }
    m_c.length.SetWindowText(MinutesAndSeconds(static_cast<DWORD>(std::max(0, tenths) / 10)));
    m_sliderFollows = true;
    m_c.name.SetWindowText(name);
    m_c.position.ShowWaveformOf(path);
    m_path = path;
    m_marks = ReadMemoMarks(path);
    ShowMarks();
    platform::EnableKeyCommands(m_c.screen.m_hWnd, true);
    return true;
}

void CPlayback::Unload()
{
    if (!m_player)
        return;
    if (m_player->GetState() != kEngineStopped)
        m_player->Stop();
    m_player.reset();
    m_c.position.Clear();
    m_c.speed.ShowWindow(SW_HIDE);
    m_marks = {};
    platform::EnableKeyCommands(m_c.screen.m_hWnd, false);
}

CPlayback::Tick CPlayback::OnTick()
{
    m_c.position.JoinEnvelopeOnceRead();
    if (!Is(kEngineRunning))
        return Tick::idle;
    SystemIdleTimerReset();
    if (m_player->IsAtEnd())
        return Tick::ended;
    if (m_sliderFollows) {
        const DWORD position = m_player->GetPositionMs();
        m_c.position.ShowTime(position);
        m_c.position.SetPosition(static_cast<int>(position / 100));
    }
    return Tick::playing;
}

bool CPlayback::FollowSlider(HWND slider, UINT code)
{
    // The waveform is a second slider: whichever moved, both follow.
    if (!m_c.position.Follow(slider))
        return false;
    Seek(code);
    return true;
}

void CPlayback::Seek(UINT code)
{
    const auto position = static_cast<DWORD>(m_c.position.Position());
    switch (code) {
    case TB_LINEUP:
    case TB_LINEDOWN:
    case TB_PAGEUP:
    case TB_PAGEDOWN:
    case TB_TOP:
    case TB_BOTTOM:
        if (m_player)
            m_player->Seek(position * 100);
        m_c.position.ShowTime(position * 100);
        break;
    case TB_THUMBPOSITION:
        if (m_player)
            m_player->Seek(position * 100);
        m_sliderFollows = true;
        break;
    case TB_THUMBTRACK:
        m_sliderFollows = false;
        m_c.position.ShowTime(position * 100);
        break;
    default: break;
    }
}

void CPlayback::StepBack()
{
    if (!m_player)
        return;
    m_c.position.SetPosition(std::max(m_c.slider.GetPos() - m_c.slider.GetLineSize(), m_c.slider.GetRangeMin()));
    Seek(TB_LINEUP);
}

void CPlayback::StepForward()
{
    if (!m_player)
        return;
    m_c.position.SetPosition(std::min(m_c.slider.GetPos() + m_c.slider.GetLineSize(), m_c.slider.GetRangeMax()));
    Seek(TB_LINEDOWN);
}

void CPlayback::SpeedUp()
{
    if (!m_player)
        return;
    const auto rate = static_cast<unsigned>(m_player->GetRate());
    if (rate >= 4)
        return;
    m_player->SetRate(static_cast<int>(rate + 1));
    ShowSpeed(rate + 1);
}

void CPlayback::SpeedDown()
{
    if (!m_player)
        return;
    const auto rate = static_cast<unsigned>(m_player->GetRate());
    if (rate <= 1)
        return;
    m_player->SetRate(static_cast<int>(rate - 1));
    ShowSpeed(rate - 1);
}

// The speed shows beside the time, which a screen reader does not read: it
// is said too.
void CPlayback::ShowSpeed(unsigned rate)
{
    if (rate == 1) {
        m_c.speed.ShowWindow(SW_HIDE);
    } else {
        m_c.speed.SetWindowText(L"x" + std::to_wstring(rate));
        m_c.speed.ShowWindow(SW_SHOW);
    }
    platform::AnnounceToScreenReaders(m_c.screen.m_hWnd, rate == 1 ? std::wstring(L"Normal speed")
                                                                  : L"Speed " + std::to_wstring(rate) + L" times");
}

void CPlayback::ShowMarks() { m_c.position.ShowMarks(m_marks.Tenths()); }

void CPlayback::AddMark()
{
    if (!m_player)
        return;
    const DWORD at = m_player->GetPositionMs();
    if (!AddMemoMark(m_path, at)) {
        platform::AnnounceToScreenReaders(m_c.screen.m_hWnd, L"The mark cannot be added: the memo cannot be written.");
        return;
    }
    m_marks = ReadMemoMarks(m_path);
    ShowMarks();
    // Said as the one the place now stands at.
    for (std::size_t i = m_marks.marks.size(); i-- > 0;)
        if (m_marks.MillisecondsOf(m_marks.marks[i]) <= at) {
            SayMark(i);
            return;
        }
}

// A mark within a moment before the place counts as passed: the one
// before it is the previous, as a player's previous track is.
constexpr DWORD kJustPassedMs = 1000;

void CPlayback::PreviousMark()
{
    if (!m_player)
        return;
    const DWORD at = m_player->GetPositionMs();
    for (std::size_t i = m_marks.marks.size(); i-- > 0;)
        if (m_marks.MillisecondsOf(m_marks.marks[i]) + kJustPassedMs <= at) {
            GoToMark(i);
            return;
        }
    platform::AnnounceToScreenReaders(m_c.screen.m_hWnd, L"No mark before this place");
}

void CPlayback::NextMark()
{
    if (!m_player)
        return;
    const DWORD at = m_player->GetPositionMs();
    for (std::size_t i = 0; i < m_marks.marks.size(); ++i)
        if (m_marks.MillisecondsOf(m_marks.marks[i]) > at + 100) {
            GoToMark(i);
            return;
        }
    platform::AnnounceToScreenReaders(m_c.screen.m_hWnd, L"No mark after this place");
}

void CPlayback::GoToMark(std::size_t index)
{
    const DWORD at = m_marks.MillisecondsOf(m_marks.marks[index]);
    m_player->Seek(at);
    m_c.position.SetPosition(static_cast<int>(at / 100));
    m_c.position.ShowTime(at);
    SayMark(index);
}

void CPlayback::SayMark(std::size_t index)
{
    const WaveMark& mark = m_marks.marks[index];
    std::wstring text = L"Mark " + std::to_wstring(index + 1) + L" of " + std::to_wstring(m_marks.marks.size()) + L", " +
                        MinutesAndSeconds(m_marks.MillisecondsOf(mark) / 1000);
    // A label of the user's own is said too, not a numbered one.
    if (!IsNumberedMarkLabel(mark.label) && !mark.label.empty())
        text += L", " + mark.label;
    platform::AnnounceToScreenReaders(m_c.screen.m_hWnd, text);
}
