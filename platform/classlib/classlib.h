// The class library: windows as objects with message maps, modal dialogs
// built from templates, and the controls on them, shown with Qt Widgets on
// one device screen.
//
// Contract
// - Every CWnd is a window of the window system (m_hWnd), so messages,
//   timers and broadcasts reach it; its widget follows the window's state.
// - The display is one screen of SM_CXSCREEN x SM_CYSCREEN device pixels at
//   LOGPIXELSX/Y dots per inch, from PARLEX_SCREEN ("240x320@96" unless
//   set, e.g. "480x640@192"). Each dialog covers the one before it; message
//   boxes sit on top.
// - Dialog units convert with the base units of the dialog font ("MS Shell
//   Dlg" 8 pt, realised as DejaVu Sans Condensed): 6 x 13 pixels at 96 dpi,
//   so 160 x 132 units cover 240 x 214 pixels.
// - DoModal runs a message loop of its own (nested in whichever runs) until
//   EndDialog; the window and its controls are gone when it returns.
// - All of it runs on the program's one user-interface thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/exception.h"
#include "platform/windows/windows.h"

class QWidget;

struct RECT {
    LONG left, top, right, bottom;
};

constexpr int IDC_STATIC = -1;

constexpr UINT BN_CLICKED = 0;
constexpr DWORD BS_PUSHBUTTON = 0x0;
constexpr DWORD BS_DEFPUSHBUTTON = 0x1;
constexpr DWORD BS_CHECKBOX = 0x2;
constexpr DWORD BS_AUTOCHECKBOX = 0x3;
constexpr DWORD BS_OWNERDRAW = 0xB;
constexpr DWORD BS_TYPEMASK = 0xF;
constexpr DWORD SS_LEFT = 0x0;
constexpr DWORD SS_CENTER = 0x1;
constexpr DWORD SS_RIGHT = 0x2;
constexpr DWORD SS_LEFTNOWORDWRAP = 0xC;
constexpr DWORD SS_BITMAP = 0xE;
constexpr DWORD SS_TYPEMASK = 0x1F;
constexpr UINT BST_UNCHECKED = 0;
constexpr UINT BST_CHECKED = 1;
constexpr UINT BM_GETCHECK = 0x00F0;
constexpr UINT BM_SETCHECK = 0x00F1;
constexpr WPARAM MK_LBUTTON = 0x0001;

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

// Track bars ("msctls_trackbar32").
constexpr UINT TBM_GETPOS = WM_USER;
constexpr UINT TBM_GETRANGEMIN = WM_USER + 1;
constexpr UINT TBM_GETRANGEMAX = WM_USER + 2;
constexpr UINT TBM_SETPOS = WM_USER + 5;
constexpr UINT TBM_SETRANGE = WM_USER + 6;
constexpr UINT TBM_SETRANGEMIN = WM_USER + 7;
constexpr UINT TBM_SETRANGEMAX = WM_USER + 8;
constexpr UINT TBM_SETPAGESIZE = WM_USER + 21;
constexpr UINT TBM_GETPAGESIZE = WM_USER + 22;
constexpr UINT TBM_SETLINESIZE = WM_USER + 23;
constexpr UINT TBM_GETLINESIZE = WM_USER + 24;
constexpr UINT TB_LINEUP = 0;
constexpr UINT TB_LINEDOWN = 1;
constexpr UINT TB_PAGEUP = 2;
constexpr UINT TB_PAGEDOWN = 3;
constexpr UINT TB_THUMBPOSITION = 4;
constexpr UINT TB_THUMBTRACK = 5;
constexpr UINT TB_TOP = 6;
constexpr UINT TB_BOTTOM = 7;
constexpr UINT TB_ENDTRACK = 8;
BOOL DeleteObject(HGDIOBJ hObject);

int GetSystemMetrics(int nIndex);
HDC GetDC(HWND hWnd);
int ReleaseDC(HWND hWnd, HDC hDC);
int GetDeviceCaps(HDC hdc, int index);
BOOL MapDialogRect(HWND hDlg, RECT* lpRect);
int MessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType);

