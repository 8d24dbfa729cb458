// The gallery on a real X server (Xvfb): screenshots of its screens at 96
// and 192 dpi, checked against the skin's own bitmaps where the skin layout
// puts them.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>

#include <chrono>
#include <utility>
#include <vector>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <ostream>
#include <string>

#include "tests/support/ImageCompare.h"
#include "tests/support/TestSupport.h"

namespace {

using parlex_test::XServer;

using namespace std::chrono_literals;
using parlex_test::BuiltProgram;
using parlex_test::Child;

std::string Resources() { return BuiltProgram("resources"); }

// A picture as drawn for the screen of that scale (2: at twice its pixels).
QImage Art(const char* kind, int id, int scale = 1)
{
    QImage art(QString::fromStdString(Resources() + "/" + kind + "-" + std::to_string(id) +
                                      (scale == 1 ? "" : "@" + std::to_string(scale) + "x") + ".png"));
    art.setDevicePixelRatio(1);
    return art.convertToFormat(QImage::Format_RGB32);
}

// The programs started next show on that X display, at that screen size
// (none: the one they choose).
void UseDisplay(const std::string& display, const char* screen)
{
    setenv("DISPLAY", display.c_str(), 1);
    if (screen)
        setenv("PARLEX_SCREEN", screen, 1);
    else
        unsetenv("PARLEX_SCREEN");
    setenv("QT_QPA_PLATFORM", "xcb", 1);
}

// Where the device screen's window is on the display, once it is shown.
QRect ScreenWindow()
{
    const std::string geometry = parlex_test::RunShell(
        "w=$(xdotool search --sync --onlyvisible --name '^Parlex$' | head -n 1) && "
        "xdotool getwindowgeometry --shell \"$w\" | tr '\\n' ' '");
    int left = -1, top = -1, width = 0, height = 0;
    EXPECT_EQ(std::sscanf(geometry.c_str(), "WINDOW=%*d X=%d Y=%d WIDTH=%d HEIGHT=%d", &left, &top, &width, &height), 4)
        << geometry;
    return QRect(left, top, width, height);
}

// One screen of the gallery, shot once it has painted; without a screen
// named, the gallery chooses its own.
QImage Shoot(const std::string& display, const char* screen, int id)
{
    UseDisplay(display, screen);
    Child gallery({BuiltProgram("skingallery"), "--screen", std::to_string(id)});
    std::string line;
    EXPECT_TRUE(gallery.ReadLineFor(line, 20s));
    EXPECT_EQ(line, "shown " + std::to_string(id));
    const std::string shot = parlex_test::MakeTempFolder("shot") + "/screen.png";
    // The screen's window, found by the program that made it.
    const std::string command = "w=$(xdotool search --sync --onlyvisible --name '^Parlex$' | head -n 1) && "
                                "import -window \"$w\" '" + shot + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    gallery.Kill(SIGTERM);
    gallery.Wait();
    return QImage(QString::fromStdString(shot)).convertToFormat(QImage::Format_RGB32);
}

// The screenshot shows bitmap `art` at x, y (checked on a grid of its
// pixels), or the given colour.
void ExpectBitmapAt(const QImage& shot, const QImage& art, int x, int y, const char* what)
{
    ASSERT_FALSE(art.isNull()) << what;
    int differing = 0, checked = 0;
    for (int ay = 0; ay < art.height(); ay += 3)
        for (int ax = 0; ax < art.width(); ax += 3) {
            ++checked;
            if (!shot.valid(x + ax, y + ay) || shot.pixel(x + ax, y + ay) != art.pixel(ax, ay))
                ++differing;
        }
    EXPECT_EQ(differing, 0) << what << ": " << differing << " of " << checked << " pixels differ";
}

struct Layout {
    const char* screen;
    int scale;  // dialog pixels per 96-dpi pixel
};

void PrintTo(const Layout& layout, std::ostream* out) { *out << layout.screen; }

class SkinGalleryTest : public ::testing::TestWithParam<Layout> {};

TEST_P(SkinGalleryTest, TheMainScreensSkinSitsWhereTheLayoutPutsIt)
{
    XServer x;
    ASSERT_FALSE(x.Display().empty()) << "Xvfb did not start";
    const Layout layout = GetParam();
    const QImage shot = Shoot(x.Display(), layout.screen, 103);
    ASSERT_FALSE(shot.isNull());
    const int s = layout.scale;

    // The skin picture, drawn for the screen's scale, at the top left: the
    // title bar across the whole width.
    const QImage skin = Art("bitmap", 141, s);
    ExpectBitmapAt(shot, skin.copy(0, 0, 240 * s, 30 * s), 0, 0, "title bar");
    // The slider at its scaled place, channel then thumb at position 0.
    ExpectBitmapAt(shot, Art("bitmap", 154, s).copy(40 * s, 0, 160 * s, 9 * s), (18 + 40) * s, 156 * s,
                   "slider channel");
    ExpectBitmapAt(shot, Art("bitmap", 155, s), 18 * s, 156 * s, "slider thumb");
    // The buttons' rectangles and bitmaps scale together, each bitmap drawn
    // from the rectangle's top left: Record (the list has the focus, so
    // every button shows its normal picture), Play, skip forward.
    ExpectBitmapAt(shot, Art("bitmap", 148, s), 101 * s, 170 * s, "Record");
    ExpectBitmapAt(shot, Art("bitmap", 144, s), 139 * s, 179 * s, "Play");
    ExpectBitmapAt(shot, Art("bitmap", 142, s), 174 * s, 179 * s, "skip forward");
    ExpectBitmapAt(shot, Art("bitmap", 158, s), 213 * s, 130 * s, "folder button");

    // The folder label is a transparent label: the strip's beige behind its
    // text, right of the text.
    const QRgb beige = qRgb(245, 234, 221);
    EXPECT_EQ(shot.pixel(180 * s, 135 * s + 2 * s), beige);
    // The list lies where the main screen moves it, its rows on white.
    EXPECT_EQ(shot.pixel(100 * s, 35 * s + 80 * s), qRgb(255, 255, 255));
}

// The whole display, shot.
QImage ShootDisplay()
{
    const std::string shot = parlex_test::MakeTempFolder("display") + "/display.png";
    EXPECT_EQ(std::system(("import -window root '" + shot + "'").c_str()), 0);
    return QImage(QString::fromStdString(shot)).convertToFormat(QImage::Format_RGB32);
}

// The smallest rectangle of area holding every pixel in which a and b differ.
QRect Differences(const QImage& a, const QImage& b, const QRect& area)
{
    QRect found;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                found |= QRect(x, y, 1, 1);
    return found;
}

// The main screen's "Menu" soft key opens its popup upwards from the bar,
// inside the screen, at the screen's right side; nothing outside the
// screen's window changes.
TEST_P(SkinGalleryTest, TheMainScreensMenuOpensUpwardsInsideTheScreen)
{
    XServer x;
    ASSERT_FALSE(x.Display().empty()) << "Xvfb did not start";
    UseDisplay(x.Display(), GetParam().screen);
    Child gallery({BuiltProgram("skingallery"), "--screen", "103"});
    std::string line;
    ASSERT_TRUE(gallery.ReadLineFor(line, 20s));
    ASSERT_EQ(line, "shown 103");
    const QRect window = ScreenWindow();
    ASSERT_FALSE(window.isEmpty());

    const QImage closed = ShootDisplay();
    // The bar: its dark blue up from the screen's foot.
    int barTop = window.bottom();
    while (barTop > window.top() && closed.pixel(window.left() + 1, barTop - 1) == qRgb(24, 52, 92))
        --barTop;
    ASSERT_LT(barTop, window.bottom() - 10) << "no soft-key bar";
    const QRect aboveBar(window.left(), window.top(), window.width(), barTop - window.top());

    const std::string click = "xdotool mousemove " + std::to_string(window.right() - 20) + " " +
                              std::to_string((barTop + window.bottom()) / 2) + " click 1";
    ASSERT_EQ(std::system(click.c_str()), 0);
    QImage open;
    ASSERT_TRUE(parlex_test::WaitUntil([&] {
        open = ShootDisplay();
        return !Differences(closed, open, aboveBar).isEmpty();
    })) << "no menu opened";
    // Once it has opened, it is drawn whole.
    ASSERT_TRUE(parlex_test::WaitUntil([&] {
        const QImage again = ShootDisplay();
        const bool settled = again == open;
        open = again;
        return settled;
    }));
    open.save(QString::fromStdString(parlex_test::TestRoot() + "/main-screen-menu-x" + std::to_string(GetParam().scale) + ".png"));

    const QRect menu = Differences(closed, open, aboveBar);
    EXPECT_EQ(menu.bottom() + 1, barTop) << "the menu does not end on the bar";
    EXPECT_GE(menu.right(), window.right() - 8) << "the menu is not at the right side";
    EXPECT_GT(menu.height(), 100 * GetParam().scale);
    // Nothing hangs outside the screen.
    const QRect display = closed.rect();
    int outside = 0;
    for (int y = 0; y < display.height(); ++y)
        for (int x = 0; x < display.width(); ++x)
            if (!window.contains(x, y) && closed.pixel(x, y) != open.pixel(x, y))
                ++outside;
    EXPECT_EQ(outside, 0) << "pixels changed outside the device screen";
    gallery.Kill(SIGTERM);
    gallery.Wait();
}

INSTANTIATE_TEST_SUITE_P(Resolutions, SkinGalleryTest,
                         ::testing::Values(Layout{"240x320@96", 1}, Layout{"480x640@192", 2}),
                         [](const auto& info) { return info.param.scale == 1 ? std::string("Dpi96") : std::string("Dpi192"); });

TEST(SkinGalleryScreensTest, EveryScreenShowsTheSkinAndItsSoftKeys)
{
    XServer x;
    ASSERT_FALSE(x.Display().empty()) << "Xvfb did not start";
    const QImage skin = Art("bitmap", 141);
    for (int id : {103, 105, 106, 108, 109, 110}) {
        SCOPED_TRACE(id);
        const QImage shot = Shoot(x.Display(), "240x320@96", id);
        ASSERT_EQ(shot.size(), QSize(240, 320));
        ExpectBitmapAt(shot, skin.copy(0, 0, 240, 30), 0, 0, "title bar");
        ExpectBitmapAt(shot, Art("bitmap", 148), 101, 170, "Record");
        // The soft-key bar along the foot of the screen is not the white of
        // the dialog.
        EXPECT_NE(shot.pixel(120, 312), qRgb(255, 255, 255));
    }
}

// One gallery screen as it shows once each step has changed it and it has
// settled: the device screen's part of the display. The gallery's own
// options (--playing, --message) dress it further; a step of nothing waits
// for what the gallery opens itself, set against `unlike`.
struct Step {
    const char* keys;  // typed, or null
    int tapX = -1;     // a tap at this 96-dpi point, scaled
    int tapY = -1;
};

QImage ShootAfter(const std::string& display, const char* screen, int scale, std::vector<std::string> arguments,
                  const std::vector<Step>& steps, const QImage& unlike = QImage())
{
    UseDisplay(display, screen);
    arguments.insert(arguments.begin(), BuiltProgram("skingallery"));
    Child gallery(arguments);
    std::string line;
    EXPECT_TRUE(gallery.ReadLineFor(line, 20s));
    const QRect window = ScreenWindow();
    QImage shown = unlike.isNull() ? ShootDisplay().copy(window) : unlike;
    // Drawn whole: unlike the shot before, then two shots in a row alike.
    const auto changedAndSettled = [&] {
        const QImage before = shown;
        QImage now;
        const bool changed = parlex_test::WaitUntil([&] {
            now = ShootDisplay().copy(window);
            return now != before;
        });
        const bool settled = parlex_test::WaitUntil([&] {
            const QImage again = ShootDisplay().copy(window);
            const bool same = again == now;
            now = again;
            return same;
        });
        shown = now;
        return changed && settled;
    };
    for (const Step& step : steps) {
        std::string command;
        if (step.keys)
            command = std::string("xdotool key ") + step.keys;
        else if (step.tapX >= 0)
            command = "xdotool mousemove " + std::to_string(window.left() + step.tapX * scale) + " " +
                      std::to_string(window.top() + step.tapY * scale) + " click 1";
        if (!command.empty()) {
            EXPECT_EQ(std::system(command.c_str()), 0) << command;
        }
        EXPECT_TRUE(changedAndSettled()) << (command.empty() ? "nothing opened" : "nothing changed after " + command);
    }
    gallery.Kill(SIGTERM);
    gallery.Wait();
    return shown;
}

// A screen as it shows on a display at 96 and at 192 dpi.
struct TwoSizes {
    QImage small;
    QImage large;
};

// Each screen at 192 dpi is the 96-dpi one at twice its size: halved, it
// looks as the 96-dpi one does, where a part moved, cut, missing or drawn
// at another size would not. The record screen shows its level, the main
// screen also as while a memo plays, with its waveform.
TEST(SkinGalleryScreensTest, EachScreenAt192DpiLooksAsAt96DpiAtTwiceItsSize)
{
    XServer x;
    ASSERT_FALSE(x.Display().empty()) << "Xvfb did not start";
    const std::vector<std::pair<std::string, std::vector<std::string>>> screens{
        {"main", {"--screen", "103"}},      {"playing", {"--screen", "103", "--playing"}},
        {"folders", {"--screen", "105"}},   {"record", {"--screen", "106"}},
        {"settings", {"--screen", "108"}},  {"alarm", {"--screen", "109"}},
        {"about", {"--screen", "110"}}};
    std::map<std::string, TwoSizes> shots;
    for (const auto& [name, arguments] : screens) {
        SCOPED_TRACE(name);
        TwoSizes& shot = shots[name];
        shot.small = ShootAfter(x.Display(), "240x320@96", 1, arguments, {});
        shot.large = ShootAfter(x.Display(), "480x640@192", 2, arguments, {});
        ASSERT_EQ(shot.small.size(), QSize(240, 320));
        ASSERT_EQ(shot.large.size(), QSize(480, 640));
        shot.large.save(QString::fromStdString(parlex_test::TestRoot() + "/screen-" + name + "-x2.png"));
        const double psnr = parlex_test::TwiceTheSizePsnr(shot.small, shot.large);
        std::printf("%s: %.1f dB\n", name.c_str(), psnr);
        EXPECT_GE(psnr, 22.0);
    }
    // The measure tells screens apart: the main screen is not the settings,
    // nor the one playing.
    EXPECT_LT(parlex_test::TwiceTheSizePsnr(shots["main"].small, shots["settings"].large), 22.0);
    EXPECT_LT(parlex_test::TwiceTheSizePsnr(shots["main"].small, shots["playing"].large), 22.0);
}

// What opens over a screen, and the screen beneath it, at one size: the
// soft-key menu with its Help submenu (its last item, opened by keys), the
// alarm's calendar (a tap on its date's arrow) and the delete question.
struct Opened {
    QImage beneath;
    QImage open;
};

std::map<std::string, Opened> ShootWhatOpens(const std::string& display, int scale)
{
    const char* screen = scale == 1 ? "240x320@96" : "480x640@192";
    const QImage main = ShootAfter(display, screen, scale, {"--screen", "103"}, {});
    const QImage alarm = ShootAfter(display, screen, scale, {"--screen", "109"}, {});
    return {{"help-menu", {main, ShootAfter(display, screen, scale, {"--screen", "103"}, {{nullptr, 220, 315}, {"Up Right"}})}},
            {"calendar", {alarm, ShootAfter(display, screen, scale, {"--screen", "109"}, {{nullptr, 100, 51}})}},
            {"question", {main, ShootAfter(display, screen, scale, {"--screen", "103", "--message"}, {Step{}}, main)}}};
}

TEST(SkinGalleryScreensTest, WhatOpensOverAScreenAt192DpiLooksAsAt96DpiAtTwiceItsSize)
{
    XServer x;
    ASSERT_FALSE(x.Display().empty()) << "Xvfb did not start";
    std::map<std::string, Opened> small = ShootWhatOpens(x.Display(), 1);
    std::map<std::string, Opened> large = ShootWhatOpens(x.Display(), 2);
    for (const char* name : {"help-menu", "calendar", "question"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(small[name].open.size(), QSize(240, 320));
        ASSERT_EQ(large[name].open.size(), QSize(480, 640));
        large[name].open.save(QString::fromStdString(parlex_test::TestRoot() + "/" + name + "-x2.png"));
        const double psnr = parlex_test::TwiceTheSizePsnr(small[name].open, large[name].open);
        std::printf("%s: %.1f dB\n", name, psnr);
        EXPECT_GE(psnr, 22.0);
        // What opened counts: the screen beneath alone does not pass.
        EXPECT_LT(parlex_test::TwiceTheSizePsnr(small[name].open, large[name].beneath), 22.0);
    }
}

// However the desktop gives its scale (the X server's Xft.dpi, Qt's
// variables), from 1.5 up the larger display is drawn pixel for pixel as
// PARLEX_SCREEN=480x640@192 draws it on an unscaled desktop, with the
// pictures drawn at twice their pixels, never enlarged; below, the small
// one. PARLEX_SCREEN wins over the scale.
struct DesktopScale {
    const char* name;
    const char* xftDpi;    // or null
    const char* variable;  // set for the scaled shot, or null
    const char* value;
    bool large;
};

void PrintTo(const DesktopScale& scale, std::ostream* out) { *out << scale.name; }

class DesktopScaleTest : public ::testing::TestWithParam<DesktopScale> {};

TEST_P(DesktopScaleTest, TheScaleChoosesTheDisplayDrawnPixelForPixel)
{
    const DesktopScale scale = GetParam();
    XServer x;
    ASSERT_FALSE(x.Display().empty()) << "Xvfb did not start";
    const char* screen = scale.large ? "480x640@192" : "240x320@96";
    const QImage unscaled = Shoot(x.Display(), screen, 103);
    if (scale.xftDpi)
        parlex_test::RunShell("xprop -display " + x.Display() + " -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER \"$(printf 'Xft.dpi:\\t" +
                              scale.xftDpi + "\\n')\"");
    if (scale.variable)
        setenv(scale.variable, scale.value, 1);
    const bool named = scale.variable && std::string(scale.variable) == "PARLEX_SCREEN";
    const QImage scaled = Shoot(x.Display(), named ? scale.value : nullptr, 103);
    if (scale.variable && !named)
        unsetenv(scale.variable);
    ASSERT_EQ(scaled.size(), unscaled.size());
    EXPECT_TRUE(scaled == unscaled) << "the scaled screen differs from the unscaled one";
    // Its pictures are those drawn for its scale, one pixel to one.
    const int s = scale.large ? 2 : 1;
    ExpectBitmapAt(scaled, Art("bitmap", 141, s).copy(0, 0, 240 * s, 30 * s), 0, 0, "title bar");
    ExpectBitmapAt(scaled, Art("bitmap", 148, s), 101 * s, 170 * s, "Record");
}

INSTANTIATE_TEST_SUITE_P(
    Scales, DesktopScaleTest,
    ::testing::Values(DesktopScale{"XftDpi192", "192", nullptr, nullptr, true},
                      DesktopScale{"ScaleFactor2", nullptr, "QT_SCALE_FACTOR", "2", true},
                      DesktopScale{"ScreenFactor175", nullptr, "QT_SCREEN_SCALE_FACTORS", "1.75", true},
                      DesktopScale{"ScaleFactor125", nullptr, "QT_SCALE_FACTOR", "1.25", false},
                      DesktopScale{"XftDpi120", "120", nullptr, nullptr, false},
                      DesktopScale{"NamedScreenWins", "192", "PARLEX_SCREEN", "240x320@96", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SkinGalleryScreensTest, AnUnknownScreenIsRefusedWithAMessage)
{
    Child gallery({BuiltProgram("skingallery"), "--screen", "104"});
    EXPECT_EQ(gallery.Wait(), 2);
}

}  // namespace
