// Bitmaps and device contexts on QImage and QPainter.

#include <QCoreApplication>
#include <QImage>
#include <QPainter>

#include <cstdlib>
#include <map>
#include <memory>
#include <unistd.h>

#include "platform/base/installation.h"
#include "platform/base/text.h"
#include "platform/classlib/internal.h"

namespace platform::classlib {

namespace {

// Keeps bitmaps and fonts as heap objects behind untyped handles, and paints on them or on a
// window with Qt. Loading and creating functions return a handle, which BitmapOf and FontOf turn
// back into its object, and the CGdiObject classes own one handle and delete it when destroyed. A
// CDC reaches its DeviceContext through m_hDC; the context holds the colours, the font and the
// target, which is a window's painter or a selected bitmap. A memory context needs
// CreateCompatibleDC and then SelectObject with a bitmap before drawing has anywhere to go.
// Bitmaps and fonts are held there by plain pointer, so they must outlive their use in the
// context.
const std::string& ResourceFolder() { return platform::RunningInstallation().resources; }

}  // namespace

// Handles are made from a GdiObject pointer and must be cast back to exactly that type before the
// dynamic cast picks out the kind. A null handle or one of another kind gives null; a deleted
// handle is not detected.
GdiBitmap* BitmapOf(HGDIOBJ handle) { return dynamic_cast<GdiBitmap*>(static_cast<GdiObject*>(handle)); }

GdiFont* FontOf(HGDIOBJ handle) { return dynamic_cast<GdiFont*>(static_cast<GdiObject*>(handle)); }

namespace {

// Builds the font drawn with from the LOGFONTW kept beside it. Width, escapement, orientation and
// character set are not used.
QFont QtFont(const LOGFONTW& lf)
{
    const std::wstring face(lf.lfFaceName);
    // The two dialog face names, in any letter case, and an empty name stand for the dialog font's
    // own family, so they don't depend on a font of that name being installed.
    QFont font(face.empty() || platform::EqualsNoCase(face, L"MS Shell Dlg") || platform::EqualsNoCase(face, L"MS Shell Dlg 2")
                   ? DialogFont().family()
                   : QString::fromStdWString(face));
    // Either sign of the height gives the same pixel size, so -11 and 11 both give 11; zero takes
    // the dialog font's size.
    font.setPixelSize(lf.lfHeight ? std::abs(static_cast<int>(lf.lfHeight)) : DialogFont().pixelSize());
    // Weights have two outcomes here: FW_NORMAL (400) stays regular, while 600 and up, FW_BOLD
    // (700) among them, is bold.
    font.setBold(lf.lfWeight >= 600);
    font.setItalic(lf.lfItalic != 0);
    font.setUnderline(lf.lfUnderline != 0);
    font.setStrikeOut(lf.lfStrikeOut != 0);
    font.setHintingPreference(DeviceHinting());
    if (lf.lfQuality == ANTIALIASED_QUALITY)
        font.setStyleStrategy(QFont::PreferAntialias);
    else if (lf.lfQuality == 3)
        font.setStyleStrategy(QFont::NoAntialias);
    return font;
}

// Runs painting work on a context: its painter, or one on its bitmap.
template <typename Work>
bool WithPainter(DeviceContext* context, Work work)
{
    // False means the work was not run, so work may use the context without testing it for null.
    if (!context)
        return false;
    // A window's painter is already active on its surface, so it is used as it is and comes before
    // a selected bitmap.
    if (context->painter) {
        work(*context->painter);
        return true;
    }
    if (!context->selected)
        return false;
    // This painter ends when the function returns, which frees the image for the next one: an
    // image takes one active painter at a time.
    QPainter painter(&context->selected->image);
    work(painter);
    return true;
}

// A COLORREF has red in its lowest byte. RGB(255, 128, 0) is 0x0080FF, which splits into 255, 128
// and 0 again.
QColor ColorOf(COLORREF c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

}  // namespace

HFONT DialogTemplateFont()
{
    static GdiFont* font = [] {
        auto* f = new GdiFont;
        // Clearing the structure also supplies the zero that ends the face name, since the copy
        // below writes its 12 characters without one.
        f->logFont = LOGFONTW{};
        f->logFont.lfHeight = -DialogFont().pixelSize();
        f->logFont.lfWeight = FW_NORMAL;
        const std::wstring face = L"MS Shell Dlg";
        std::copy(face.begin(), face.end(), f->logFont.lfFaceName);
        f->font = QtFont(f->logFont);
        return f;
    }();
    return static_cast<GdiObject*>(font);
}

DeviceContext* ContextOf(HDC hdc) { return static_cast<DeviceContext*>(hdc); }

}  // namespace platform::classlib

using namespace platform::classlib;

namespace {

// A resource's picture for the device screen: the one drawn at twice the
// pixels (name@2x) on a screen of 192 dpi or more, where there is one.
QImage ResourcePicture(const char* kind, UINT id)
{
    // Kind "bitmap" with id 128 gives the stem bitmap-128 in the resource folder; the ending is
    // added below.
    const std::string stem = ResourceFolder() + "/" + kind + "-" + std::to_string(id);
    if (TheScreen().dpi >= 192) {
        QImage doubled(QString::fromStdString(stem + "@2x.png"));
        if (!doubled.isNull()) {
            // Qt reads a ratio of 2 from the name; the device screen draws
            // every bitmap one of its pixels to one of the screen's.
            doubled.setDevicePixelRatio(1);
            return doubled;
        }
    }
    // Also reached on a dense screen when the doubled picture can't be read. A missing file gives
    // a null image, which the callers test for.
    return QImage(QString::fromStdString(stem + ".png"));
}

}  // namespace

HBITMAP LoadBitmapW(HINSTANCE /*hInstance*/, UINT id)
{
    const QImage image = ResourcePicture("bitmap", id);
    if (image.isNull())
        return nullptr;
    // RGB32 has no transparency, so a bitmap's pixels are opaque. The caller owns the handle and
    // frees it with DeleteObject.
    return static_cast<GdiObject*>(new GdiBitmap(image.convertToFormat(QImage::Format_RGB32)));
}

HICON LoadIconW(HINSTANCE /*hInstance*/, UINT id)
{
    const QImage image = ResourcePicture("icon", id);
    if (image.isNull())
        return nullptr;
    // Unlike a bitmap, an icon keeps its alpha channel, which CImageList::Add carries into the
    // list.
    return static_cast<GdiObject*>(new GdiBitmap(image.convertToFormat(QImage::Format_ARGB32)));
}

BOOL DestroyIcon(HICON hIcon) { return DeleteObject(hIcon); }

BOOL DeleteObject(HGDIOBJ hObject)
{
    // The dialog template's font is shared by windows and contexts that chose none, so it is
    // refused here and lives on.
    if (!hObject || hObject == DialogTemplateFont())
        return FALSE;
    delete static_cast<GdiObject*>(hObject);
    return TRUE;
}

HFONT CreateFontIndirectW(const LOGFONTW* lplf)
{
    if (!lplf)
        return nullptr;
    auto* font = new GdiFont;
    font->logFont = *lplf;
    // QtFont reads the name up to its zero, so one is forced in: a name filling all 32 places is
    // cut to 31 characters.
    font->logFont.lfFaceName[LF_FACESIZE - 1] = L'\0';
    font->font = QtFont(font->logFont);
    return static_cast<GdiObject*>(font);
}

// Writes only when the buffer holds the whole structure for the handle's kind; a short or null
// buffer or an unknown handle gives 0 and leaves the buffer alone.
int GetObjectW(HGDIOBJ h, int c, LPVOID pv)
{
    if (GdiFont* font = FontOf(h); font && pv && c >= static_cast<int>(sizeof(LOGFONTW))) {
        *static_cast<LOGFONTW*>(pv) = font->logFont;
        return sizeof(LOGFONTW);
    }
    // Both image formats used here take four bytes a pixel, hence 32 bits: a bitmap 10 pixels wide
    // reports 40 bytes a line. The pixels themselves are not handed out, so bmBits is null.
    if (GdiBitmap* bitmap = BitmapOf(h); bitmap && pv && c >= static_cast<int>(sizeof(BITMAP))) {
        *static_cast<BITMAP*>(pv) = BITMAP{0, bitmap->image.width(), bitmap->image.height(),
                                           static_cast<LONG>(bitmap->image.bytesPerLine()), 1, 32, nullptr};
        return sizeof(BITMAP);
    }
    return 0;
}

BOOL CFont::CreateFontIndirect(const LOGFONTW* lpLogFont)
{
    // An object that already holds a font is refused, as overwriting the handle would leak it.
    if (m_hObject)
        return FALSE;
    m_hObject = CreateFontIndirectW(lpLogFont);
    return m_hObject ? TRUE : FALSE;
}

int CFont::GetLogFont(LOGFONTW* pLogFont) const { return GetObjectW(m_hObject, sizeof(LOGFONTW), pLogFont); }

CFont* CFont::FromHandle(HFONT hFont)
{
    // Objects for handles the caller does not own: they never delete their
    // font, and they live as long as the process so the pointers stay good.
    static auto* wrappers = new std::map<HFONT, CFont*>;
    if (!FontOf(hFont))
        return nullptr;
    CFont*& wrapper = (*wrappers)[hFont];
    if (!wrapper)
        wrapper = new CFont;
    // Set on every call, so a wrapper that was emptied by DeleteObject holds its handle again.
    wrapper->m_hObject = hFont;
    return wrapper;
}

CGdiObject::~CGdiObject() { DeleteObject(); }

BOOL CGdiObject::DeleteObject()
{
    if (!m_hObject)
        return FALSE;
    ::DeleteObject(m_hObject);
    // Cleared so that the destructor, which calls this too, does not delete the object twice.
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
    // A new QImage's pixels are undefined until filled.
    image.fill(Qt::black);
    m_hObject = static_cast<GdiObject*>(new GdiBitmap(image));
    return TRUE;
}

int CBitmap::GetObject(int nCount, LPVOID lpObject) const { return GetObjectW(m_hObject, nCount, lpObject); }

BOOL CBitmap::GetBitmap(BITMAP* pBitMap) const { return GetObject(sizeof(BITMAP), pBitMap) != 0; }

CDC::~CDC()
{
    if (m_owned)
        DeleteDC();
}

// The wrapper is made once and kept in the context, so repeated calls give the same CDC and it
// dies with the context. It does not own the context, so its destructor leaves the context alone.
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
    // Frees the context but not the bitmap or font selected in it, which belong to their own
    // objects.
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
    // Null is kept for failure, so callers can tell a first selection from a refused one.
    return previous ? previous : &builtIn;
}

