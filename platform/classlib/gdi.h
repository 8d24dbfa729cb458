// Drawing: rectangles, device metrics, fonts, bitmaps and image lists, the
// program's resources, and the device context that paints with them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/windows/windows.h"

class CDC;

struct RECT {
    LONG left, top, right, bottom;
};

constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
constexpr int LOGPIXELSX = 88;
constexpr int LOGPIXELSY = 90;

using HDC = void*;
using HBITMAP = void*;
using COLORREF = DWORD;

constexpr UINT WM_DRAWITEM = 0x002B;
constexpr UINT WM_ERASEBKGND = 0x0014;
constexpr UINT ODT_BUTTON = 4;
constexpr UINT ODA_DRAWENTIRE = 0x0001;
constexpr UINT ODS_SELECTED = 0x0001;
constexpr UINT ODS_DISABLED = 0x0004;
constexpr UINT ODS_FOCUS = 0x0010;
constexpr DWORD SRCCOPY = 0x00CC0020;

struct BITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    LPVOID bmBits;
};

struct DRAWITEMSTRUCT {
    UINT CtlType;
    UINT CtlID;
    UINT itemID;
    UINT itemAction;
    UINT itemState;
    HWND hwndItem;
    HDC hDC;
    RECT rcItem;
    std::uintptr_t itemData;
};
using LPDRAWITEMSTRUCT = DRAWITEMSTRUCT*;

using HFONT = void*;

constexpr UINT WM_SETFONT = 0x0030;
constexpr UINT WM_GETFONT = 0x0031;
constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;
constexpr UINT ETO_OPAQUE = 0x0002;
constexpr UINT DT_LEFT = 0x0000;
constexpr UINT DT_CENTER = 0x0001;
constexpr UINT DT_RIGHT = 0x0002;
constexpr UINT DT_WORDBREAK = 0x0010;
constexpr UINT DT_NOPREFIX = 0x0800;
constexpr LONG FW_NORMAL = 400;
constexpr LONG FW_BOLD = 700;
constexpr BYTE ANTIALIASED_QUALITY = 4;
constexpr int LF_FACESIZE = 32;

struct LOGFONTW {
    LONG lfHeight;
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    WCHAR lfFaceName[LF_FACESIZE];
};

HFONT CreateFontIndirectW(const LOGFONTW* lplf);
// The size of what GetObject wrote: a LOGFONTW for a font, a BITMAP for a
// bitmap.
int GetObjectW(HGDIOBJ h, int c, LPVOID pv);

inline COLORREF RGB(BYTE r, BYTE g, BYTE b) { return static_cast<COLORREF>(r | (g << 8) | (b << 16)); }

// A bitmap of the program's resources: bitmap-<id>.png in the folder
// PARLEX_RESOURCES, else "resources" beside the program. Null when missing.
HBITMAP LoadBitmapW(HINSTANCE hInstance, UINT id);
// An icon of the program's resources: icon-<id>.png, alike.
HICON LoadIconW(HINSTANCE hInstance, UINT id);
// A menu of the program's resources (platform::RegisterMenu); null when
// there is none. It lives as long as the program.
HMENU LoadMenuW(HINSTANCE hInstance, UINT id);
// Copies a string of the program's resources into the buffer (at most
// cchBufferMax - 1 characters and the terminating zero); the characters
// copied, 0 when there is no such string.
int LoadStringW(HINSTANCE hInstance, UINT uID, LPWSTR lpBuffer, int cchBufferMax);
BOOL DestroyIcon(HICON hIcon);

struct PAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
};
// While a window paints (WM_PAINT), GetDC(window) and BeginPaint give the
// context that draws on it; outside of painting GetDC(window) gives none.
HDC BeginPaint(HWND hWnd, PAINTSTRUCT* lpPaint);
BOOL EndPaint(HWND hWnd, const PAINTSTRUCT* lpPaint);
HWND GetFocus();

BOOL DeleteObject(HGDIOBJ hObject);

int GetSystemMetrics(int nIndex);
HDC GetDC(HWND hWnd);
int ReleaseDC(HWND hWnd, HDC hDC);
int GetDeviceCaps(HDC hdc, int index);
BOOL MapDialogRect(HWND hDlg, RECT* lpRect);

class CGdiObject {
public:
    CGdiObject() = default;
    virtual ~CGdiObject();
    CGdiObject(const CGdiObject&) = delete;
    CGdiObject& operator=(const CGdiObject&) = delete;
    BOOL DeleteObject();
    HGDIOBJ m_hObject = nullptr;
};

