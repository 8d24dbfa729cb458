// artgen: draws the recorder's bitmaps and icons, the project's own art, at
// the sizes the screens use, and writes them as PNG files named
// bitmap-<id>.png and icon-<id>.png into the folder given.
//
// Each picture is drawn twice from the same shapes: at its size for the
// 96-dpi screen (bitmap-<id>.png), and at twice its pixels for the 192-dpi
// one (bitmap-<id>@2x.png). The shapes are given in the 96-dpi screen's
// pixels; the larger image's device pixel ratio doubles them as drawn.
//
// The look: a dark blue title bar with a small microphone logo and the
// product's name, a white display panel, a beige label strip, a dark
// position bar and a graphite transport well; round red record button;
// focus pictures ringed in yellow, pressed pictures darker; list images on
// pure green, which the list treats as transparent.
//
// A tool run at build time on the build machine: it draws with Qt directly
// and knows nothing of the device's class library.
#include <QColor>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cstdio>
#include <functional>

#include "notifier/NotifierResources.h"
#include "recorder/resources/Resources.h"
#include "recorder/skin/SkinPalette.h"

using namespace resources;

namespace {

const QColor kTitle(24, 52, 92);
const QColor kTitleLight(52, 96, 150);
const QColor kPanel(255, 255, 255);
QColor Q(skin::Colour c) { return QColor(c.r, c.g, c.b); }

const QColor kLabelStrip = Q(skin::kLabelStrip);
const QColor kBar(44, 48, 54);
const QColor kWell(70, 76, 86);
const QColor kWellLight(104, 112, 124);
const QColor kGlyph(236, 240, 245);
const QColor kRecord(214, 40, 40);
const QColor kRing = Q(skin::kFocusRing);

enum class State { Plain, Ringed, Dark };

// The well's gradient, rows 169 to 213 of the skin.
QLinearGradient WellGradient(int top)
{
    QLinearGradient well(0, 169 - top, 0, 214 - top);
    well.setColorAt(0, kWellLight);
    well.setColorAt(1, kWell);
    return well;
}

// 1 while the 96-dpi pictures are drawn, 2 for the 192-dpi ones.
int g_scale = 1;

// An image of w x h of the 96-dpi screen's pixels, at the scale drawn.
QImage NewImage(int w, int h, QImage::Format format)
{
    QImage image(w * g_scale, h * g_scale, format);
    image.setDevicePixelRatio(g_scale);
    return image;
}

QImage Canvas(int w, int h, QColor fill)
{
    QImage image = NewImage(w, h, QImage::Format_RGB32);
    image.fill(fill);
    return image;
}

// A key's picture starts with the well behind it, where the key sits (row
// top of the skin), so its corners blend in.
QImage WellCanvas(int w, int h, int top)
{
    QImage image = NewImage(w, h, QImage::Format_RGB32);
    QPainter p(&image);
    p.fillRect(0, 0, w, h, WellGradient(top));
    return image;
}

void Save(const QImage& image, const QString& folder, const char* kind, int id)
{
    const QString path = QStringLiteral("%1/%2-%3%4.png")
                             .arg(folder, QLatin1String(kind))
                             .arg(id)
                             .arg(g_scale == 1 ? QString() : QStringLiteral("@%1x").arg(g_scale));
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "artgen: cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
}

QColor Darker(const QColor& c, State s) { return s == State::Dark ? c.darker(150) : c; }

// A small transport key on the well: a rounded face with a glyph.
QImage Key(int w, int h, State state, const std::function<void(QPainter&, QRectF)>& glyph)
{
    QImage image = WellCanvas(w, h, 179);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient face(0, 0, 0, h);
    face.setColorAt(0, Darker(kWellLight, state));
    face.setColorAt(1, Darker(kWell, state));
    const QRectF box(1, 1, w - 2, h - 2);
    p.setPen(QPen(state == State::Ringed ? kRing : Darker(QColor(30, 33, 38), state), state == State::Ringed ? 2 : 1));
    p.setBrush(face);
    p.drawRoundedRect(box, 4, 4);
    p.setPen(Qt::NoPen);
    p.setBrush(Darker(kGlyph, state));
    glyph(p, box);
    return image;
}

// A round key of 38 x 38 pixels on the well.
QImage RoundKey(State state, const QColor& color, const std::function<void(QPainter&, QRectF)>& glyph)
{
    QImage image = WellCanvas(38, 38, 170);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QRadialGradient face(15, 13, 22);
    face.setColorAt(0, Darker(color.lighter(135), state));
    face.setColorAt(1, Darker(color, state));
    p.setPen(QPen(state == State::Ringed ? kRing : Darker(QColor(30, 33, 38), state), state == State::Ringed ? 2.5 : 1.5));
    p.setBrush(face);
    p.drawEllipse(QRectF(2, 2, 34, 34));
    p.setPen(Qt::NoPen);
    glyph(p, QRectF(2, 2, 34, 34));
    return image;
}

void Triangle(QPainter& p, QRectF r, bool right)
{
    const double cx = r.center().x(), cy = r.center().y(), s = r.height() * 0.28;
    QPainterPath path;
    if (right) {
        path.moveTo(cx - s * 0.8, cy - s);
        path.lineTo(cx + s, cy);
        path.lineTo(cx - s * 0.8, cy + s);
    } else {
        path.moveTo(cx + s * 0.8, cy - s);
        path.lineTo(cx - s, cy);
        path.lineTo(cx + s * 0.8, cy + s);
    }
    path.closeSubpath();
    p.drawPath(path);
}

void Bars(QPainter& p, QRectF r, double height, double width)
{
    const double cx = r.center().x(), cy = r.center().y();
    p.drawRect(QRectF(cx - width * 1.6, cy - height / 2, width, height));
    p.drawRect(QRectF(cx + width * 0.6, cy - height / 2, width, height));
}

void Microphone(QPainter& p, QRectF r, QColor color)
{
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    const double w = r.width(), h = r.height();
    p.drawRoundedRect(QRectF(r.left() + w * 0.36, r.top() + h * 0.08, w * 0.28, h * 0.5), w * 0.14, w * 0.14);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(color, std::max(1.0, w * 0.08)));
    p.drawArc(QRectF(r.left() + w * 0.24, r.top() + h * 0.28, w * 0.52, h * 0.44), 180 * 16, 180 * 16);
    p.drawLine(QPointF(r.center().x(), r.top() + h * 0.72), QPointF(r.center().x(), r.top() + h * 0.88));
    p.drawLine(QPointF(r.left() + w * 0.34, r.top() + h * 0.9), QPointF(r.left() + w * 0.66, r.top() + h * 0.9));
}

