/*
 * Bridges Qt and the Win32-style interface of the list and tree views: key events become
 * virtual-key codes, an image list becomes icons, and a text goes into a caller's buffer. The
 * functions keep no state and do not depend on one another.
 */
#include "platform/classlib/itemview.h"

#include <algorithm>

namespace platform::classlib {

WORD VirtualKeyOf(const QKeyEvent* event)
{
    const int key = event->key();
    switch (key) {
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Tab: return 0x09;
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Space: return 0x20;
    case Qt::Key_PageUp: return 0x21;
    case Qt::Key_PageDown: return 0x22;
    case Qt::Key_End: return 0x23;
    case Qt::Key_Home: return 0x24;
    case Qt::Key_Left: return 0x25;
    case Qt::Key_Up: return 0x26;
    case Qt::Key_Right: return 0x27;
    case Qt::Key_Down: return 0x28;
    case Qt::Key_Delete: return VK_DELETE;
    default: break;
    }
    // Qt's codes for digits and capital letters equal the virtual-key codes (A is 0x41 in both),
    // so they pass unchanged.
    if ((key >= Qt::Key_0 && key <= Qt::Key_9) || (key >= Qt::Key_A && key <= Qt::Key_Z))
        return static_cast<WORD>(key);
    return 0;
}

std::vector<QIcon> IconsOf(const CImageList* list)
{
    std::vector<QIcon> icons;
    if (const CImageList::Impl* impl = list ? list->GetImpl() : nullptr)
        for (const QImage& image : impl->images)
            icons.emplace_back(QPixmap::fromImage(image));
    return icons;
}

// Copies a text into a caller's buffer of capacity characters, cut to fit
// with its terminating zero; the characters copied.
int CopyText(const QString& text, LPWSTR buffer, int capacity)
{
    if (!buffer || capacity <= 0)
        return 0;
    const std::wstring wide = text.toStdWString();
    // One place is kept for the zero: "Monday" with capacity 5 gives n = 4, so "Mond" and a zero
    // at index 4.
    const std::size_t n = std::min<std::size_t>(wide.size(), static_cast<std::size_t>(capacity - 1));
    std::copy_n(wide.c_str(), n, buffer);
    buffer[n] = L'\0';
    return static_cast<int>(n);
}

}  // namespace platform::classlib
