/*
 * Checks where a bitmap slider draws its thumb and how its keys move it and notify the parent.
 * Each test gives SliderDialog a check and runs it modally; the check runs inside OnInitDialog,
 * once the control is attached, placed and given its bitmaps, and then the dialog ends itself.
 * Scroll messages from the slider reach OnHScroll, which logs them in scrolls for the test to read
 * after DoModal returns.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QKeyEvent>
#include <QApplication>
#include <QWidget>

#include <vector>

#include "platform/classlib/classlib.h"
#include "platform/classlib/resources.h"
#include "tests/support/ScreenSupport.h"
#include "recorder/skin/BitmapSlider.h"
#include "recorder/resources/Resources.h"

using namespace resources;

namespace {

constexpr UINT kDialog = 902;
constexpr int kSlider = IDC_POSITION;

void PrepareScreen()
{
    parlex_test::StartScreen();
    platform::RegisterDialogTemplate({kDialog, L"Slider", 8, L"MS Shell Dlg", 160, 132, WS_VISIBLE,
                                      {{kSlider, L"msctls_trackbar32", L"", 205, 98, 130, 20, WS_VISIBLE}}});
}

// Reads the expected picture from a PNG beside the test program. A file that can't be read gives a
// null image, which the size checks catch. QImage comparison also looks at the format, hence the
// conversion to the one used for the grabbed picture.
QImage Resource(UINT id)
{
    return QImage(QStringLiteral("%1/resources/bitmap-%2.png").arg(QCoreApplication::applicationDirPath()).arg(id))
        .convertToFormat(QImage::Format_RGB32);
}

// A screen with the skin's slider, which runs a check and ends.
class SliderDialog : public CDialog {
public:
    CBitmapSlider m_slider;
    // Must be set before DoModal, as calling an empty std::function throws.
    std::function<void(SliderDialog&)> check;
    std::vector<std::pair<UINT, int>> scrolls;  // WM_HSCROLL codes and positions

    SliderDialog() : CDialog(kDialog) {}
    BOOL OnInitDialog() override
    {
        CDialog::OnInitDialog();
        m_slider.MoveWindow(18, 156, 204, 9);
        EXPECT_TRUE(m_slider.SetBitmaps(IDB_CHANNEL, IDB_THUMB, IDB_CHANNEL_FOCUS, IDB_THUMB_FOCUS));
        check(*this);
        EndDialog(IDOK);
        return TRUE;
    }

protected:
    void DoDataExchange(CDataExchange* pDX) override { DDX_Control(pDX, kSlider, m_slider); }
    const MessageMap* GetMessageMap() const override
    {
        // Chained to the base class's map, so messages other than WM_HSCROLL are still looked up
        // there.
        static const MessageMap map{CDialog::GetMessageMap(), {MapMessage(WM_HSCROLL, &SliderDialog::OnHScroll)}};
        return &map;
    }

private:
    LRESULT OnHScroll(WPARAM wParam, LPARAM)
    {
        // The position is read from the control and not from the message, so each entry shows what
        // the parent would see at that moment.
        scrolls.emplace_back(LOWORD(wParam), m_slider.GetPos());
        return 0;
    }
};

TEST(BitmapSliderTest, TheThumbSitsWhereThePositionSays)
{
    PrepareScreen();
    struct Case {
        int line;
        int max, pos;
        int x;
    };
    // The thumb travels 204 - 18 = 186 pixels. A maximum of 0 must give x 0 and not a division by
    // zero.
    const Case cases[] = {
        {__LINE__, 100, 50, 93},  // (186 x 50) / 100
        {__LINE__, 100, 100, 186},
        {__LINE__, 100, 0, 0},
        {__LINE__, 0, 0, 0},
        {__LINE__, 7, 1, 26},  // 186 / 7, truncated
    };
    const QImage channel = Resource(IDB_CHANNEL), thumb = Resource(IDB_THUMB);
    ASSERT_EQ(channel.size(), QSize(204, 9));
    ASSERT_EQ(thumb.size(), QSize(18, 9));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(CBitmapSlider::ThumbLeft(204, 18, c.pos, c.max), c.x);
        SliderDialog dialog;
        dialog.check = [&](SliderDialog& d) {
            d.m_slider.SetRange(0, c.max);
            d.m_slider.SetPos(c.pos);
            const QImage drawn = d.m_slider.Widget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
            // A failed ASSERT returns from this lambda only, so the dialog still goes on to
            // EndDialog.
            ASSERT_EQ(drawn.size(), QSize(204, 9));
            EXPECT_EQ(drawn.copy(c.x, 0, 18, 9), thumb);
            // The channel shows everywhere the thumb is not.
            const int beside = c.x > 40 ? 5 : 120;
            // Picks a strip clear of the thumb: at x 93 it covers 93 to 110, so 5 to 14 is free;
            // at x 26 it covers 26 to 43, so 120 to 129 is.
            EXPECT_EQ(drawn.copy(beside, 0, 10, 9), channel.copy(beside, 0, 10, 9));
        };
        EXPECT_EQ(dialog.DoModal(), IDOK);
    }
}

TEST(BitmapSliderTest, KeysMoveThePositionAndTellTheParent)
{
    PrepareScreen();
    SliderDialog dialog;
    dialog.check = [](SliderDialog& d) {
        d.m_slider.SetRange(0, 100);
        d.m_slider.SetLineSize(5);
        d.m_slider.SetPageSize(20);
        d.m_slider.SetPos(50);
        for (Qt::Key key : {Qt::Key_Right, Qt::Key_PageUp, Qt::Key_End}) {
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
            QApplication::sendEvent(d.m_slider.Widget(), &press);
        }
    };
    EXPECT_EQ(dialog.DoModal(), IDOK);
    // From 50, a line of 5 gives 55, a page back of 20 gives 35, and End goes to the maximum. Each
    // key press sends its code and then TB_ENDTRACK, without a key release. Setting the range and
    // position from code adds no entry.
    const std::vector<std::pair<UINT, int>> expected = {
        {TB_LINEDOWN, 55}, {TB_ENDTRACK, 55}, {TB_PAGEUP, 35}, {TB_ENDTRACK, 35}, {TB_BOTTOM, 100}, {TB_ENDTRACK, 100}};
    EXPECT_EQ(dialog.scrolls, expected);
}

}  // namespace
