/*
 * Shows the stored settings in three controls and, on OK, writes the choices back. DoDataExchange
 * attaches the controls, so it has to run before OnInitDialog fills them. Each list entry carries
 * its value as item data, and OnOK reads that data instead of turning a position back into a rate
 * or a format. OK closes the dialog only when all three writes succeeded.
 */
#include "recorder/screens/SettingsDialog.h"

#include "platform/base/lasterror.h"
#include "platform/base/text.h"
#include "recorder/resources/Resources.h"
#include "recorder/storage/Settings.h"
#include "recorder/storage/SystemIntegration.h"

using namespace resources;

namespace {

// The rates offered, in list order; each entry carries its rate as data.
constexpr struct {
    const wchar_t* text;
    DWORD rate;
} kRates[] = {{L"8000", 8000}, {L"16000", 16000}, {L"22050", 22050}, {L"44100", 44100}};

}  // namespace

CSettingsDialog::CSettingsDialog(CWnd* pParent)
    : CSecondaryScreen(IDD_SETTINGS, IDR_OK_CANCEL_MENU, ScreenKind::Settings, pParent)
{
}

CSettingsDialog::~CSettingsDialog() = default;

void CSettingsDialog::DoDataExchange(CDataExchange* pDX)
{
    CSecondaryScreen::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_SAMPLE_RATE, m_rates);
    DDX_Control(pDX, IDC_SIDE_BUTTON, m_sideButton);
    DDX_Control(pDX, IDC_SEND_FORMAT, m_sendFormats);
}

BOOL CSettingsDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    if (!InitFrame())
        return -1;
    // The index serves both calls, so the list must keep the order in which entries are added.
    for (int i = 0; i < static_cast<int>(std::size(kRates)); ++i) {
        m_rates.AddString(kRates[i].text);
        m_rates.SetItemData(i, kRates[i].rate);
    }
    // The stored rate's entry; a rate not offered leaves the first.
    m_rates.SetCurSel(0);
    // A stored 22050 matches entry 2. A stored 11025 matches none and stays on entry 0, so OK then
    // stores 8000 unless another rate is picked.
    const DWORD stored = GetSampleRate();
    for (int i = 0; i < static_cast<int>(std::size(kRates)); ++i) {
        if (m_rates.GetItemData(i) == stored) {
            m_rates.SetCurSel(i);
            break;
        }
    }
    m_sideButton.SetCheck(IsSideButtonRecording() ? BST_CHECKED : BST_UNCHECKED);
    m_sendFormats.AddString(L"WAV");
    m_sendFormats.SetItemData(0, static_cast<DWORD>(SendFormat::wav));
    m_sendFormats.AddString(L"Opus (smaller)");
    m_sendFormats.SetItemData(1, static_cast<DWORD>(SendFormat::opus));
    // Position 1 is the Opus entry added above; any other stored format shows as WAV.
    m_sendFormats.SetCurSel(GetSendFormat() == SendFormat::opus ? 1 : 0);
    return TRUE;
}

void CSettingsDialog::OnOK()
{
    LONG error = SetSideButtonRecording(m_sideButton.GetCheck() == BST_CHECKED);
    UnregisterTodayItem();
    RegisterTodayItem();
    const int selected = m_rates.GetCurSel();
    const LONG rate = SetSampleRate(static_cast<DWORD>(m_rates.GetItemData(selected)));
    const LONG format = SetSendFormat(static_cast<SendFormat>(m_sendFormats.GetItemData(m_sendFormats.GetCurSel())));
    // Every write has been tried by now, and the first failure in the order side button, rate,
    // format is reported: with 0, 5 and 112 the message explains 5. Writes that succeeded are not
    // undone.
    for (const LONG next : {rate, format}) {
        if (error == ERROR_SUCCESS)
            error = next;
    }
    // Settings that could not be kept are said, and the screen stays with
    // the choices made, to try again or cancel.
    if (error != ERROR_SUCCESS) {
        MessageBoxW(m_hWnd,
                    (L"The settings could not be saved: " + platform::FromUtf8(platform::ErrorReason(static_cast<DWORD>(error))) +
                     L".")
                        .c_str(),
                    nullptr, MB_OK);
        return;
    }
    EndDialog(IDOK);
}