BOOL CDC::BitBlt(int x, int y, int nWidth, int nHeight, CDC* pSrcDC, int xSrc, int ySrc, DWORD /*dwRop*/)
{
    DeviceContext* target = ContextOf(m_hDC);
    DeviceContext* source = pSrcDC ? ContextOf(pSrcDC->m_hDC) : nullptr;
    if (!target || !source || !source->selected)
        return FALSE;
    const QImage& image = source->selected->image;
    // Cuts the block to what the source bitmap has; the painter clips the target side.
    const QRect from = QRect(xSrc, ySrc, nWidth, nHeight).intersected(image.rect());
    if (from.isEmpty())
        return TRUE;
    // Moves the target by as much as was cut off at the left and top. With x 10, xSrc -5 and width
    // 20, the cut block starts at source 0 and lands at 15.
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
    // RGB leaves the top byte zero, so 0xFFFFFFFF can't be mistaken for a colour. Only a selected
    // bitmap can be read, not a window's painter.
    if (!context || !context->selected || !context->selected->image.valid(x, y))
        return 0xFFFFFFFF;
    const QRgb pixel = context->selected->image.pixel(x, y);
    return RGB(static_cast<BYTE>(qRed(pixel)), static_cast<BYTE>(qGreen(pixel)), static_cast<BYTE>(qBlue(pixel)));
}

