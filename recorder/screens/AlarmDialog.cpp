#include "recorder/screens/AlarmDialog.h"

#include "alarms/AlarmStore.h"
#include "platform/shell/shell.h"
#include "recorder/resources/Resources.h"

using namespace resources;

namespace {

constexpr std::int64_t kProposedAhead = 3600;
// A line is read into 260 characters with its terminating zero.
constexpr std::size_t kMaxLine = 259;

}  // namespace

CAlarmDialog::CAlarmDialog(CWnd* pParent)
    : CSecondaryScreen(IDD_ALARM, IDR_OK_CANCEL_MENU, ScreenKind::Alarm, pParent)
{
}

CAlarmDialog::~CAlarmDialog() = default;

void CAlarmDialog::DoDataExchange(CDataExchange* pDX)
{
    CSecondaryScreen::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_ALARM_DATE, m_date);
    DDX_Control(pDX, IDC_ALARM_TIME, m_time);
    DDX_Control(pDX, IDC_ALARM_TEXT, m_text);
}

BOOL CAlarmDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    if (!InitFrame())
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