QImage Skin()
{
    QImage image = NewImage(240, 214, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Title bar, rows 0 to 32.
    QLinearGradient title(0, 0, 0, 33);
    title.setColorAt(0, kTitleLight);
    title.setColorAt(1, kTitle);
    p.fillRect(0, 0, 240, 33, title);
    // The logo in the corner that opens the Start menu: a microphone on a red disc.
    p.setPen(Qt::NoPen);
    p.setBrush(kRecord);
    p.drawEllipse(QRectF(4, 4, 22, 22));
    Microphone(p, QRectF(7, 6, 16, 18), kGlyph);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(15);
    font.setBold(true);
    p.setFont(font);
    p.setPen(kGlyph);
    p.drawText(QRectF(34, 0, 200, 33), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Parlex"));
    // Display panel, rows 33 to 122, then a thin rule.
    p.fillRect(0, 33, 240, 90, kPanel);
    p.fillRect(0, 123, 240, 3, QColor(200, 205, 212));
    // Label strip, rows 126 to 150.
    p.fillRect(0, 126, 240, 25, kLabelStrip);
    // Position bar, rows 151 to 168, with the track's groove and two wind keys.
    p.fillRect(0, 151, 240, 18, kBar);
    p.fillRect(18, 156, 204, 9, Q(skin::kGroove));
    // The transport well, rows 169 to 213.
    p.fillRect(0, 169, 240, 45, WellGradient(0));
    return image;
}

QImage Track(State state)
{
    QImage image = NewImage(204, 9, QImage::Format_RGB32);
    image.fill(Q(skin::kGroove));
    QPainter p(&image);
    p.fillRect(2, 3, 200, 3, Q(skin::kGrooveLine));
    if (state == State::Ringed) {
        p.setPen(kRing);
        p.drawRect(0, 0, 203, 8);
    }
    return image;
}

QImage Thumb(State state)
{
    QImage image = NewImage(18, 9, QImage::Format_RGB32);
    image.fill(Q(skin::kGroove));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(state == State::Ringed ? QPen(kRing, 1.5) : Qt::NoPen);
    p.setBrush(Q(skin::kThumb));
    p.drawRoundedRect(QRectF(1, 0.5, 16, 8), 3, 3);
    return image;
}

QImage Tiny(bool forward)
{
    QImage image = Canvas(16, 9, kBar);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kGlyph);
    for (int k = 0; k < 2; ++k) {
        const double x = forward ? 3 + k * 5 : 13 - k * 5;
        QPainterPath path;
        path.moveTo(x, 1.5);
        path.lineTo(forward ? x + 5 : x - 5, 4.5);
        path.lineTo(x, 7.5);
        path.closeSubpath();
        p.drawPath(path);
    }
    return image;
}

// Icons keep their own transparency.
QImage IconCanvas()
{
    QImage image = NewImage(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    return image;
}

QImage Folder(bool framed, int size = 0)
{
    const int w = size ? size : 20, h = size ? size : 18;
    QImage image = size ? IconCanvas() : Canvas(w, h, kLabelStrip);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = w / 20.0;
    p.setPen(QPen(QColor(150, 110, 30), 1));
    p.setBrush(QColor(246, 196, 80));
    p.drawRoundedRect(QRectF(2 * s, 5 * s, 16 * s, 10 * s), 1.5, 1.5);
    p.drawRect(QRectF(2 * s, 3 * s, 7 * s, 3 * s));
    if (framed) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(24, 52, 92), 1.5));
        p.drawRect(QRectF(0.75, 0.75, w - 1.5, h - 1.5));
    }
    return image;
}