COLORREF CDC::SetBkColor(COLORREF color)
{
    DeviceContext* context = ContextOf(m_hDC);
    if (!context)
        return 0xFFFFFFFF;
    const COLORREF old = context->background;
    context->background = color;
    return old;
}

// The mode matters to DrawText alone; ExtTextOut fills by its ETO_OPAQUE option instead.
int CDC::SetBkMode(int mode)
{
    DeviceContext* context = ContextOf(m_hDC);
    if (!context)
        return 0;
    const int old = context->backgroundMode;
    context->backgroundMode = mode;
    return old;
}

CFont* CDC::SelectObject(CFont* pFont)
{
    DeviceContext* context = ContextOf(m_hDC);
    if (!context || !pFont || !FontOf(pFont->m_hObject))
        return nullptr;
    // Taken before the font is replaced. What comes back is FromHandle's object for the old font,
    // not the CFont once passed in, and it can be selected again to restore it.
    CFont* previous = context->font ? CFont::FromHandle(static_cast<GdiObject*>(context->font))
                                    : CFont::FromHandle(DialogTemplateFont());
    context->font = FontOf(pFont->m_hObject);
    return previous;
}

BOOL CDC::ExtTextOut(int x, int y, UINT nOptions, const RECT* lpRect, const std::wstring& text)
{
    DeviceContext* context = ContextOf(m_hDC);
    return WithPainter(context, [&](QPainter& painter) {
        // The fill comes before the text, which it would otherwise cover.
        if ((nOptions & ETO_OPAQUE) && lpRect)
            painter.fillRect(QRect(lpRect->left, lpRect->top, lpRect->right - lpRect->left, lpRect->bottom - lpRect->top),
                             ColorOf(context->background));
        if (!text.empty()) {
            painter.setFont(context->font ? context->font->font : FontOf(DialogTemplateFont())->font);
            painter.setPen(Qt::black);
            // Qt places text by its baseline while y is the top of the line: y 20 with an ascent
            // of 9 draws at 29.
            painter.drawText(QPoint(x, y + painter.fontMetrics().ascent()), QString::fromStdWString(text));
        }
    }) ? TRUE : FALSE;
}

