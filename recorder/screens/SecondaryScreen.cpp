/*
 * Gives dialogs a shared skinned frame: the buttons, slider and menu bar, a cancel command that
 * closes with IDCANCEL, and the frame's tap and activation handling. Data exchange must attach the
 * controls before InitFrame passes them to the skin.
 */
#include "recorder/screens/SecondaryScreen.h"

#include "recorder/resources/Resources.h"
#include "recorder/skin/SkinFrame.h"

using namespace resources;

namespace {

constexpr UINT kSkinButtons[] = {IDC_RECORD, IDC_STOP, IDC_PREVIOUS, IDC_PLAY, IDC_NEXT};

}  // namespace

CSecondaryScreen::CSecondaryScreen(UINT templateId, UINT menuId, ScreenKind kind, CWnd* pParent)
    : CDialog(templateId, pParent), m_menuId(menuId), m_kind(kind)
{
}

CSecondaryScreen::~CSecondaryScreen() = default;

const MessageMap* CSecondaryScreen::GetMessageMap() const
{
    static const MessageMap map{CDialog::GetMessageMap(),
                                {MapCommand(ID_CANCEL, &CSecondaryScreen::OnCancelCommand),
                                 MapMessage(WM_LBUTTONDOWN, &CSecondaryScreen::OnLButtonDown),
                                 MapMessage(WM_ACTIVATE, &CSecondaryScreen::OnActivate)}};
    return &map;
}

void CSecondaryScreen::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    for (int id : kSkinButtons)
        DDX_Control(pDX, id, m_buttons[id]);
    DDX_Control(pDX, IDC_SLIDER, m_slider);
}

bool CSecondaryScreen::InitFrame()
{
    // Holds pointers only; the buttons stay in m_buttons and belong to the screen.
    std::map<int, CBitmapButton*> buttons;
    for (auto& [id, button] : m_buttons)
        buttons[id] = &button;
    return InitSkinFrame(*this, m_menuId, m_kind, m_menuBar, buttons, &m_slider);
}

void CSecondaryScreen::OnCancelCommand() { EndDialog(IDCANCEL); }

LRESULT CSecondaryScreen::OnLButtonDown(WPARAM, LPARAM lParam)
{
    HandleStartMenuCornerTap(m_kind, lParam);
    // The message still gets its default handling after the corner check.
    return Default();
}

LRESULT CSecondaryScreen::OnActivate(WPARAM, LPARAM)
{
    SkinFrameActivated(*this);
    return Default();
}
