/*
 * Shows a one-label dialog from a template registered in memory and checks the two fonts that
 * CreateSkinFonts derives from the label's own font. OnInitDialog does the work and copies each
 * LOGFONTW into the dialog object, because the windows are gone by the time DoModal returns and
 * the test compares the copies.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/classlib/classlib.h"
#include "platform/classlib/resources.h"
#include "recorder/resources/Resources.h"
#include "recorder/skin/SkinFonts.h"
#include "recorder/skin/TransparentStatic.h"
#include "tests/support/ScreenSupport.h"

namespace {

constexpr UINT kDialog = 904;
constexpr int kFolder = resources::IDC_FOLDER_LABEL;

void PrepareScreen()
{
    parlex_test::StartScreen();
    platform::RegisterDialogTemplate({kDialog, L"Fonts", 8, L"MS Shell Dlg", 160, 132, WS_VISIBLE,
                                      {{kFolder, L"STATIC", L"Static", 5, 83, 128, 8, WS_VISIBLE | SS_LEFTNOWORDWRAP}}});
}

class FontDialog : public CDialog {
public:
    CTransparentStatic m_label;
    CFont m_labelFont, m_displayFont;
    LOGFONTW original{}, label{}, display{};
    LOGFONTW afterSet{};

    FontDialog() : CDialog(kDialog) {}
    BOOL OnInitDialog() override
    {
        CDialog::OnInitDialog();
        // Read before SetFont replaces it, so this is the font the template gave the label.
        m_label.GetFont()->GetLogFont(&original);
        EXPECT_TRUE(CreateSkinFonts(m_label, m_labelFont, m_displayFont));
        m_labelFont.GetLogFont(&label);
        m_displayFont.GetLogFont(&display);
        m_label.SetFont(&m_labelFont);
        m_label.GetFont()->GetLogFont(&afterSet);
        EndDialog(IDOK);
        return TRUE;
    }

protected:
    void DoDataExchange(CDataExchange* pDX) override { DDX_Control(pDX, kFolder, m_label); }
};

TEST(SkinFontsTest, LabelAndDisplayFontsDifferOnlyWhereTheySay)
{
    PrepareScreen();
    FontDialog dialog;
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(std::wstring(dialog.original.lfFaceName), L"MS Shell Dlg");
    // 8 * 96 / 72 = 10.67, rounded to 11; the minus sign asks for character height, not cell
    // height.
    EXPECT_EQ(dialog.original.lfHeight, -11);  // 8 points at 96 dpi
    EXPECT_EQ(dialog.original.lfWeight, FW_NORMAL);

    LOGFONTW expectLabel = dialog.original;
    expectLabel.lfWeight = FW_BOLD;
    expectLabel.lfQuality = ANTIALIASED_QUALITY;
    // memcmp also covers the face name array beyond its terminator, so leftover characters there
    // would fail the check.
    EXPECT_EQ(std::memcmp(&dialog.label, &expectLabel, sizeof(LOGFONTW)), 0);
    LOGFONTW expectDisplay = expectLabel;
    expectDisplay.lfHeight = -18;
    EXPECT_EQ(std::memcmp(&dialog.display, &expectDisplay, sizeof(LOGFONTW)), 0);
    EXPECT_EQ(std::memcmp(&dialog.afterSet, &expectLabel, sizeof(LOGFONTW)), 0);  // WM_SETFONT then WM_GETFONT
}
}  // namespace