void CDC::FillSolidRect(const RECT* lpRect, COLORREF color)
{
    // ExtTextOut fills with the context's background colour, so it is set first, and it stays set
    // afterwards.
    SetBkColor(color);
    ExtTextOut(0, 0, ETO_OPAQUE, lpRect, L"");
}

// Returns the height of the text as laid out, or 0 when there is no rectangle or nothing to paint
// on.
int CDC::DrawText(const std::wstring& text, RECT* lpRect, UINT nFormat)
{
    DeviceContext* context = ContextOf(m_hDC);
    int height = 0;
    if (!lpRect)
        return 0;
    WithPainter(context, [&](QPainter& painter) {
        painter.setFont(context->font ? context->font->font : FontOf(DialogTemplateFont())->font);
        painter.setPen(Qt::black);
        int flags = Qt::AlignTop;
        // Centring wins when both flags are given; DT_LEFT is zero, so left is what remains.
        flags |= (nFormat & DT_CENTER) ? Qt::AlignHCenter : (nFormat & DT_RIGHT) ? Qt::AlignRight : Qt::AlignLeft;
        if (nFormat & DT_WORDBREAK)
            flags |= Qt::TextWordWrap;
        // With mnemonics on, "&File" shows as File with the F underlined; DT_NOPREFIX shows the
        // ampersand itself.
        flags |= (nFormat & DT_NOPREFIX) ? 0 : Qt::TextShowMnemonic;
        const QRect rect(lpRect->left, lpRect->top, lpRect->right - lpRect->left, lpRect->bottom - lpRect->top);
        // OPAQUE is a new context's mode. Only the box the text takes up is filled, not the whole
        // rectangle, and it must be filled before the text is drawn.
        if (context->backgroundMode == OPAQUE)
            painter.fillRect(painter.boundingRect(rect, flags, QString::fromStdWString(text)), ColorOf(context->background));
        QRect used;
        painter.drawText(rect, flags, QString::fromStdWString(text), &used);
        height = used.height();
    });
    return height;
}