QImage Logo()
{
    QImage image = NewImage(55, 55, QImage::Format_RGB32);
    image.fill(kPanel);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QRadialGradient disc(22, 20, 34);
    disc.setColorAt(0, kRecord.lighter(130));
    disc.setColorAt(1, kRecord);
    p.setPen(Qt::NoPen);
    p.setBrush(disc);
    p.drawEllipse(QRectF(3, 3, 49, 49));
    Microphone(p, QRectF(13, 9, 29, 36), kGlyph);
    return image.convertToFormat(QImage::Format_Indexed8, Qt::AvoidDither).convertToFormat(QImage::Format_RGB32);
}

QImage Address()
{
    QImage image = NewImage(146, 20, QImage::Format_RGB32);
    image.fill(kPanel);
    QPainter p(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(11);
    font.setUnderline(true);
    p.setFont(font);
    p.setPen(QColor(20, 80, 170));
    p.drawText(QRectF(0, 0, 146, 20), Qt::AlignCenter, QStringLiteral("www.halvane.example"));
    return image;
}

QImage ListImage(bool alarm)
{
    QImage image = NewImage(16, 16, QImage::Format_RGB32);
    image.fill(QColor(0, 255, 0));  // pure green: transparent in the list
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    if (!alarm) {
        Microphone(p, QRectF(1, 0, 14, 16), QColor(40, 44, 52));
    } else {
        p.setPen(QPen(QColor(40, 44, 52), 1.2));
        p.setBrush(QColor(250, 250, 250));
        p.drawEllipse(QRectF(2, 3, 12, 12));
        p.drawLine(QPointF(8, 9), QPointF(8, 5.5));
        p.drawLine(QPointF(8, 9), QPointF(10.5, 10.5));
        p.setBrush(kRecord);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRectF(0.5, 0.5, 5, 5));
        p.drawEllipse(QRectF(10.5, 0.5, 5, 5));
    }
    return image.convertToFormat(QImage::Format_Indexed8, Qt::AvoidDither).convertToFormat(QImage::Format_RGB32);
}

