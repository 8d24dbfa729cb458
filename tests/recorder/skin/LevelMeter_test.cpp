// The record screen's level meter: where a level ends on its scale, what
// it draws in the skin's channel (and in a larger one), and how its mark
// holds the highest peak.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QWidget>

#include <cmath>
#include <functional>

#include "platform/classlib/classlib.h"
#include "platform/classlib/resources.h"
#include "recorder/resources/Resources.h"
#include "recorder/skin/LevelMeter.h"
#include "tests/support/ScreenSupport.h"

using namespace resources;

namespace {

constexpr UINT kDialog = 903;

// Turns decibels into the linear peak that ShowLevel takes, with full scale at 1.0: 0 gives 1, -6
// about 0.5 and -30 about 0.032.
float Peak(double dbfs) { return static_cast<float>(std::pow(10.0, dbfs / 20)); }

// Hosts a meter for one check, which runs inside OnInitDialog; the dialog then ends itself. The
// check, and a size other than the default 204 x 9 of the channel bitmap, must be set before
// RunMeter.
class MeterDialog : public CDialog {
public:
    CLevelMeter m_meter;
    int width = 204, height = 9;
    std::function<void(MeterDialog&)> check;

    MeterDialog() : CDialog(kDialog) {}
    BOOL OnInitDialog() override
    {
        // Attaches m_meter through DoDataExchange, which the calls below depend on.
        CDialog::OnInitDialog();
        m_meter.MoveWindow(18, 156, width, height);
        EXPECT_TRUE(m_meter.SetBitmaps(IDB_CHANNEL, IDB_THUMB, IDB_CHANNEL_FOCUS, IDB_THUMB_FOCUS));
        check(*this);
        EndDialog(IDOK);
        return TRUE;
    }
    QImage Drawn() { return m_meter.Widget()->grab().toImage().convertToFormat(QImage::Format_RGB32); }

protected:
    void DoDataExchange(CDataExchange* pDX) override { DDX_Control(pDX, IDC_SLIDER, m_meter); }
};

// The resources and the template are registered before DoModal, which looks the template up by its
// id. The control is created disabled, as the meter only shows and takes no input.
void RunMeter(MeterDialog& dialog)
{
    parlex_test::StartScreen();
    resources::RegisterRecorderResources();
    platform::RegisterDialogTemplate({kDialog, L"Meter", 8, L"MS Shell Dlg", 160, 132, WS_VISIBLE,
                                      {{IDC_SLIDER, L"msctls_trackbar32", L"", 186, 99, 100, 15, WS_VISIBLE | WS_DISABLED}}});
    EXPECT_EQ(dialog.DoModal(), IDOK);
}

TEST(LevelMeterTest, ALevelFillsItsShareOfTheScaleFromMinusSixtyToZero)
{
    struct Case {
        int line;
        double dbfs;
        int length;
    };
    // The length is (dbfs + 60) / 60 of the width, cut to a whole pixel and kept within 0 to 200:
    // -6 gives 54 / 60 * 200 = 180, and -0.5 gives 198.3, so 198. Minus infinity, the level of
    // pure silence, must land on 0 as well.
    const Case cases[] = {
        {__LINE__, -60, 0},   {__LINE__, -90, 0},    {__LINE__, -INFINITY, 0},
        {__LINE__, -30, 100}, {__LINE__, -6, 180},   {__LINE__, 0, 200},
        {__LINE__, 3, 200},   {__LINE__, -0.5, 198},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CLevelMeter::BarLength(c.dbfs, 200), c.length) << "line " << c.line;
}

TEST(LevelMeterTest, APeakIsSaidInWordsAsAPersonJudgesIt)
{
    struct Case {
        int line;
        double dbfs;
        const wchar_t* words;
    };
    // Pairs on both sides of each limit: -60 is still silent, -30 is already good and -1 is
    // already too loud.
    const Case cases[] = {
        {__LINE__, -60, L"silent"}, {__LINE__, -59.9, L"quiet"}, {__LINE__, -30.1, L"quiet"},
        {__LINE__, -30, L"good"},   {__LINE__, -1.1, L"good"},   {__LINE__, -1, L"too loud"},
        {__LINE__, 0, L"too loud"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(CLevelMeter::LevelInWords(c.dbfs), c.words) << "line " << c.line;
}

TEST(LevelMeterTest, TheBarIsGreenBelowMinusOneAndRedFromThereOverTheSkinsChannel)
{
    // Filled in by the check while the dialog is open and compared after it has closed.
    QImage quiet, loud, clipped, nothing;
    MeterDialog dialog;
    dialog.check = [&](MeterDialog& d) {
        // Each peak is higher than the one before, so the mark moves along with the bar and no
        // older mark is left ahead of it.
        d.m_meter.ShowLevel(Peak(-30), Peak(-30), 1000);
        quiet = d.Drawn();
        d.m_meter.ShowLevel(Peak(-6), Peak(-6), 1100);
        loud = d.Drawn();
        d.m_meter.ShowLevel(Peak(-0.5), Peak(-0.5), 1200);
        clipped = d.Drawn();
        d.m_meter.ShowNothing();
        nothing = d.Drawn();
    };
    RunMeter(dialog);
    const QImage channel = QImage(QStringLiteral("%1/resources/bitmap-%2.png")
                                      .arg(QCoreApplication::applicationDirPath())
                                      .arg(IDB_CHANNEL))
                               .convertToFormat(QImage::Format_RGB32);
    // A null image would make the pixel comparisons below meaningless, so the sizes are settled
    // first.
    ASSERT_EQ(channel.size(), QSize(204, 9));
    ASSERT_EQ(quiet.size(), QSize(204, 9));
    const QRgb green = qRgb(0x40, 0xC0, 0x40), red = qRgb(0xE0, 0x30, 0x30);
    // -30 dBFS: half of the 200 pixels inside the channel's border.
    EXPECT_EQ(quiet.pixel(2, 4), green);
    EXPECT_EQ(quiet.pixel(90, 4), green);
    EXPECT_EQ(quiet.pixel(120, 4), channel.pixel(120, 4));  // beyond the bar and the mark
    EXPECT_EQ(quiet.pixel(2, 0), channel.pixel(2, 0));      // the border stays
    // At -6 the bar is 180 long, so x 170 is near its end and still green.
    EXPECT_EQ(loud.pixel(170, 4), green);
    // Well below the -1 limit on the scale, yet red: the whole bar changes colour, not just the
    // part past the limit.
    EXPECT_EQ(clipped.pixel(100, 4), red);
    EXPECT_EQ(clipped.pixel(2, 4), red);
    EXPECT_EQ(nothing, channel);  // paused: the channel alone
}

TEST(LevelMeterTest, OnALargerScreenTheChannelIsDrawnAtItsSize)
{
    QImage drawn;
    MeterDialog dialog;
    // Twice the channel bitmap's size in both directions.
    dialog.width = 408;
    dialog.height = 18;
    dialog.check = [&](MeterDialog& d) {
        d.m_meter.ShowLevel(Peak(-30), Peak(-30), 1000);
        drawn = d.Drawn();
    };
    RunMeter(dialog);
    ASSERT_EQ(drawn.size(), QSize(408, 18));
    EXPECT_EQ(drawn.pixel(4, 9), qRgb(0x40, 0xC0, 0x40));
    // At -30 the bar covers about half of the 408 pixels. A bar left at its small-screen length of
    // 100 would not reach x 190, and x 300 lies beyond it in either case.
    EXPECT_EQ(drawn.pixel(190, 4), qRgb(0x40, 0xC0, 0x40));
    EXPECT_EQ(drawn.pixel(300, 9), qRgb(0x78, 0x80, 0x8C));  // the channel's line beyond the bar
    EXPECT_EQ(drawn.pixel(300, 1), qRgb(0x18, 0x1A, 0x1E));  // its groove
}

TEST(LevelMeterTest, TheMarkHoldsTheHighestPeakForAMomentAndAPeakBetweenReadingsCounts)
{
    MeterDialog dialog;
    std::vector<std::pair<double, double>> seen;  // level and mark
    QImage withMark;
    dialog.check = [&](MeterDialog& d) {
        CLevelMeter& m = d.m_meter;
        // Rounded because the level passes through a float and a logarithm, while the pairs are
        // compared exactly.
        const auto note = [&] { seen.emplace_back(std::round(m.GetLevelDbfs()), std::round(m.GetHeldDbfs())); };
        m.ShowLevel(Peak(-20), Peak(0), 0);  // a clipped block between two readings
        note();
        // Taken now, while the mark stands at 0 and the bar at -20; the later readings would
        // change both.
        withMark = d.Drawn();
        m.ShowLevel(Peak(-30), Peak(-30), 1000);  // held
        note();
        m.ShowLevel(Peak(-30), Peak(-30), 1499);
        note();
        // The mark was set at time 0, so it still holds at 1499 and is released at 1500, where it
        // takes -25 and not the bar's -30.
        m.ShowLevel(Peak(-30), Peak(-25), 1500);  // let go: the highest since
        note();
        m.ShowLevel(Peak(-10), Peak(-10), 1600);  // a higher peak is held at once
        note();
        // Both values drop to the bottom of the scale, -60, without waiting for the hold to run
        // out.
        m.ShowNothing();
        note();
    };
    RunMeter(dialog);
    const std::vector<std::pair<double, double>> expected = {{-20, 0},   {-30, 0},   {-30, 0},
                                                             {-30, -25}, {-10, -10}, {-60, -60}};
    EXPECT_EQ(seen, expected);
    // The clipped mark is red at the end of the scale; the bar green.
    EXPECT_EQ(withMark.pixel(200, 4), qRgb(0xE0, 0x30, 0x30));
    EXPECT_EQ(withMark.pixel(100, 4), qRgb(0x40, 0xC0, 0x40));
}

}  // namespace
