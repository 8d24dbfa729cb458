// The device screen's size and resolution, and the QApplication, made so
// that Qt scales nothing: the device screen is drawn one of its pixels to
// one of the display's, never enlarged, and the desktop's scale chooses the
// screen's size and resolution instead.
//
// Qt takes its scale from the environment (QT_SCALE_FACTOR,
// QT_SCREEN_SCALE_FACTORS), from the X server's Xft.dpi, or from a Wayland
// output's own scale, and reads the environment only when the application
// is made. So the desktop's scale is asked of the display server first, and
// the application is made once, told to scale nothing: Xft.dpi is not
// applied, and a scale the platform applies itself (a Wayland output's) is
// undone screen by screen. The programs this one starts get the
// environment as the desktop gave it.
//
// The screen keeps the size and resolution it opened with for the life of
// the program: moved to a screen of another scale, it keeps its pixels.
#include <QApplication>
#include <QFont>
#include <QScreen>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/environment.h"
#include "platform/classlib/internal.h"

namespace platform::classlib {

namespace {

double g_desktopScale = 1;  // until the application is made
// Qt leaves glyphs unhinted once any screen factor was named, even one that
// undoes a scale; the device's fonts then ask for the light hinting an
// unscaled desktop gives them.
QFont::HintingPreference g_hinting = QFont::PreferDefaultHinting;

bool EveryScreenUnscaled()
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    return std::all_of(screens.begin(), screens.end(),
                       [](const QScreen* screen) { return qFuzzyCompare(screen->devicePixelRatio(), 1.0); });
}

// Where no desktop session can be reached, Qt's platform fails to start
// and Qt ends the program with advice to reinstall it. The program says
// instead, in one line, what it found and how to run it, and ends with 1.
// What Qt says before that (which display did not answer) is kept back.
std::vector<std::string> g_heldBack;

std::string EnvText(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value ? std::string(name) + "=" + value : std::string();
}

void NoDesktopSession(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtFatalMsg) {
        g_heldBack.push_back(qFormatLogMessage(type, context, message).toStdString());
        return;
    }
    const std::string platform = EnvText("QT_QPA_PLATFORM"), display = EnvText("DISPLAY"),
                      wayland = EnvText("WAYLAND_DISPLAY");
    std::string found;
    if (!platform.empty())
        found = "Qt's platform " + platform.substr(16) + " cannot start there";
    else if (display.empty() && wayland.empty())
        found = "neither DISPLAY nor WAYLAND_DISPLAY is set";
    else
        found = "nothing answers at " + (display.empty() ? wayland : display);
    const std::string program = program_invocation_short_name;
    std::fprintf(stderr,
                 "%s: no desktop session can be reached (%s); start it in a desktop session, or on a virtual "
                 "screen: xvfb-run %s\n",
                 program.c_str(), found.c_str(), program.c_str());
    std::fflush(stderr);
    std::_Exit(1);
}

// PARLEX_SCREEN where it is set; otherwise the desktop's scale chooses:
// from 1.5 up the larger display, whose art is drawn for 192 dpi.
Screen ChosenScreen()
{
    const char* setting = std::getenv("PARLEX_SCREEN");
    int w = 0, h = 0, dpi = 0;
    if (setting && std::sscanf(setting, "%dx%d@%d", &w, &h, &dpi) == 3 && w >= 100 && h >= 100 && w <= 8192 &&
        h <= 8192 && dpi >= 48 && dpi <= 960) {
        return {w, h, dpi};
    }
    if (g_desktopScale >= 1.5)
        return {480, 640, 192};
    return {};
}

}  // namespace

QFont::HintingPreference DeviceHinting() { return g_hinting; }

namespace {

// Whether something accepts a connection on the local socket: a name that
// starts with '@' is in the abstract namespace.
bool Answers(const std::string& name)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (name.empty() || name.size() >= sizeof address.sun_path)
        return false;
    std::copy(name.begin(), name.end(), address.sun_path);
    socklen_t length = sizeof address;
    if (name[0] == '@') {
        address.sun_path[0] = '\0';
        length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size());
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool answered = connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
    close(fd);
    return answered;
}