class CWnd;
class CDC;


constexpr UINT MF_BYCOMMAND = 0x0000;
constexpr UINT MF_ENABLED = 0x0000;
constexpr UINT MF_GRAYED = 0x0001;
constexpr UINT MF_DISABLED = 0x0002;
constexpr UINT MF_BYPOSITION = 0x0400;
// Where a popup lies against its point: left, centre or right; top,
// middle or bottom.
constexpr UINT TPM_LEFTALIGN = 0x0000;
constexpr UINT TPM_CENTERALIGN = 0x0004;
constexpr UINT TPM_RIGHTALIGN = 0x0008;
constexpr UINT TPM_TOPALIGN = 0x0000;
constexpr UINT TPM_VCENTERALIGN = 0x0010;
constexpr UINT TPM_BOTTOMALIGN = 0x0020;

// A menu of the program's resources, or a popup of one. Objects made by
// GetSubMenu belong to their menu.
class CMenu {
public:
    CMenu();
    ~CMenu();
    CMenu(const CMenu&) = delete;
    CMenu& operator=(const CMenu&) = delete;

    BOOL LoadMenu(UINT nIDResource);
    BOOL DestroyMenu();
    CMenu* GetSubMenu(int nPos) const;
    UINT GetMenuItemCount() const;
    UINT GetMenuItemID(int nPos) const;  // -1 for a popup, 0 for a separator
    std::wstring GetMenuString(int nPos) const;
    // Returns the previous state (MF_ENABLED or MF_GRAYED), or -1 when the
    // item is not there.
    UINT EnableMenuItem(UINT nIDEnableItem, UINT nEnable);
    UINT GetMenuState(UINT nID, UINT nFlags) const;
    // Shows the popup against x, y (screen pixels) as nFlags align it, kept
    // inside the device screen, its submenus beside it and inside too; waits,
    // running the program's messages, until it closes. The chosen command
    // reaches pWnd as WM_COMMAND.
    BOOL TrackPopupMenu(UINT nFlags, int x, int y, CWnd* pWnd);

    struct Node;
    Node* m_node = nullptr;

private:
    std::unique_ptr<Node> m_owned;
};

// The soft-key bar at the foot of the screen: one key for each top-level
// item of a menu resource (the first on the left, the second on the right).
// A command key sends WM_COMMAND to the owner; a popup key sends the owner
// WM_INITMENUPOPUP and then shows its popup.
class CCommandBar {
public:
    CCommandBar();
    ~CCommandBar();
    CCommandBar(const CCommandBar&) = delete;
    CCommandBar& operator=(const CCommandBar&) = delete;

