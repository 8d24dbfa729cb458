// The simple controls of a dialog: static texts and pictures, buttons and
// check boxes, edit boxes, drop-down lists, date and time pickers, and the
// track bar.
#pragma once

#include <cstdint>
#include <string>

#include "platform/classlib/wnd.h"

constexpr int IDC_STATIC = -1;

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
