#include "recorder/screens/AboutBox.h"

#include "platform/shell/shell.h"
#include "shared/version.h"
#include "recorder/resources/Resources.h"
#include "recorder/skin/SkinFonts.h"
#include "recorder/storage/Settings.h"

using namespace resources;

namespace {

// The product id sent as "prod": the product's name and the device edition.
constexpr const wchar_t* kProductId = L"Parlex_Linux";
constexpr const wchar_t* kVersion = PX_VERSION_W;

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

CAboutBox::CAboutBox(CWnd* pParent) : CSecondaryScreen(IDD_ABOUT, IDR_ABOUT_MENU, ScreenKind::About, pParent) {}

CAboutBox::~CAboutBox() = default;

const MessageMap* CAboutBox::GetMessageMap() const
{
    static const MessageMap map{CSecondaryScreen::GetMessageMap(),
                                {MapCommand(ID_ABOUT_OK, &CAboutBox::OnOK),
                                 MapCommand(IDC_HOME_PAGE, &CAboutBox::OnHomePage)}};
    return &map;
}

void CAboutBox::DoDataExchange(CDataExchange* pDX)
{
    CSecondaryScreen::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_PRODUCT_NAME, m_title);
    DDX_Control(pDX, IDC_VERSION, m_version);
    DDX_Control(pDX, IDC_COPYRIGHT, m_notice);
    DDX_Control(pDX, IDC_HOME_PAGE, m_link);
}

BOOL CAboutBox::OnInitDialog()
{
    CDialog::OnInitDialog();
    if (!InitFrame())
        return -1;
    const LONG dpiX = LogPixelsX(), dpiY = LogPixelsY();
    m_link.MoveWindow(ScaleForDpi(47, dpiX, 96), ScaleForDpi(128, dpiY, 96), ScaleForDpi(146, dpiX, 96),
                      ScaleForDpi(20, dpiY, 96));
    // The same picture in every state: the link shows no press.
    m_link.LoadBitmaps(IDB_HOME_PAGE, IDB_HOME_PAGE, IDB_HOME_PAGE, IDB_HOME_PAGE);
    platform::SetAccessibleName(m_link.m_hWnd, L"Home page");
    // Read as one line: a screen reader passes over a dialog's texts of
    // fewer than three words.
    platform::SetAccessibleName(m_title.m_hWnd, std::wstring(L"Parlex, version ") + kVersion);
    platform::LeaveOutOfAccessibility(m_version.m_hWnd);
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
