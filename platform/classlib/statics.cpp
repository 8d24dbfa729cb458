// Static controls: texts the window paints, and pictures of a bitmap.
#include <QAccessible>
#include <QLabel>
#include <QPainter>
#include <QWidget>

#include <cwchar>

#include "platform/classlib/internal.h"

namespace platform::classlib {

namespace {

// A static text: it paints through its window, background first
// (WM_ERASEBKGND) then text (WM_PAINT), so an object may draw it. It is a
// label to screen readers, reading its window's text, and the label of the
// box after it (NameControlsByTheirLabels).
class StaticText : public QLabel {
public:
    StaticText(HWND hwnd, const QString& text, QWidget* parent) : QLabel(text, parent), m_hwnd(hwnd) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        PaintThroughWindow(m_hwnd, painter, true);
    }

private:
    HWND m_hwnd;
};

// A picture control: its bitmap at its natural size, never stretched; the
// control takes the bitmap's size, whatever the template gave it.
class Picture : public QWidget {
public:
    Picture(UINT bitmap, QWidget* parent) : QWidget(parent)
    {
        SetAccessibleRoleOf(this, QAccessible::NoRole);  // the skin, nothing to read
        if (GdiBitmap* loaded = BitmapOf(LoadBitmapW(nullptr, bitmap))) {
            m_image = loaded->image;
            delete loaded;
            setFixedSize(m_image.size());
        }
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.drawImage(0, 0, m_image);
    }

private:
    QImage m_image;
};

}  // namespace

QWidget* MakeStatic(HWND hwnd, const DialogItem& item, QWidget* parent)
{
    if ((item.style & SS_TYPEMASK) == SS_BITMAP) {
    // The text names the bitmap: "#141".
    const UINT bitmap = item.text.size() > 1 && item.text[0] == L'#' ? static_cast<UINT>(std::wcstoul(item.text.c_str() + 1, nullptr, 10)) : 0;
    return new Picture(bitmap, parent);
    }
    return new StaticText(hwnd, QString::fromStdWString(item.text), parent);
}

// STATIC: text drawn in its style's alignment; a picture draws itself.
LRESULT StaticProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* text = dynamic_cast<StaticText*>(WidgetOf(hwnd));
    DeviceContext* context = text ? PaintingContextOf(hwnd) : nullptr;
    if (message == WM_ERASEBKGND && context && context->painter) {
        context->painter->fillRect(text->rect(), text->palette().window());
        return TRUE;
    }
    if (message == WM_PAINT && context && context->painter) {
        const DWORD type = StyleOf(hwnd) & SS_TYPEMASK;
        const UINT format = type == SS_CENTER ? DT_CENTER | DT_WORDBREAK
                            : type == SS_RIGHT ? DT_RIGHT | DT_WORDBREAK
                            : type == SS_LEFTNOWORDWRAP ? DT_LEFT
                                                        : DT_LEFT | DT_WORDBREAK;
        context->font = FontOf(FontOfWindow(hwnd));
        context->backgroundMode = TRANSPARENT;
        wchar_t buffer[1024];
        const int n = GetWindowTextW(hwnd, buffer, 1024);
        RECT rect{0, 0, text->width(), text->height()};
        CDC::FromHandle(static_cast<HDC>(context))->DrawText(std::wstring(buffer, static_cast<std::size_t>(n)), &rect, format);
        return 0;
    }
    return CommonControlProc(hwnd, message, wParam, lParam);
}

}  // namespace platform::classlib
