// Windows as objects: message maps, CWnd, and modal dialogs built from
// templates, with the exchange that binds their controls.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/exception.h"
#include "platform/classlib/gdi.h"
#include "platform/classlib/menu.h"
#include "platform/windows/windows.h"

class QWidget;

constexpr UINT BN_CLICKED = 0;
constexpr WPARAM MK_LBUTTON = 0x0001;
int MessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType);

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
    class CurrentMessage;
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
