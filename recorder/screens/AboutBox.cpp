#include "recorder/screens/AboutBox.h"

#include "platform/shell/shell.h"
#include "recorder/resources/Resources.h"
#include "recorder/skin/Scaling.h"
#include "recorder/skin/SkinFonts.h"
#include "recorder/skin/SkinFrame.h"
#include "recorder/storage/Settings.h"

using namespace resources;

namespace {

constexpr UINT kSkinButtons[] = {IDC_RECORD, IDC_STOP, IDC_PREVIOUS, IDC_PLAY, IDC_NEXT};
// The product id sent as "prod": the product's name and the device edition.
constexpr const wchar_t* kProductId = L"Parlex_Linux";
constexpr const wchar_t* kVersion = L"5.0";

// Hands an address to the user's browser; what that gives is not examined.
void OpenAddress(const std::wstring& address)
{
    SHELLEXECUTEINFOW info{};
    info.cbSize = 60;
    info.lpVerb = L"Open";
    info.lpFile = address.c_str();
    info.nShow = SW_SHOW;
    ShellExecuteExW(&info);
}

}  // namespace

std::wstring HomePageAddress() { return GetWebSite() + L"/t/index.jsp"; }

std::wstring UpdateAddress()
{
    return GetWebSite() + L"/update.jsp?prod=" + kProductId + L"&ver=" + kVersion;
}

void CheckForUpdate() { OpenAddress(UpdateAddress()); }

CAboutBox::CAboutBox(CWnd* pParent) : CDialog(IDD_ABOUT, pParent) {}

CAboutBox::~CAboutBox() = default;

const MessageMap* CAboutBox::GetMessageMap() const
{
    static const MessageMap map{CDialog::GetMessageMap(),
                                {MapCommand(ID_ABOUT_OK, &CAboutBox::OnOK),
                                 MapCommand(IDC_HOME_PAGE, &CAboutBox::OnHomePage),
                                 MapMessage(WM_LBUTTONDOWN, &CAboutBox::OnLButtonDown),
                                 MapMessage(WM_ACTIVATE, &CAboutBox::OnActivate)}};
    return &map;
}

void CAboutBox::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    for (int id : kSkinButtons)
        DDX_Control(pDX, id, m_buttons[id]);
    DDX_Control(pDX, IDC_SLIDER, m_slider);
    DDX_Control(pDX, IDC_PRODUCT_NAME, m_title);
    DDX_Control(pDX, IDC_VERSION, m_version);
    DDX_Control(pDX, IDC_COPYRIGHT, m_notice);
    DDX_Control(pDX, IDC_HOME_PAGE, m_link);
}

BOOL CAboutBox::OnInitDialog()
{
    CDialog::OnInitDialog();
    std::map<int, CBitmapButton*> buttons;
    for (auto& [id, button] : m_buttons)
        buttons[id] = &button;
    if (!InitSkinFrame(*this, IDR_ABOUT_MENU, ScreenKind::About, m_menuBar, buttons, &m_slider))
        return -1;
    const LONG dpiX = LogPixelsX(), dpiY = LogPixelsY();
    m_link.MoveWindow(ScaleForDpi(47, dpiX, 96), ScaleForDpi(128, dpiY, 96), ScaleForDpi(146, dpiX, 96),
                      ScaleForDpi(20, dpiY, 96));
    // The same picture in every state: the link shows no press.
    m_link.LoadBitmaps(IDB_HOME_PAGE, IDB_HOME_PAGE, IDB_HOME_PAGE, IDB_HOME_PAGE);
    if (CreateSkinFonts(m_title, m_labelFont, m_displayFont)) {
        m_title.SetFont(&m_displayFont);
        m_version.SetFont(&m_labelFont);
        m_notice.SetFont(&m_labelFont);
    }
    return TRUE;
}

void CAboutBox::OnHomePage()
{
    OpenAddress(HomePageAddress());
    EndDialog(0);
}

LRESULT CAboutBox::OnLButtonDown(WPARAM, LPARAM lParam)
{
    HandleStartMenuCornerTap(ScreenKind::About, lParam);
    return Default();
}

LRESULT CAboutBox::OnActivate(WPARAM, LPARAM)
{
    SkinFrameActivated(*this);
    return Default();
}