// The notifier's icon, 32 pixels: an alarm clock with its two bells and a
// small microphone on its face.
QImage AlarmIcon()
{
    QImage image = NewImage(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kRecord);
    p.drawEllipse(QRectF(1, 1, 10, 10));
    p.drawEllipse(QRectF(21, 1, 10, 10));
    p.setPen(QPen(kTitle, 2));
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(4, 5, 24, 24));
    Microphone(p, QRectF(11, 9, 10, 14), kTitle);
    return image;
}

// The recorder's icon on the desktop, 64 pixels: the logo's microphone on
// a red disc.
// Drawn on a grid of 64 and scaled to the size asked for.
QImage ProgramIcon(int size = 64)
{
    QImage image = NewImage(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 64.0, size / 64.0);
    QRadialGradient disc(QPointF(26, 22), 40);
    disc.setColorAt(0, kRecord.lighter(130));
    disc.setColorAt(1, kRecord.darker(120));
    p.setPen(Qt::NoPen);
    p.setBrush(disc);
    p.drawEllipse(QRectF(2, 2, 60, 60));
    Microphone(p, QRectF(16, 12, 32, 40), kGlyph);
    return image;
}

// The handheld's own storage: the device, its screen and a key.
QImage StorageIcon()
{
    QImage image = IconCanvas();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(30, 34, 42), 1));
    p.setBrush(QColor(72, 78, 92));
    p.drawRoundedRect(QRectF(3.5, 0.5, 9, 15), 2, 2);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(190, 220, 250));
    p.drawRect(QRectF(5, 2.5, 6, 7));
    p.setBrush(QColor(220, 40, 40));
    p.drawEllipse(QRectF(6.5, 11, 3, 3));
    return image;
}

QImage CardIcon()
{
    QImage image = IconCanvas();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(40, 44, 52), 1));
    p.setBrush(QColor(70, 110, 170));
    QPainterPath path;
    path.moveTo(3, 1.5);
    path.lineTo(11, 1.5);
    path.lineTo(13.5, 4);
    path.lineTo(13.5, 14.5);
    path.lineTo(3, 14.5);
    path.closeSubpath();
    p.drawPath(path);
    p.setPen(QPen(QColor(240, 200, 80), 1));
    for (int x = 5; x <= 11; x += 2)
        p.drawLine(x, 3, x, 6);
    return image;
}

void SaveScreenArt(const QString& folder);

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: artgen FOLDER\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);
    for (const int scale : {1, 2}) {
        g_scale = scale;
        SaveScreenArt(folder);
    }
    // The desktop's menu shows the recorder with this one; an install
    // gives the desktop each of its sizes (app-icons/N.png, N by N pixels).
    g_scale = 1;
    if (!ProgramIcon().save(folder + "/program-icon.png"))
        return 1;
    QDir().mkpath(folder + "/app-icons");
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256})
        if (!ProgramIcon(size).save(QStringLiteral("%1/app-icons/%2.png").arg(folder).arg(size)))
            return 1;
    return 0;
}

