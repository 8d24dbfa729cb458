#include "platform/deviceshell/hostbutton.h"
#include "platform/deviceshell/sidekey.h"

#include <QSocketNotifier>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <utility>

namespace platform {

struct HostButton::Grab {
    Display* display = nullptr;
    std::unique_ptr<QSocketNotifier> events;
    std::function<void()> pressed;
    bool down = false;

    ~Grab()
    {
        // The notifier goes first because it watches the socket that closing the display closes.
        events.reset();
        if (display)
            XCloseDisplay(display);
    }

    void Serve()
    {
        // Drains the whole queue: events Xlib has already read no longer make the socket readable,
        // so they would wait for the next one.
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == KeyPress && !down) {
                down = true;
                pressed();
            } else if (event.type == KeyRelease) {
                down = false;
            }
        }
    }
};

namespace {

bool g_refused = false;

int NoteRefusal(Display*, XErrorEvent* error)
{
    // Four grabs can bring several errors; one BadAccess is enough to count as refused.
    g_refused = g_refused || error->error_code == BadAccess;
    return 0;
}

}  // namespace

HostButton::HostButton() = default;
HostButton::~HostButton() = default;

std::string HostButton::Take(const std::string& key, std::function<void()> pressed)
{
    m_grab.reset();
    std::string error;
    const std::optional<SideKey> side = ParseSideKey(key, &error);
    if (!side)
        return error;
    unsigned modifiers = 0;
    for (const auto& [bit, mask] : {std::pair{SideKey::kControl, ControlMask}, std::pair{SideKey::kAlt, Mod1Mask},
                                    std::pair{SideKey::kShift, ShiftMask}, std::pair{SideKey::kSuper, Mod4Mask}})
        if (side->modifiers & bit)
            modifiers |= mask;
    auto grab = std::make_unique<Grab>();
    grab->display = XOpenDisplay(nullptr);
    if (!grab->display)
        return "no X display: the side button is deviceshell press-button only";
    const KeySym symbol = XStringToKeysym(side->name.c_str());
    const KeyCode code = symbol == NoSymbol ? 0 : XKeysymToKeycode(grab->display, symbol);
    if (code == 0)
        return "the side button's key \"" + key + "\" is no key of this keyboard";
    // Held whatever Caps Lock and Num Lock say.
    g_refused = false;
    const XErrorHandler previous = XSetErrorHandler(&NoteRefusal);
    const Window root = DefaultRootWindow(grab->display);
    for (const unsigned locks : {0u, unsigned(LockMask), unsigned(Mod2Mask), unsigned(LockMask | Mod2Mask)})
        XGrabKey(grab->display, code, modifiers | locks, root, False, GrabModeAsync, GrabModeAsync);
    XSync(grab->display, False);
    XSetErrorHandler(previous);
    if (g_refused)
        return "the side button's key \"" + key + "\" belongs to another program; bind deviceshell press-button instead";
    Bool detectable = False;
    XkbSetDetectableAutoRepeat(grab->display, True, &detectable);
    grab->pressed = std::move(pressed);
    grab->events = std::make_unique<QSocketNotifier>(ConnectionNumber(grab->display), QSocketNotifier::Read);
    Grab* serving = grab.get();
    QObject::connect(grab->events.get(), &QSocketNotifier::activated, [serving] { serving->Serve(); });
    m_grab = std::move(grab);
    return "the side button is the key " + key;
}

}  // namespace platform
