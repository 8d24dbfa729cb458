#include "recorder/screens/AlarmDialog.h"

#include "alarms/AlarmStore.h"
#include "platform/shell/shell.h"
#include "recorder/resources/Resources.h"
#include "recorder/skin/Scaling.h"
#include "recorder/skin/SkinFrame.h"

using namespace resources;

namespace {

constexpr UINT kSkinButtons[] = {IDC_RECORD, IDC_STOP, IDC_PREVIOUS, IDC_PLAY, IDC_NEXT};
constexpr std::int64_t kProposedAhead = 3600;
// A line is read into 260 characters with its terminating zero.
constexpr std::size_t kMaxLine = 259;

}  // namespace

CAlarmDialog::CAlarmDialog(CWnd* pParent) : CDialog(IDD_ALARM, pParent) {}

CAlarmDialog::~CAlarmDialog() = default;

const MessageMap* CAlarmDialog::GetMessageMap() const
{
    static const MessageMap map{CDialog::GetMessageMap(),
                                {MapCommand(ID_CANCEL, &CAlarmDialog::OnCancelCommand),
                                 MapMessage(WM_LBUTTONDOWN, &CAlarmDialog::OnLButtonDown),
                                 MapMessage(WM_ACTIVATE, &CAlarmDialog::OnActivate)}};
    return &map;
}

void CAlarmDialog::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_ALARM_DATE, m_date);
    DDX_Control(pDX, IDC_ALARM_TIME, m_time);
    DDX_Control(pDX, IDC_ALARM_TEXT, m_text);
    for (int id : kSkinButtons)
        DDX_Control(pDX, id, m_buttons[id]);
    DDX_Control(pDX, IDC_SLIDER, m_slider);
}

BOOL CAlarmDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    std::map<int, CBitmapButton*> buttons;
    for (auto& [id, button] : m_buttons)
        buttons[id] = &button;
    if (!InitSkinFrame(*this, IDR_OK_CANCEL_MENU, ScreenKind::Alarm, m_menuBar, buttons, &m_slider))
        return -1;
    std::int64_t now = 0;
    if (m_now) {
        now = *m_now;
    } else {
        SYSTEMTIME local{};
        GetLocalTime(&local);
        now = alarms::FromLocalSystemTime(local);
    }
    // Both pickers start at the proposed moment, an hour ahead: its date
    // too, so that an unchanged OK late in the evening is tomorrow's time
    // rather than a moment already past.
    const SYSTEMTIME proposed = alarms::ToLocalSystemTime(now + kProposedAhead);
    m_date.SetTime(&proposed);
    m_time.SetTime(&proposed);
    SendMessage(WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(m_text.m_hWnd), TRUE);
    return FALSE;  // the focus is set
}

void CAlarmDialog::OnOK()
{
    SYSTEMTIME date{}, time{};
    m_date.GetTime(&date);
    m_time.GetTime(&time);
    date.wHour = time.wHour;
    date.wMinute = time.wMinute;
    date.wSecond = time.wSecond;
    m_alarmTime = alarms::FromLocalSystemTime(date);
    m_alarmText.clear();
    const int lines = m_text.GetLineCount();
    for (int i = 0; i < lines; ++i) {
        const std::wstring line = m_text.GetLine(i).substr(0, kMaxLine);
        if (line.empty())
            break;
        m_alarmText += line + L"\n";
    }
    EndDialog(IDOK);
}

void CAlarmDialog::OnCancelCommand() { EndDialog(IDCANCEL); }

LRESULT CAlarmDialog::OnLButtonDown(WPARAM, LPARAM lParam)
{
    HandleStartMenuCornerTap(ScreenKind::Alarm, lParam);
    return Default();
}

LRESULT CAlarmDialog::OnActivate(WPARAM, LPARAM)
{
    SkinFrameActivated(*this);
    return Default();
}
