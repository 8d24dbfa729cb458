// Bitmaps and device contexts on QImage and QPainter.

#include <QCoreApplication>
#include <QImage>
#include <QPainter>

#include <cstdlib>
#include <memory>
#include <unistd.h>

#include "platform/classlib/internal.h"

namespace platform::classlib {

namespace {

std::string ResourceFolder()
{
    if (const char* folder = std::getenv("PARLEX_RESOURCES"); folder && *folder)
        return folder;
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    const std::string path(self, n > 0 ? static_cast<std::size_t>(n) : 0);
    return path.substr(0, path.rfind('/')) + "/resources";
}

}  // namespace

GdiBitmap* BitmapOf(HGDIOBJ handle) { return static_cast<GdiBitmap*>(handle); }

DeviceContext* ContextOf(HDC hdc) { return static_cast<DeviceContext*>(hdc); }

}  // namespace platform::classlib

using namespace platform::classlib;

HBITMAP LoadBitmapW(HINSTANCE /*hInstance*/, UINT id)
{
    QImage image(QString::fromStdString(ResourceFolder() + "/bitmap-" + std::to_string(id) + ".png"));
    if (image.isNull())
        return nullptr;
    return new GdiBitmap{image.convertToFormat(QImage::Format_RGB32)};
}

BOOL DeleteObject(HGDIOBJ hObject)
{
    delete BitmapOf(hObject);
    return hObject ? TRUE : FALSE;
}

CGdiObject::~CGdiObject() { DeleteObject(); }

BOOL CGdiObject::DeleteObject()
{
    if (!m_hObject)
        return FALSE;
    ::DeleteObject(m_hObject);
    m_hObject = nullptr;
    return TRUE;
}

BOOL CBitmap::LoadBitmap(UINT nIDResource)
{
    if (m_hObject)
        return FALSE;
    m_hObject = LoadBitmapW(nullptr, nIDResource);
    return m_hObject ? TRUE : FALSE;
}

BOOL CBitmap::CreateCompatibleBitmap(CDC* /*pDC*/, int nWidth, int nHeight)
{
    if (m_hObject || nWidth <= 0 || nHeight <= 0)
        return FALSE;
    QImage image(nWidth, nHeight, QImage::Format_RGB32);
    image.fill(Qt::black);
    m_hObject = new GdiBitmap{image};
    return TRUE;
}

int CBitmap::GetObject(int nCount, LPVOID lpObject) const
{
    if (!m_hObject || !lpObject || nCount < static_cast<int>(sizeof(BITMAP)))
        return 0;
    const QImage& image = BitmapOf(m_hObject)->image;
    *static_cast<BITMAP*>(lpObject) = BITMAP{0, image.width(), image.height(), static_cast<LONG>(image.bytesPerLine()),
                                             1, 32, nullptr};
    return sizeof(BITMAP);
}

BOOL CBitmap::GetBitmap(BITMAP* pBitMap) const { return GetObject(sizeof(BITMAP), pBitMap) != 0; }

CDC::~CDC()
{
    if (m_owned)
        DeleteDC();
}

CDC* CDC::FromHandle(HDC hdc)
{
    DeviceContext* context = ContextOf(hdc);
    if (!context)
        return nullptr;
    if (!context->wrapper) {
        context->wrapper = std::make_unique<CDC>();
        context->wrapper->m_hDC = hdc;
    }
    return context->wrapper.get();
}

BOOL CDC::CreateCompatibleDC(CDC* /*pDC*/)
{
    if (m_hDC)
        return FALSE;
    m_hDC = new DeviceContext;
    m_owned = true;
    return TRUE;
}

BOOL CDC::DeleteDC()
{
    if (!m_hDC || !m_owned)
        return FALSE;
    delete ContextOf(m_hDC);
    m_hDC = nullptr;
    m_owned = false;
    m_selected = nullptr;
    return TRUE;
}

CBitmap* CDC::SelectObject(CBitmap* pBitmap)
{
    DeviceContext* context = ContextOf(m_hDC);
    if (!context || context->painter || !pBitmap || !pBitmap->m_hObject)
        return nullptr;  // only memory contexts take bitmaps
    CBitmap* previous = m_selected;
    context->selected = BitmapOf(pBitmap->m_hObject);
    m_selected = pBitmap;
    // The first selection replaces the context's built-in bitmap, which has
    // no object: a pointer that is not null stands for it.
    static CBitmap builtIn;
    return previous ? previous : &builtIn;
}

BOOL CDC::BitBlt(int x, int y, int nWidth, int nHeight, CDC* pSrcDC, int xSrc, int ySrc, DWORD /*dwRop*/)
{
    DeviceContext* target = ContextOf(m_hDC);
    DeviceContext* source = pSrcDC ? ContextOf(pSrcDC->m_hDC) : nullptr;
    if (!target || !source || !source->selected)
        return FALSE;
    const QImage& image = source->selected->image;
    const QRect from = QRect(xSrc, ySrc, nWidth, nHeight).intersected(image.rect());
    if (from.isEmpty())
        return TRUE;
    const QPoint to(x + (from.x() - xSrc), y + (from.y() - ySrc));
    if (target->painter) {
        target->painter->drawImage(to, image, from);
    } else if (target->selected) {
        QPainter painter(&target->selected->image);
        painter.drawImage(to, image, from);
    } else {
        return FALSE;
    }
    return TRUE;
}

COLORREF CDC::GetPixel(int x, int y) const
{
    DeviceContext* context = ContextOf(m_hDC);
    if (!context || !context->selected || !context->selected->image.valid(x, y))
        return 0xFFFFFFFF;
    const QRgb pixel = context->selected->image.pixel(x, y);
    return RGB(static_cast<BYTE>(qRed(pixel)), static_cast<BYTE>(qGreen(pixel)), static_cast<BYTE>(qBlue(pixel)));
}
