// The desktop's scale, asked of the display server itself before Qt
// starts, so that Qt can be told once, at its start, to scale nothing.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/classlib/internal.h"

// Last: Xlib's macros (None, Bool, MapNotify) would break the headers above.
#include <X11/Xlib.h>
#include <wayland-client.h>

namespace platform::classlib {

namespace {

// A factor Qt would take from an environment variable: a positive number.
double Factor(const std::string& text)
{
    char* end = nullptr;
    const double factor = std::strtod(text.c_str(), &end);
    return end != text.c_str() && factor > 0 && factor <= 16 ? factor : 1;
}

// The factors Qt itself is told by the environment: QT_SCALE_FACTOR times
// the first of QT_SCREEN_SCALE_FACTORS (a list of "factor" or
// "name=factor" separated by ';').
double EnvironmentFactor()
{
    double factor = 1;
    if (const char* global = std::getenv("QT_SCALE_FACTOR"); global && *global)
        factor *= Factor(global);
    if (const char* screens = std::getenv("QT_SCREEN_SCALE_FACTORS"); screens && *screens) {
        std::string first(screens);
        first = first.substr(0, first.find(';'));
        if (const std::size_t equals = first.find('='); equals != std::string::npos)
            first.erase(0, equals + 1);
        factor *= Factor(first);
    }
    return factor;
}

// Which of its platforms Qt starts on: the first it is told (or, without
// being told, the session's), where its server answers.
bool QtStartsOnWayland()
{
    std::string platforms;
    if (const char* told = std::getenv("QT_QPA_PLATFORM"); told && *told) {
        platforms = told;
    } else if (const char* session = std::getenv("XDG_SESSION_TYPE"); session && std::strcmp(session, "wayland") == 0) {
        // Qt leaves GNOME's Wayland sessions to Xwayland unless told.
        std::string desktop;
        for (const char* name : {"XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP"})
            if (const char* value = std::getenv(name))
                desktop += value;
        for (char& c : desktop)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        platforms = desktop.find("gnome") == std::string::npos ? "wayland;xcb" : "xcb";
    }
    if (!platforms.starts_with("wayland"))
        return false;
    const char* compositor = std::getenv("WAYLAND_DISPLAY");
    return compositor && *compositor;
}

// The X server's Xft.dpi over 96: the scale Qt's xcb platform gives every
// screen.
double XftScale()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return 1;
    double scale = 1;
    if (const char* resources = XResourceManagerString(display)) {
        std::istringstream lines(resources);
        std::string line;
        constexpr std::string_view kDpi = "Xft.dpi:";
        while (std::getline(lines, line)) {
            if (!line.starts_with(kDpi))
                continue;
            const double dpi = std::strtod(line.c_str() + kDpi.size(), nullptr);
            if (dpi >= 24 && dpi <= 960)
                scale = dpi / 96;
        }
    }
    XCloseDisplay(display);
    return scale;
}

// The compositor's outputs, each with the scale it asks its clients to
// draw at, in the order the compositor announces them (Qt's screens' order).
struct Outputs {
    struct Output {
        wl_output* output = nullptr;
        std::int32_t scale = 1;
    };
    std::deque<Output> list;  // its elements stay where they are as it grows
};

void OutputGeometry(void*, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                    const char*, const char*, std::int32_t)
{
}
void OutputMode(void*, wl_output*, std::uint32_t, std::int32_t, std::int32_t, std::int32_t) {}
void OutputDone(void*, wl_output*) {}
void OutputScale(void* data, wl_output*, std::int32_t factor)
{
    if (factor >= 1)
        static_cast<Outputs::Output*>(data)->scale = factor;
}
void OutputName(void*, wl_output*, const char*) {}
void OutputDescription(void*, wl_output*, const char*) {}
const wl_output_listener kOutputListener = {OutputGeometry, OutputMode,        OutputDone,
                                            OutputScale,    OutputName,        OutputDescription};

void Announced(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version)
{
    // The scale event came with the output's second version.
    if (std::strcmp(interface, wl_output_interface.name) != 0 || version < 2)
        return;
    Outputs::Output& output = static_cast<Outputs*>(data)->list.emplace_back();
    output.output = static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 2));
    wl_output_add_listener(output.output, &kOutputListener, &output);
}
void Withdrawn(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener kRegistryListener = {Announced, Withdrawn};

std::vector<double> OutputScales()
{
    wl_display* display = wl_display_connect(nullptr);
    if (!display)
        return {};
    Outputs outputs;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistryListener, &outputs);
    // The first round trip announces the outputs, the second their scales.
    std::vector<double> scales;
    if (wl_display_roundtrip(display) >= 0 && wl_display_roundtrip(display) >= 0)
        for (const Outputs::Output& output : outputs.list)
            scales.push_back(output.scale);
    for (const Outputs::Output& output : outputs.list)
        wl_output_destroy(output.output);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return scales;
}

}  // namespace

DesktopScales AskDesktopScales()
{
    DesktopScales scales;
    const double told = EnvironmentFactor();
    if (QtStartsOnWayland()) {
        // A Wayland output's scale is applied by Qt's platform whatever Qt is
        // told; only a factor per screen undoes it.
        scales.undoingFactors = OutputScales();
        scales.primary = told * (scales.undoingFactors.empty() ? 1 : scales.undoingFactors.front());
        for (double& factor : scales.undoingFactors)
            factor = 1 / factor;
    } else {
        const char* enabled = std::getenv("QT_ENABLE_HIGHDPI_SCALING");
        const bool xftApplies = !enabled || !*enabled || std::atoi(enabled) > 0;
        scales.primary = told * (xftApplies ? XftScale() : 1);
    }
    return scales;
}

}  // namespace platform::classlib
