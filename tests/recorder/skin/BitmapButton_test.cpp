/*
 * Checks which bitmap an owner-drawn button paints for each item state, by comparing pixels with
 * the resources themselves. Three of the tests draw without a dialog: Drawn hands DrawItem a
 * hand-built DRAWITEMSTRUCT on a memory canvas, Resource reads the expected bitmap through a DC of
 * its own, and both come back as Pixels that compare by value. The last test runs a modal dialog
 * and compares what its control paints. Each test calls PrepareScreen before it loads a bitmap or
 * opens a dialog.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QImage>
#include <QWidget>

#include <algorithm>

#include "platform/classlib/classlib.h"
#include "platform/classlib/resources.h"
#include "tests/support/ScreenSupport.h"
#include "recorder/skin/BitmapButton.h"
#include "recorder/resources/Resources.h"

using namespace resources;

namespace {

constexpr UINT kDialog = 901;
constexpr int kRecord = IDC_RECORD;

void PrepareScreen()
{
    parlex_test::StartScreen();
    platform::RegisterDialogTemplate({kDialog, L"Skin", 8, L"MS Shell Dlg", 160, 132, WS_VISIBLE,
                                      {{kRecord, L"BUTTON", L"Record", 65, 137, 36, 27, WS_VISIBLE | BS_OWNERDRAW}}});
}

// The pixels of a resource bitmap, or of what a button drew.
struct Pixels {
    int width = 0, height = 0;
    // Row by row from the top left, so the pixel at x, y is at index y * width + x.
    std::vector<COLORREF> colours;
    bool operator==(const Pixels&) const = default;
};

Pixels Read(CDC& dc, int width, int height)
{
    Pixels p{width, height, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            p.colours.push_back(dc.GetPixel(x, y));
    return p;
}

Pixels Resource(UINT id)
{
    CBitmap bitmap;
    if (!bitmap.LoadBitmap(id))
        return {};
    BITMAP info;
    bitmap.GetBitmap(&info);
    // Locals are destroyed in reverse order, so the DC goes before the bitmap selected into it.
    // Drawn declares its canvas and target in the same order.
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    dc.SelectObject(&bitmap);
    return Read(dc, info.bmWidth, info.bmHeight);
}

// Draws the button into a black target of the given size, as its parent
// would ask it to, and reads back the top-left w x h.
Pixels Drawn(CBitmapButton& button, UINT state, int targetSize, int w, int h)
{
    CBitmap canvas;
    canvas.CreateCompatibleBitmap(nullptr, targetSize, targetSize);
    CDC target;
    target.CreateCompatibleDC(nullptr);
    target.SelectObject(&canvas);
    // The item rectangle is the whole canvas, so targetSize is also the button's size: 76 stands
    // for a button twice as wide and high as the 38-pixel bitmap.
    DRAWITEMSTRUCT item{ODT_BUTTON, kRecord, 0, ODA_DRAWENTIRE, state, nullptr, target.m_hDC,
                        RECT{0, 0, targetSize, targetSize}, 0};
    button.DrawItem(&item);
    return Read(target, w, h);
}

TEST(BitmapButtonTest, ChoosesTheBitmapByState)
{
    PrepareScreen();
    CBitmapButton button;
    ASSERT_TRUE(button.LoadBitmaps(IDB_RECORD, IDB_RECORD_DOWN, IDB_RECORD_FOCUS, IDB_RECORD));
    const Pixels plain = Resource(IDB_RECORD), dark = Resource(IDB_RECORD_DOWN), ringed = Resource(IDB_RECORD_FOCUS);
    // Resource returns an empty Pixels when a bitmap can't be loaded, and two empty ones compare
    // equal. This check and the two below make sure that the cases tell real, different pictures
    // apart.
    ASSERT_EQ(plain.width, 38);
    ASSERT_NE(plain, dark);
    ASSERT_NE(plain, ringed);
    struct Case {
        int line;
        UINT state;
        const Pixels* expected;
    };
    const Case cases[] = {
        {__LINE__, 0, &plain},
        {__LINE__, ODS_SELECTED, &dark},
        {__LINE__, ODS_FOCUS, &ringed},
        {__LINE__, ODS_SELECTED | ODS_FOCUS, &dark},  // pressed wins
        {__LINE__, ODS_DISABLED, &plain},
        {__LINE__, ODS_DISABLED | ODS_FOCUS, &ringed},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(Drawn(button, c.state, 38, 38, 38) == *c.expected) << "line " << c.line;
}

TEST(BitmapButtonTest, MissingBitmapsFallBackOrDrawNothing)
{
    PrepareScreen();
    const Pixels plain = Resource(IDB_RECORD), dark = Resource(IDB_RECORD_DOWN);
    CBitmapButton noDisabled;
    ASSERT_TRUE(noDisabled.LoadBitmaps(IDB_RECORD, IDB_RECORD_DOWN, IDB_RECORD_FOCUS, 0));
    // Id 0 means that no disabled bitmap is given: the load still succeeds, and a disabled button
    // shows the normal picture.
    EXPECT_TRUE(Drawn(noDisabled, ODS_DISABLED, 38, 38, 38) == plain);

    // A missing focus bitmap fails the load, but the others are there.
    CBitmapButton noFocus;
    EXPECT_FALSE(noFocus.LoadBitmaps(IDB_RECORD, IDB_RECORD_DOWN, 9999, IDB_RECORD));
    EXPECT_TRUE(Drawn(noFocus, ODS_FOCUS, 38, 38, 38) == plain);
    EXPECT_TRUE(Drawn(noFocus, ODS_SELECTED, 38, 38, 38) == dark);

    // Without its normal bitmap the button loads nothing and draws nothing.
    CBitmapButton noNormal;
    EXPECT_FALSE(noNormal.LoadBitmaps(9999, IDB_RECORD_DOWN, IDB_RECORD_FOCUS, IDB_RECORD));
    // The down bitmap's id is valid here, so a canvas left black in the selected state shows that
    // the missing normal bitmap keeps the others from being drawn too.
    const Pixels black = Drawn(noNormal, ODS_SELECTED, 38, 38, 38);
    EXPECT_EQ(std::count(black.colours.begin(), black.colours.end(), RGB(0, 0, 0)),
              static_cast<long>(black.colours.size()));
}

TEST(BitmapButtonTest, ALargerButtonShowsItsBitmapUnstretchedAtTheTopLeft)
{
    PrepareScreen();
    CBitmapButton button;
    ASSERT_TRUE(button.LoadBitmaps(IDB_RECORD, IDB_RECORD_DOWN, IDB_RECORD_FOCUS, IDB_RECORD));
    const Pixels drawn = Drawn(button, 0, 76, 76, 76);
    for (int y = 0; y < 76; ++y) {
        for (int x = 0; x < 76; ++x) {
            const COLORREF c = drawn.colours[static_cast<std::size_t>(y * 76 + x)];
            if (x >= 38 || y >= 38) {
                ASSERT_EQ(c, RGB(0, 0, 0)) << x << "," << y;  // beyond the bitmap: untouched
            }
        }
    }
    // The same point in two widths: 19 * 76 + 19 = 1463 in the drawn picture, 19 * 38 + 19 = 741
    // in the bitmap.
    EXPECT_EQ(drawn.colours[19 * 76 + 19], Resource(IDB_RECORD).colours[19 * 38 + 19]);
}

// The real path: the dialog asks the owner-drawn button to paint itself.
class SkinDialog : public CDialog {
public:
    CBitmapButton m_record;
    QImage painted;
    SkinDialog() : CDialog(kDialog) {}
    BOOL OnInitDialog() override
    {
        // Runs the data exchange that ties m_record to the control, so it comes before the calls
        // on m_record.
        CDialog::OnInitDialog();
        // Gives the control the bitmap's size in pixels; the template's 36 x 27 is in dialog
        // units.
        m_record.MoveWindow(101, 170, 38, 38);
        m_record.LoadBitmaps(IDB_RECORD, IDB_RECORD_DOWN, IDB_RECORD_FOCUS, IDB_RECORD);
        painted = m_record.Widget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // Ending the dialog during its own initialisation lets DoModal return IDOK without input.
        // The picture has to be taken before this.
        EndDialog(IDOK);
        return TRUE;
    }

protected:
    void DoDataExchange(CDataExchange* pDX) override { DDX_Control(pDX, kRecord, m_record); }
};

TEST(BitmapButtonTest, TheDialogsControlPaintsThroughItsObject)
{
    PrepareScreen();
    SkinDialog dialog;
    EXPECT_EQ(dialog.DoModal(), IDOK);
    ASSERT_EQ(dialog.painted.size(), QSize(38, 38));
    const Pixels plain = Resource(IDB_RECORD);
    for (int y = 0; y < 38; ++y)
        for (int x = 0; x < 38; ++x) {
            const QRgb p = dialog.painted.pixel(x, y);
            // COLORREF keeps red in its lowest byte and QRgb keeps blue there, so the colour is
            // rebuilt with RGB before the two are compared.
            ASSERT_EQ(RGB(qRed(p), qGreen(p), qBlue(p)), plain.colours[static_cast<std::size_t>(y * 38 + x)])
                << x << "," << y;
        }
}

}  // namespace