    BOOL Create(CWnd* pParentWnd);
    BOOL InsertMenuBar(UINT nMenuID);
    // The bar's menu: its popups can be grayed and enabled like any menu.
    CMenu* GetMenu();
    // The soft keys' texts, left to right.
    std::vector<std::wstring> GetKeyTexts() const;
    // Presses soft key nKey as a tap would.
    void PressKey(int nKey);
    BOOL DestroyWindow();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

constexpr DWORD SHFS_SHOWTASKBAR = 0x0001;
constexpr DWORD SHFS_HIDETASKBAR = 0x0002;
constexpr DWORD SHFS_SHOWSIPBUTTON = 0x0004;
constexpr DWORD SHFS_HIDESIPBUTTON = 0x0008;
// The device screen has no task bar or input-panel button of its own to
// show: the call is accepted and the dialog keeps the whole screen.
BOOL SHFullScreen(HWND hwndRequester, DWORD dwState);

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

struct NMHDR {
    HWND hwndFrom;
    UINT_PTR idFrom;
    UINT code;
};

constexpr UINT NM_CLICK = static_cast<UINT>(-2);
constexpr UINT NM_DBLCLK = static_cast<UINT>(-3);
constexpr UINT NM_RETURN = static_cast<UINT>(-4);
// Tap-and-hold on a control (a press held still, or a right click).
constexpr UINT GN_CONTEXTMENU = 1000;

struct NMRGINFO {
    NMHDR hdr;
    POINT ptAction;  // screen coordinates
    DWORD dwItemSpec;
};

// One message map entry: which message it takes and the handler to call.
struct MessageMapEntry {
    enum class Kind { Message, Command, Registered, Notify };
    Kind kind;
    UINT message;             // Message: the id; Registered: read from *registered at dispatch
    const UINT* registered;   // Registered: where the program keeps the id
    UINT id;                  // Command, Notify: the control or command id
    UINT code;                // Command, Notify: the notification code (BN_CLICKED for menu commands too)
    std::function<LRESULT(CWnd*, WPARAM, LPARAM)> handler;
};

// A class's entries and its base class's map.
struct MessageMap {
    const MessageMap* base;
    std::vector<MessageMapEntry> entries;
};

// Entry makers for the handler shapes the screens use. T is the class that
// declares the handler.
template <typename T>
MessageMapEntry MapCommand(UINT id, void (T::*handler)())
{
    return {MessageMapEntry::Kind::Command, WM_COMMAND, nullptr, id, BN_CLICKED,
            [handler](CWnd* w, WPARAM, LPARAM) -> LRESULT {
                (static_cast<T*>(w)->*handler)();
                return 0;
            }};
}

// WM_NOTIFY from control id with that code; the handler sets the result.
template <typename T>
MessageMapEntry MapNotify(UINT id, UINT code, void (T::*handler)(NMHDR*, LRESULT*))
{
    return {MessageMapEntry::Kind::Notify, WM_NOTIFY, nullptr, id, code, [handler](CWnd* w, WPARAM, LPARAM lp) {
                LRESULT result = 0;
                (static_cast<T*>(w)->*handler)(reinterpret_cast<NMHDR*>(lp), &result);
                return result;
            }};
}

template <typename T>
MessageMapEntry MapMessage(UINT message, LRESULT (T::*handler)(WPARAM, LPARAM))
{
    return {MessageMapEntry::Kind::Message, message, nullptr, 0, 0,
            [handler](CWnd* w, WPARAM wp, LPARAM lp) { return (static_cast<T*>(w)->*handler)(wp, lp); }};
}

template <typename T>
MessageMapEntry MapTimer(void (T::*handler)(UINT_PTR))
{
    return {MessageMapEntry::Kind::Message, WM_TIMER, nullptr, 0, 0, [handler](CWnd* w, WPARAM wp, LPARAM) -> LRESULT {
                (static_cast<T*>(w)->*handler)(static_cast<UINT_PTR>(wp));
                return 0;
            }};
}

template <typename T>
MessageMapEntry MapRegisteredMessage(const UINT* id, LRESULT (T::*handler)(WPARAM, LPARAM))
{
    return {MessageMapEntry::Kind::Registered, 0, id, 0, 0,
            [handler](CWnd* w, WPARAM wp, LPARAM lp) { return (static_cast<T*>(w)->*handler)(wp, lp); }};
}

class CWnd {
public:
    CWnd();
    virtual ~CWnd();
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    HWND m_hWnd = nullptr;
    HWND GetSafeHwnd() const { return m_hWnd; }
    static CWnd* FromHandle(HWND hwnd);

    CWnd* GetDlgItem(int id) const;
    int GetDlgCtrlID() const;
    CWnd* GetParent() const;
    void SetWindowText(const std::wstring& text);
    std::wstring GetWindowText() const;
    BOOL ShowWindow(int nCmdShow);
    BOOL EnableWindow(BOOL bEnable = TRUE);
    BOOL IsWindowEnabled() const;
    BOOL IsWindowVisible() const;
    void MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint = TRUE);
    void GetWindowRect(RECT* rect) const;  // in the screen's coordinates
    void GetClientRect(RECT* rect) const;
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    UINT_PTR SetTimer(UINT_PTR nIDEvent, UINT nElapse, TIMERPROC lpfnTimer = nullptr);
    BOOL KillTimer(UINT_PTR nIDEvent);
    void SetFocus();
    void Invalidate(BOOL bErase = TRUE);
    void SetFont(CFont* pFont, BOOL bRedraw = TRUE);
    CFont* GetFont() const;
    BOOL ModifyStyle(DWORD dwRemove, DWORD dwAdd, UINT nFlags = 0);
    BOOL DestroyWindow();
    // The width in pixels of a text in the window's own font: how wide the
    // window would draw it (a window has no device context outside painting).
    int GetTextWidth(const std::wstring& text) const;

