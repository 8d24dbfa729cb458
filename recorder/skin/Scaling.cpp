/*
 * Converts 96-dpi skin positions to the display's pixels and turns taps in the top left corner
 * into the Windows key. The resolutions are read on first use and kept, while the corner logic
 * keeps one flag per screen between taps.
 */
#include "recorder/skin/Scaling.h"

#include <cstdlib>

#include "platform/classlib/classlib.h"

namespace {

struct CachedCaps {
    bool read = false;
    LONG value = 0;
};

LONG Cached(CachedCaps& cache, int index)
{
    if (!cache.read) {
        cache.value = ScreenDeviceCaps(index);
        // A resolution that cannot be read would scale every place to 0.
        if (cache.value <= 0)
            cache.value = 96;
        // The fallback is kept as well, so a failed read is not tried again.
        cache.read = true;
    }
    return cache.value;
}

bool g_cornerFlags[static_cast<int>(ScreenKind::Count)] = {};

}  // namespace

LONG ScreenDeviceCaps(int index)
{
    HDC dc = GetDC(nullptr);
    if (!dc)
        return -1;
    const LONG value = GetDeviceCaps(dc, index);
    ReleaseDC(nullptr, dc);
    return value;
}

LONG LogPixelsX()
{
    static CachedCaps cache;
    return Cached(cache, LOGPIXELSX);
}

LONG LogPixelsY()
{
    static CachedCaps cache;
    return Cached(cache, LOGPIXELSY);
}

LONG ScaleForDpi(LONG v, LONG dpi, LONG base)
{
    const auto magnitude = static_cast<std::int32_t>(static_cast<std::uint32_t>(std::labs(v)) * static_cast<std::uint32_t>(dpi));
    // Adding half the base rounds to the nearest: 1 at 144 dpi gives (144 + 48) / 96 = 2. Working
    // on the magnitude makes -1 give -2.
    const LONG q = (magnitude + (base >> 1)) / base;
    return v < 0 ? -q : q;
}

bool HandleStartMenuCorner(ScreenKind screen, int x, int y)
{
    bool& flag = g_cornerFlags[static_cast<int>(screen)];
    if (x <= 28 && y <= 28) {
        if (!flag) {
            keybd_event(VK_LWIN, 0, 0, 0);
            // Without the release the system would take the key as still held down.
            keybd_event(VK_LWIN, 0, KEYEVENTF_KEYUP, 0);
            flag = true;
            return true;
        }
        flag = false;
        return false;
    }
    flag = false;
    return false;
}

bool HandleStartMenuCornerTap(ScreenKind screen, LPARAM lParam)
{
    const auto bits = static_cast<std::uintptr_t>(lParam);
    // Going through short keeps the sign, so a word of 0xFFFF becomes -1 and not 65535.
    return HandleStartMenuCorner(screen, static_cast<short>(bits & 0xFFFF), static_cast<short>((bits >> 16) & 0xFFFF));
}