bool XServerAnswers(const std::string& display)
{
    const std::size_t colon = display.rfind(':');
    if (colon == std::string::npos)
        return false;
    const std::string host = display.substr(0, colon);
    if (!host.empty() && host != "unix")
        return true;  // over the network (an ssh -X session): Qt finds out
    const std::string number = display.substr(colon + 1, display.find('.', colon) - colon - 1);
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const std::string socket = "/tmp/.X11-unix/X" + number;
    return Answers("@" + socket) || Answers(socket);
}

bool CompositorAnswers(const std::string& display)
{
    if (display.starts_with('/'))
        return Answers(display);
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return runtime && *runtime && Answers(std::string(runtime) + "/" + display);
}

}  // namespace

bool DesktopSessionReachable()
{
    const std::string platform = EnvText("QT_QPA_PLATFORM");
    const bool anyPlatform = platform.empty();
    const bool x = anyPlatform || platform.find("xcb") != std::string::npos;
    const bool wayland = anyPlatform || platform.find("wayland") != std::string::npos;
    if (!x && !wayland)
        return true;  // offscreen, vnc and the like need no display server
    const char* display = std::getenv("DISPLAY");
    const char* compositor = std::getenv("WAYLAND_DISPLAY");
    return (x && display && *display && XServerAnswers(display)) ||
           (wayland && compositor && *compositor && CompositorAnswers(compositor));
}

void MakeApplicationWithoutDisplay(int& argc, char** argv)
{
    // Qt's own option, ahead of the program's arguments; the array lives as
    // long as the application does.
    static std::vector<char*> arguments;
    static char option[] = "-platform", offscreen[] = "offscreen";
    arguments.assign(argv, argv + argc);
    arguments.insert(arguments.begin() + (argc > 0 ? 1 : 0), {option, offscreen});
    arguments.push_back(nullptr);
    static int count = 0;
    count = static_cast<int>(arguments.size()) - 1;
    new QApplication(count, arguments.data());
}

const Screen& TheScreen()
{
    static const Screen screen = ChosenScreen();
    return screen;
}

void MakeUnscaledApplication(int& argc, char** argv)
{
    // Before the application: no thread reads the environment yet.
    const DesktopScales scales = AskDesktopScales();
    g_desktopScale = scales.primary;  // TheScreen() is chosen by it from here
    SetForThisProgramOnly("QT_ENABLE_HIGHDPI_SCALING", "0");
    SetForThisProgramOnly("QT_SCALE_FACTOR", nullptr);
    QStringList factors;
    for (const double factor : scales.undoingFactors)
        factors << QString::number(factor, 'g', 17);
    const bool undoes = std::any_of(scales.undoingFactors.begin(), scales.undoingFactors.end(),
                                    [](double factor) { return !qFuzzyCompare(factor, 1.0); });
    SetForThisProgramOnly("QT_SCREEN_SCALE_FACTORS", undoes ? factors.join(QLatin1Char(';')).toUtf8().constData()
                                                             : nullptr);
    // Once named, screen factors hold on in Qt, and with them unhinted glyphs.
    if (undoes)
        g_hinting = QFont::PreferVerticalHinting;

    // Qt's styles measure their margins, frames and marks by the device
    // screen's resolution, whatever resolution the desktop gives its fonts:
    // at 192 dpi they are the 96-dpi ones at twice their size.
    // A screen whose scale is undone has its resolution scaled by Qt too.
    const double undone = undoes ? scales.undoingFactors.front() : 1;
    SetForThisProgramOnly("QT_FONT_DPI", std::to_string(std::lround(TheScreen().dpi * undone)).c_str());
    const QtMessageHandler previous = qInstallMessageHandler(&NoDesktopSession);
    new QApplication(argc, argv);  // lives as long as the process
    qInstallMessageHandler(previous);
    for (const std::string& line : std::exchange(g_heldBack, {}))
        std::fprintf(stderr, "%s\n", line.c_str());
    if (!EveryScreenUnscaled())
        std::fprintf(stderr, "%s: the desktop scales this program's windows; their pictures may look blurred\n",
                     program_invocation_short_name);
}

}  // namespace platform::classlib