    // Binds this object to the window of a dialog's control: its messages
    // go through this object's map from now on.
    BOOL SubclassDlgItem(UINT id, CWnd* parent);

    // The widget that shows the window; for the class library's own use.
    QWidget* Widget() const;

    // The window's procedure: the message map, then the default.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);

    // An owner-drawn control draws itself: the parent hands WM_DRAWITEM on.
    virtual void DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct);

    // A control's notification to its parent (WM_NOTIFY) is first offered
    // back to the control's own object; TRUE when it took it, with the
    // result the parent returns.
    virtual BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);

    void ScreenToClient(POINT* point) const;
    void ClientToScreen(POINT* point) const;
protected:
    virtual const MessageMap* GetMessageMap() const;
    // WM_COMMAND that no map entry took; TRUE when handled.
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    LRESULT Default();

    // Attaches this object to a window (and its widget).
    void Attach(HWND hwnd);
    void Detach();

private:
    friend class CDialog;
    UINT m_currentMessage = 0;
    WPARAM m_currentWParam = 0;
    LPARAM m_currentLParam = 0;
};

class CDataExchange {
public:
    CDataExchange(CWnd* dialog, BOOL saveAndValidate) : m_pDlgWnd(dialog), m_bSaveAndValidate(saveAndValidate) {}
    CWnd* m_pDlgWnd;
    BOOL m_bSaveAndValidate;
};

// Binds a member control to the dialog's control of that id (once).
void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl);

class CDialog : public CWnd {
public:
    explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    ~CDialog() override;

    // Shows the dialog and runs its loop; returns what EndDialog was given,
    // or -1 when the template is missing.
    virtual INT_PTR DoModal();
    void EndDialog(int nResult);

    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();

    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);

protected:
    virtual void DoDataExchange(CDataExchange* pDX);
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    UINT m_nIDHelp;
    CWnd* m_pParentWnd;

private:
    bool m_ended = false;
    int m_result = 0;
};

class CStatic : public CWnd {};

class CSliderCtrl : public CWnd {
public:
    void SetRange(int nMin, int nMax, BOOL bRedraw = FALSE);
    void SetRangeMax(int nMax, BOOL bRedraw = FALSE);
    int GetRangeMax() const;
    int GetRangeMin() const;
    void SetPos(int nPos);
    int GetPos() const;
    int SetLineSize(int nSize);
    int GetLineSize() const;
    int SetPageSize(int nSize);
};

// EM_GETLINE and CB_GETLBTEXT take a std::wstring* as lParam here: only the
// class library's own wrappers send them.
constexpr DWORD ES_MULTILINE = 0x0004;
constexpr DWORD ES_AUTOHSCROLL = 0x0080;
constexpr UINT EM_GETLINECOUNT = 0x00BA;
constexpr UINT EM_GETLINE = 0x00C4;
constexpr UINT EN_CHANGE = 0x0300;
constexpr DWORD CBS_DROPDOWNLIST = 0x0003;
constexpr UINT CB_ADDSTRING = 0x0143;
constexpr UINT CB_GETCOUNT = 0x0146;
constexpr UINT CB_GETCURSEL = 0x0147;
constexpr UINT CB_GETLBTEXT = 0x0148;
constexpr UINT CB_RESETCONTENT = 0x014B;
constexpr UINT CB_SETCURSEL = 0x014E;
constexpr UINT CB_GETITEMDATA = 0x0150;
constexpr UINT CB_SETITEMDATA = 0x0151;
constexpr int CB_ERR = -1;
constexpr UINT CBN_SELCHANGE = 1;

