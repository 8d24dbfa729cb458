#include "recorder/screens/SettingsDialog.h"

#include "recorder/resources/Resources.h"
#include "recorder/skin/Scaling.h"
#include "recorder/skin/SkinFrame.h"
#include "recorder/storage/Settings.h"
#include "recorder/storage/SystemIntegration.h"

using namespace resources;

namespace {

constexpr UINT kSkinButtons[] = {IDC_RECORD, IDC_STOP, IDC_PREVIOUS, IDC_PLAY, IDC_NEXT};

// The rates offered, in list order; each entry carries its rate as data.
constexpr struct {
    const wchar_t* text;
    DWORD rate;
} kRates[] = {{L"8000", 8000}, {L"16000", 16000}, {L"22050", 22050}, {L"44100", 44100}};

}  // namespace

CSettingsDialog::CSettingsDialog(CWnd* pParent) : CDialog(IDD_SETTINGS, pParent) {}

CSettingsDialog::~CSettingsDialog() = default;

const MessageMap* CSettingsDialog::GetMessageMap() const
{
    static const MessageMap map{CDialog::GetMessageMap(),
                                {MapCommand(ID_CANCEL, &CSettingsDialog::OnCancelCommand),
                                 MapMessage(WM_LBUTTONDOWN, &CSettingsDialog::OnLButtonDown),
                                 MapMessage(WM_ACTIVATE, &CSettingsDialog::OnActivate)}};
    return &map;
}

void CSettingsDialog::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_SAMPLE_RATE, m_rates);
    DDX_Control(pDX, IDC_SIDE_BUTTON, m_sideButton);
    for (int id : kSkinButtons)
        DDX_Control(pDX, id, m_buttons[id]);
    DDX_Control(pDX, IDC_SLIDER, m_slider);
}

BOOL CSettingsDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    std::map<int, CBitmapButton*> buttons;
    for (auto& [id, button] : m_buttons)
        buttons[id] = &button;
    if (!InitSkinFrame(*this, IDR_OK_CANCEL_MENU, ScreenKind::Settings, m_menuBar, buttons, &m_slider))
        return -1;
    for (int i = 0; i < static_cast<int>(std::size(kRates)); ++i) {
        m_rates.AddString(kRates[i].text);
        m_rates.SetItemData(i, kRates[i].rate);
    }
    // The stored rate's entry; a rate not offered leaves the first.
    m_rates.SetCurSel(0);
    const DWORD stored = GetSampleRate();
    for (int i = 0; i < static_cast<int>(std::size(kRates)); ++i) {
        if (m_rates.GetItemData(i) == stored) {
            m_rates.SetCurSel(i);
            break;
        }
    }
    m_sideButton.SetCheck(IsSideButtonRecording() ? BST_CHECKED : BST_UNCHECKED);
    return TRUE;
}

void CSettingsDialog::OnOK()
{
    SetSideButtonRecording(m_sideButton.GetCheck() == BST_CHECKED);
    UnregisterTodayItem();
    RegisterTodayItem();
    const int selected = m_rates.GetCurSel();
    SetSampleRate(static_cast<DWORD>(m_rates.GetItemData(selected)));
    EndDialog(IDOK);
}

void CSettingsDialog::OnCancelCommand() { EndDialog(IDCANCEL); }

LRESULT CSettingsDialog::OnLButtonDown(WPARAM, LPARAM lParam)
{
    HandleStartMenuCornerTap(ScreenKind::Settings, lParam);
    return Default();
}

LRESULT CSettingsDialog::OnActivate(WPARAM, LPARAM)
{
    SkinFrameActivated(*this);
    return Default();
}