// Defined here, where Impl is complete, because the unique_ptr must be able to delete it; the
// public header only declares it.
CImageList::CImageList() = default;
CImageList::~CImageList() = default;

BOOL CImageList::Create(int cx, int cy, UINT nFlags, int /*nInitial*/, int /*nGrow*/)
{
    if (m_impl || cx <= 0 || cy <= 0)
        return FALSE;
    m_impl = std::make_unique<Impl>();
    m_impl->cx = cx;
    m_impl->cy = cy;
    m_impl->masked = (nFlags & ILC_MASK) != 0;
    return TRUE;
}

int CImageList::Add(CBitmap* pbmImage, COLORREF crMask)
{
    GdiBitmap* bitmap = pbmImage ? BitmapOf(pbmImage->m_hObject) : nullptr;
    if (!m_impl || !bitmap || bitmap->image.height() < m_impl->cy || bitmap->image.width() < m_impl->cx)
        return -1;
    const int first = static_cast<int>(m_impl->images.size());
    // A COLORREF and a QRgb hold red and blue in opposite places, so the bytes are rebuilt before
    // comparing.
    const QRgb mask = qRgb(crMask & 0xFF, (crMask >> 8) & 0xFF, (crMask >> 16) & 0xFF);
    // Only whole pictures are taken: a bitmap 50 wide with cx 16 gives pictures at 0, 16 and 32,
    // and the last 2 columns are left out. Rows below cy are ignored.
    for (int x = 0; x + m_impl->cx <= bitmap->image.width(); x += m_impl->cx) {
        // Converted to a format with alpha so that masked pixels can be made transparent; the
        // comparison below leaves alpha out.
        QImage picture = bitmap->image.copy(x, 0, m_impl->cx, m_impl->cy).convertToFormat(QImage::Format_ARGB32);
        if (m_impl->masked) {
            for (int py = 0; py < picture.height(); ++py)
                for (int px = 0; px < picture.width(); ++px)
                    if ((picture.pixel(px, py) & 0xFFFFFF) == (mask & 0xFFFFFF))
                        picture.setPixel(px, py, 0);
        }
        m_impl->images.push_back(picture);
    }
    return first;
}

// The mask setting has no part here, since an icon brings its own alpha. Returns the new picture's
// index.
int CImageList::Add(HICON hIcon)
{
    GdiBitmap* icon = BitmapOf(hIcon);
    if (!m_impl || !icon)
        return -1;
    // An icon of another size is fitted to the list's.
    m_impl->images.push_back(icon->image.scaled(m_impl->cx, m_impl->cy, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                 .convertToFormat(QImage::Format_ARGB32));
    return static_cast<int>(m_impl->images.size()) - 1;
}

int CImageList::GetImageCount() const { return m_impl ? static_cast<int>(m_impl->images.size()) : 0; }

BOOL CImageList::DeleteImageList()
{
    if (!m_impl)
        return FALSE;
    // Drops the pictures and the sizes, so Create can be called again; pointers from GetImpl are
    // no longer valid.
    m_impl.reset();
    return TRUE;
}

bool CImageList::IsOpaque(int nImage, int x, int y) const
{
    if (!m_impl || nImage < 0 || nImage >= static_cast<int>(m_impl->images.size()))
        return false;
    const QImage& picture = m_impl->images[static_cast<std::size_t>(nImage)];
    // A partly transparent pixel counts as showing; a point outside the picture does not.
    return picture.valid(x, y) && qAlpha(picture.pixel(x, y)) != 0;
}