// An edit box ("EDIT"); multi-line with ES_MULTILINE. Its text is the
// window's text.
class CEdit : public CWnd {
public:
    int GetLineCount() const;
    // Line nIndex without its line break.
    std::wstring GetLine(int nIndex) const;
};

// A drop-down list ("COMBOBOX") of texts, each with a number of its own.
class CComboBox : public CWnd {
public:
    int AddString(const std::wstring& text);
    int GetCount() const;
    int GetCurSel() const;
    int SetCurSel(int nSelect);
    std::wstring GetLBText(int nIndex) const;
    std::uintptr_t GetItemData(int nIndex) const;
    int SetItemData(int nIndex, std::uintptr_t dwItemData);
    void ResetContent();
};

constexpr DWORD DTS_UPDOWN = 0x0001;
constexpr DWORD DTS_SHORTDATEFORMAT = 0x0000;
constexpr DWORD DTS_TIMEFORMAT = 0x0009;
constexpr UINT DTM_GETSYSTEMTIME = 0x1001;
constexpr UINT DTM_SETSYSTEMTIME = 0x1002;
constexpr DWORD GDT_VALID = 0;
constexpr DWORD GDT_ERROR = static_cast<DWORD>(-1);

// A date or time picker ("SysDateTimePick32"): the short date format, or
// the time with a spin control (DTS_TIMEFORMAT).
class CDateTimeCtrl : public CWnd {
public:
    DWORD GetTime(SYSTEMTIME* pTimeDest) const;
    BOOL SetTime(const SYSTEMTIME* pTimeNew);
};

class CButton : public CWnd {
public:
    int GetCheck() const;
    void SetCheck(int nCheck);
};

#include "platform/classlib/views.h"

namespace platform {

// Makes the QApplication and the device screen (once). Programs with
// screens call it first thing in main.
void InitializeApplication(int& argc, char** argv);
// Makes the QApplication without a device screen, for programs that show
// no screen of their own (notifications and message boxes only).
void InitializeWindowlessApplication(int& argc, char** argv);

// SIGINT, SIGTERM and SIGHUP (Ctrl-C, logging out) end the program as
// closing its window does: every loop hears WM_QUIT, so open screens finish
// what they hold (a recording is stopped and its file completed).
void EndOnTerminationSignals();

// The dialog font's base units in pixels, as MapDialogRect uses them.
struct DialogBaseUnits {
    int cx;
    int cy;
};
DialogBaseUnits GetDialogBaseUnits();

// The screen window itself, for screenshots and tests.
QWidget* DeviceScreen();

// Runs a task once, right after the first window shown on the device screen
// has painted (for start-up measurements).
void CallAfterFirstScreenPaint(std::function<void()> then);

// Runs a task once, right after the window (or one of its children) has
// painted for the first time; nothing runs if the window goes first.
void CallAfterFirstPaint(HWND hwnd, std::function<void()> then);

// Where message boxes go instead of the screen while a hook is set (tests
// answer them so): it gets the text, the caption and the type, and returns
// the button. Returns the previous hook; an empty one shows boxes again.
using MessageBoxHook = std::function<int(const std::wstring& text, const std::wstring& caption, UINT type)>;
MessageBoxHook SetMessageBoxHook(MessageBoxHook hook);

// Runs work on a thread of its own and returns once it has ended. The
// program's messages and timers go on meanwhile, so its windows do not
// freeze, but no key or tap reaches them. Once the work has taken longer
// than delayMs, a box over the device screen shows the text and how far
// the work is: progress() from 0 to 100, asked from time to time on this
// thread.
void RunWithProgressBox(const std::wstring& text, const std::function<void()>& work,
                        const std::function<int()>& progress, DWORD delayMs = 500);

// The caption of message boxes that name none and of error reports, and the
// device screen's title; until it is set, the name the program was started
// by.
void SetProgramTitle(const std::wstring& title);
const std::wstring& ProgramTitle();

}  // namespace platform