namespace {

// The screens' bitmaps and icons, at the scale drawn.
void SaveScreenArt(const QString& folder)
{
    Save(Skin(), folder, "bitmap", IDB_SKIN);
    struct Keyed {
        int plain, ringed, dark;
        int w, h;
        std::function<void(QPainter&, QRectF)> glyph;
    };
    const Keyed keys[] = {
        {IDB_PLAY, IDB_PLAY_FOCUS, IDB_PLAY_DOWN, 32, 17, [](QPainter& p, QRectF r) { Triangle(p, r, true); }},  // play
        {IDB_STOP, IDB_STOP_FOCUS, IDB_STOP_DOWN, 32, 17, [](QPainter& p, QRectF r) {  // stop
             const double s = r.height() * 0.46;
             p.drawRect(QRectF(r.center().x() - s / 2, r.center().y() - s / 2, s, s));
         }},
        {IDB_PREVIOUS, IDB_PREVIOUS_FOCUS, IDB_PREVIOUS_DOWN, 24, 17, [](QPainter& p, QRectF r) {  // skip back
             Triangle(p, r.translated(1.5, 0), false);
             p.drawRect(QRectF(r.center().x() - 5.5, r.center().y() - 4, 1.8, 8));
         }},
        {IDB_NEXT, IDB_NEXT_FOCUS, IDB_NEXT_DOWN, 24, 17, [](QPainter& p, QRectF r) {  // skip forward
             Triangle(p, r.translated(-1.5, 0), true);
             p.drawRect(QRectF(r.center().x() + 3.7, r.center().y() - 4, 1.8, 8));
         }},
        {IDB_PAUSE, IDB_PAUSE_FOCUS, IDB_PAUSE_DOWN, 32, 17, [](QPainter& p, QRectF r) { Bars(p, r, 8, 3); }},  // pause, small
    };
    for (const Keyed& k : keys) {
        Save(Key(k.w, k.h, State::Plain, k.glyph), folder, "bitmap", k.plain);
        Save(Key(k.w, k.h, State::Ringed, k.glyph), folder, "bitmap", k.ringed);
        Save(Key(k.w, k.h, State::Dark, k.glyph), folder, "bitmap", k.dark);
    }
    const auto recordDot = [](QPainter& p, QRectF r) {
        p.setBrush(kGlyph);
        p.drawEllipse(r.center(), 6, 6);
    };
    const auto pauseBars = [](QPainter& p, QRectF r) {
        p.setBrush(kGlyph);
        Bars(p, r, 14, 4);
    };
    Save(RoundKey(State::Plain, kRecord, recordDot), folder, "bitmap", IDB_RECORD);
    Save(RoundKey(State::Ringed, kRecord, recordDot), folder, "bitmap", IDB_RECORD_FOCUS);
    Save(RoundKey(State::Dark, kRecord, recordDot), folder, "bitmap", IDB_RECORD_DOWN);
    Save(RoundKey(State::Plain, kRecord, pauseBars), folder, "bitmap", IDB_RECORD_PAUSE);
    Save(RoundKey(State::Ringed, kRecord, pauseBars), folder, "bitmap", IDB_RECORD_PAUSE_FOCUS);
    Save(RoundKey(State::Dark, kRecord, pauseBars), folder, "bitmap", IDB_RECORD_PAUSE_DOWN);
    Save(Folder(false), folder, "bitmap", IDB_FOLDER);
    Save(Folder(true), folder, "bitmap", IDB_FOLDER_FOCUS);
    Save(Tiny(false), folder, "bitmap", IDB_STEP_BACK);
    Save(Tiny(true), folder, "bitmap", IDB_STEP_FORWARD);
    Save(Track(State::Plain), folder, "bitmap", IDB_CHANNEL);
    Save(Track(State::Ringed), folder, "bitmap", IDB_CHANNEL_FOCUS);
    Save(Thumb(State::Plain), folder, "bitmap", IDB_THUMB);
    Save(Thumb(State::Ringed), folder, "bitmap", IDB_THUMB_FOCUS);
    Save(Logo(), folder, "bitmap", IDB_LOGO);
    Save(Address(), folder, "bitmap", IDB_HOME_PAGE);
    Save(ListImage(false), folder, "bitmap", IDB_LIST_RECORDING);
    Save(ListImage(true), folder, "bitmap", IDB_LIST_ALARM);
    Save(StorageIcon(), folder, "icon", IDI_STORAGE);
    Save(CardIcon(), folder, "icon", IDI_STORAGE_CARD);
    Save(Folder(false, 16), folder, "icon", IDI_FOLDER);
    Save(AlarmIcon(), folder, "icon", notifier::IDI_NOTIFIER);
}

}  // namespace
