/*
 * Runs InitSkinFrame on real dialogs and checks the geometry and the picture it leaves behind. A
 * template supplies nine owner-drawn buttons, a trackbar and a menu; MainSkin attaches its members
 * to them, applies the skin and records each control's place before it closes itself. The test
 * then compares those records with the layout table and with the bitmap file on disk. A second
 * dialog asks for a menu that was not registered and expects a refusal.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QWidget>

#include "platform/classlib/classlib.h"
#include "platform/classlib/resources.h"
#include "recorder/skin/SkinFrame.h"
#include "tests/support/ScreenSupport.h"
#include "recorder/resources/Resources.h"

using namespace resources;

namespace {

constexpr UINT kDialog = 905;
constexpr UINT kMenu = 933;

void PrepareScreen()
{
    parlex_test::StartScreen();
    std::vector<platform::DialogItem> items;
    // All buttons start at the same corner with the same size, so a correct place later on can
    // only have come from InitSkinFrame.
    for (int id : {IDC_RECORD, IDC_PLAY, IDC_STOP, IDC_PREVIOUS, IDC_NEXT, IDC_PAUSE, IDC_FOLDER_BUTTON, IDC_STEP_BACK,
                   IDC_STEP_FORWARD})
        items.push_back({id, L"BUTTON", L"", 0, 0, 20, 20, WS_VISIBLE | BS_OWNERDRAW});
    items.push_back({IDC_POSITION, L"msctls_trackbar32", L"", 205, 98, 130, 20, WS_VISIBLE});
    items.push_back({IDC_STATIC, L"STATIC", L"#141", 0, 0, 160, 132, WS_VISIBLE | SS_BITMAP});
    platform::RegisterDialogTemplate({kDialog, L"Parlex", 8, L"MS Shell Dlg", 363, 214, 0x00C80048, items});
    platform::RegisterMenu({kMenu, {{L"Record New", 32781}, {L"Menu", 0, {{L"Settings", 32791}}}}});
}

// A main screen with its skin and nothing else.
class MainSkin : public CDialog {
public:
    CBitmapButton m_buttons[9];
    CBitmapSlider m_slider;
    CCommandBar m_menuBar;
    BOOL framed = FALSE;
    std::map<int, QRect> places;
    QImage record;

    MainSkin() : CDialog(kDialog) {}
    BOOL OnInitDialog() override
    {
        // The base call runs DoDataExchange, which attaches the members to their controls;
        // InitSkinFrame and the Widget() calls below need that done first.
        CDialog::OnInitDialog();
        std::map<int, CBitmapButton*> buttons;
        for (int i = 0; i < 9; ++i)
            buttons[kIds[i]] = &m_buttons[i];
        framed = InitSkinFrame(*this, kMenu, ScreenKind::Main, m_menuBar, buttons, &m_slider);
        for (int i = 0; i < 9; ++i)
            places[kIds[i]] = m_buttons[i].Widget()->geometry();
        places[IDC_POSITION] = m_slider.Widget()->geometry();
        // Key 0 stands for the dialog's own window, beside the control ids.
        places[0] = Widget()->geometry();
        // Grabbed while the dialog is still up; RGB32 drops the alpha channel, so the later
        // comparison looks at colours alone.
        record = m_buttons[0].Widget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        EndDialog(IDOK);
        return TRUE;
    }

    static constexpr int kIds[9] = {IDC_RECORD, IDC_PLAY,          IDC_STOP,      IDC_PREVIOUS,    IDC_NEXT,
                                    IDC_PAUSE,  IDC_FOLDER_BUTTON, IDC_STEP_BACK, IDC_STEP_FORWARD};

protected:
    void DoDataExchange(CDataExchange* pDX) override
    {
        for (int i = 0; i < 9; ++i)
            DDX_Control(pDX, kIds[i], m_buttons[i]);
        DDX_Control(pDX, IDC_POSITION, m_slider);
    }
};

TEST(SkinFrameTest, TheMainScreenTakesTheWholeScreenWithItsSkinInPlace)
{
    PrepareScreen();
    MainSkin screen;
    EXPECT_EQ(screen.DoModal(), IDOK);
    EXPECT_TRUE(screen.framed);
    EXPECT_EQ(screen.places[0], QRect(0, 0, 240, 320));
    // At 96 dpi the table's rectangles stand as they are.
    for (const SkinButtonLayout& layout : SkinButtonLayouts()) {
        // The table also serves controls this dialog does not have; without the skip, operator[]
        // would add an empty QRect and the check would fail.
        if (!screen.places.count(layout.id))
            continue;
        // QRect takes x, y, width and height, so the table's right and bottom members are used
        // here as a width and a height, not as edges.
        EXPECT_EQ(screen.places[layout.id], QRect(layout.rect.left, layout.rect.top, layout.rect.right, layout.rect.bottom))
            << layout.id;
    }
    EXPECT_EQ(screen.places[IDC_POSITION], QRect(18, 156, 204, 9));
    // The record button shows its normal bitmap.
    const QImage normal = QImage(QStringLiteral("%1/resources/bitmap-%2.png").arg(QCoreApplication::applicationDirPath()).arg(IDB_RECORD))
                              .convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(screen.record, normal);
}

TEST(SkinFrameTest, AScreenWithoutItsMenuEndsItsFrameAtOnce)
{
    PrepareScreen();
    class NoMenu : public CDialog {
    public:
        CCommandBar bar;
        // Starts as TRUE so that the FALSE expected at the end must come from InitSkinFrame.
        BOOL framed = TRUE;
        NoMenu() : CDialog(kDialog) {}
        BOOL OnInitDialog() override
        {
            CDialog::OnInitDialog();
            framed = InitSkinFrame(*this, 4242, ScreenKind::Settings, bar, {}, nullptr);
            EndDialog(IDOK);
            return TRUE;
        }
    } screen;
    EXPECT_EQ(screen.DoModal(), IDOK);
    EXPECT_FALSE(screen.framed);
}

}  // namespace