class CFont : public CGdiObject {
public:
    BOOL CreateFontIndirect(const LOGFONTW* lpLogFont);
    int GetLogFont(LOGFONTW* pLogFont) const;
    static CFont* FromHandle(HFONT hFont);
};

class CBitmap : public CGdiObject {
public:
    // Replaces nothing: the object must be empty. FALSE when the resource
    // is missing.
    BOOL LoadBitmap(UINT nIDResource);
    // A blank (black) bitmap of that size.
    BOOL CreateCompatibleBitmap(CDC* pDC, int nWidth, int nHeight);
    int GetObject(int nCount, LPVOID lpObject) const;
    BOOL GetBitmap(BITMAP* pBitMap) const;
    HBITMAP GetSafeHandle() const { return m_hObject; }
};

constexpr UINT ILC_COLOR8 = 0x0008;
constexpr UINT ILC_MASK = 0x0001;

// Small pictures of one size for lists and trees; a mask colour marks what
// is transparent.
class CImageList {
public:
    CImageList();
    ~CImageList();
    CImageList(const CImageList&) = delete;
    CImageList& operator=(const CImageList&) = delete;

    BOOL Create(int cx, int cy, UINT nFlags, int nInitial, int nGrow);
    // Adds the bitmap's pictures (as many as its width holds); returns the
    // index of the first, or -1.
    int Add(CBitmap* pbmImage, COLORREF crMask);
    // Adds an icon, fitted to the list's size; its own transparency is kept.
    int Add(HICON hIcon);
    int GetImageCount() const;
    BOOL DeleteImageList();
    // Whether a pixel of picture nImage shows (is not masked out).
    bool IsOpaque(int nImage, int x, int y) const;

    struct Impl;
    Impl* GetImpl() const { return m_impl.get(); }

private:
    std::unique_ptr<Impl> m_impl;
};

// A device context: a window's surface while it paints, or a memory
// context with a bitmap selected into it.
class CDC {
public:
    CDC() = default;
    ~CDC();
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;
    static CDC* FromHandle(HDC hdc);

    BOOL CreateCompatibleDC(CDC* pDC);
    BOOL DeleteDC();
    // Selects a bitmap into a memory context; returns the one it replaces
    // (null for the first), or null on failure.
    CBitmap* SelectObject(CBitmap* pBitmap);
    // Opaque copy of a w x h block, never stretched, clipped to both sides.
    BOOL BitBlt(int x, int y, int nWidth, int nHeight, CDC* pSrcDC, int xSrc, int ySrc, DWORD dwRop);
    COLORREF GetPixel(int x, int y) const;
    // Fills the rectangle with the colour; the background colour becomes it.
    void FillSolidRect(const RECT* lpRect, COLORREF color);

    // Text: the background colour and mode, the font, and two ways of
    // putting text down.
    COLORREF SetBkColor(COLORREF color);
    int SetBkMode(int mode);
    CFont* SelectObject(CFont* pFont);
    // With ETO_OPAQUE, fills the rectangle with the background colour first.
    BOOL ExtTextOut(int x, int y, UINT nOptions, const RECT* lpRect, const std::wstring& text);
    // Left, centred or right; "&" marks a mnemonic unless DT_NOPREFIX.
    int DrawText(const std::wstring& text, RECT* lpRect, UINT nFormat);

    HDC m_hDC = nullptr;

private:
    bool m_owned = false;
    CBitmap* m_selected = nullptr;
};

// What a window draws with while it handles WM_PAINT: painting begins when
// it is made and ends when it goes, on every way out of the handler.
class CPaintDC {
public:
    explicit CPaintDC(HWND hWnd) : m_hWnd(hWnd), m_dc(CDC::FromHandle(BeginPaint(hWnd, &m_paint))) {}
    ~CPaintDC() { EndPaint(m_hWnd, &m_paint); }
    CPaintDC(const CPaintDC&) = delete;
    CPaintDC& operator=(const CPaintDC&) = delete;

    // False when the window cannot be drawn on now: nothing to paint.
    explicit operator bool() const { return m_dc != nullptr; }
    CDC* operator->() const { return m_dc; }
    CDC* Get() const { return m_dc; }

private:
    HWND m_hWnd;
    PAINTSTRUCT m_paint{};
    CDC* m_dc;
};
