// The controls' class wrappers: each call is the control's message, sent to
// its window.

#include <string>

#include "platform/classlib/internal.h"

using namespace platform::classlib;

namespace {

// Carries a message for the list and tree wrappers, which convert the raw LRESULT to their own
// return type. T lets one helper take integers, item handles and pointers as lParam.
template <typename T>
LRESULT Send(const CWnd* window, UINT message, WPARAM wParam, T lParam)
{
    // The C-style cast is deliberate: depending on T it has to act as a static_cast (int, BOOL,
    // DWORD) or as a reinterpret_cast that also drops const (const LVITEMW*, const wchar_t*), and
    // no single named cast covers both.
    return ::SendMessageW(window->m_hWnd, message, wParam, (LPARAM)(lParam));
}

// Turns the edit window handle that a label-editing message returns into a CEdit. A zero reply,
// meaning no editor, becomes nullptr, so callers of EditLabel and GetEditControl must check the
// result.
CEdit* EditorObject(HWND editor)
{
    return editor ? TemporaryObjectOf<CEdit>(editor) : nullptr;
}

}  // namespace

int CListCtrl::InsertColumn(int nCol, const std::wstring& heading, int nFormat, int nWidth, int nSubItem)
{
    // LVCOLUMNW takes a non-const text pointer, so the heading is copied. The copy outlives the
    // message because SendMessageW returns only after the control has handled it.
    std::wstring text = heading;
    // A negative width or subitem means "not given": its flag stays out of the mask, so the
    // control is not told to read that field. With nWidth = -1 and nSubItem = 2 the mask is
    // LVCF_FMT | LVCF_TEXT | LVCF_SUBITEM; a width of 0 still counts as given.
    LVCOLUMNW column{LVCF_FMT | LVCF_TEXT | (nWidth >= 0 ? LVCF_WIDTH : 0u) | (nSubItem >= 0 ? LVCF_SUBITEM : 0u), nFormat,
                     nWidth, text.data(), 0, nSubItem};
    return static_cast<int>(Send(this, LVM_INSERTCOLUMNW, static_cast<WPARAM>(nCol), &column));
}

BOOL CListCtrl::DeleteColumn(int nCol) { return static_cast<BOOL>(Send(this, LVM_DELETECOLUMN, static_cast<WPARAM>(nCol), 0)); }

int CListCtrl::GetColumnWidth(int nCol) const
{
    return static_cast<int>(Send(this, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(nCol), 0));
}

int CListCtrl::InsertItem(int nItem, const std::wstring& text, int nImage)
{
    std::wstring copy = text;
    // Only an nImage of 0 or more sets LVIF_IMAGE; with a negative one the row is inserted without
    // naming an image.
    LVITEMW item{LVIF_TEXT | (nImage >= 0 ? LVIF_IMAGE : 0u), nItem, 0, 0, 0, copy.data(), 0, nImage, 0};
    return InsertItem(&item);
}

int CListCtrl::InsertItem(const LVITEMW* pItem) { return static_cast<int>(Send(this, LVM_INSERTITEMW, 0, pItem)); }

// Hands over all rows in one message. lParam is the address of the vector itself, so the receiver
// must read it as a std::vector<LVROW>, and only while the call lasts.
int CListCtrl::InsertRows(const std::vector<LVROW>& rows) { return static_cast<int>(Send(this, LVM_INSERTROWS, 0, &rows)); }

BOOL CListCtrl::SetItem(const LVITEMW* pItem) { return static_cast<BOOL>(Send(this, LVM_SETITEMW, 0, pItem)); }

BOOL CListCtrl::GetItem(LVITEMW* pItem) const { return static_cast<BOOL>(Send(this, LVM_GETITEMW, 0, pItem)); }

BOOL CListCtrl::SetItemText(int nItem, int nSubItem, const std::wstring& text)
{
    std::wstring copy = text;
    // The row travels both in wParam and in the structure, but the column only in iSubItem; column
    // 0 is the item's own text.
    LVITEMW item{LVIF_TEXT, nItem, nSubItem, 0, 0, copy.data(), 0, 0, 0};
    return static_cast<BOOL>(Send(this, LVM_SETITEMTEXTW, static_cast<WPARAM>(nItem), &item));
}

std::wstring CListCtrl::GetItemText(int nItem, int nSubItem) const
{
    // The capacity of 1024 passed in the structure includes the terminating null, so up to 1023
    // characters of a cell's text fit.
    wchar_t buffer[1024] = {};
    LVITEMW item{LVIF_TEXT, nItem, nSubItem, 0, 0, buffer, 1024, 0, 0};
    const auto n = Send(this, LVM_GETITEMTEXTW, static_cast<WPARAM>(nItem), &item);
    // The reply is used as the text's length. A negative reply is raised to 0 first, since -1
    // converted to size_t would ask for an enormous string; the caller then gets an empty one.
    return std::wstring(buffer, static_cast<std::size_t>(std::max<LRESULT>(0, n)));
}

BOOL CListCtrl::SetItemData(int nItem, DWORD_PTR dwData)
{
    LVITEMW item{LVIF_PARAM, nItem, 0, 0, 0, nullptr, 0, 0, static_cast<LPARAM>(dwData)};
    return SetItem(&item);
}

DWORD_PTR CListCtrl::GetItemData(int nItem) const
{
    LVITEMW item{LVIF_PARAM, nItem, 0, 0, 0, nullptr, 0, 0, 0};
    // A failed lookup gives 0, the same as a row whose data is 0, so callers that need to tell
    // them apart must not store 0.
    return GetItem(&item) ? static_cast<DWORD_PTR>(item.lParam) : 0;
}

int CListCtrl::GetItemCount() const { return static_cast<int>(Send(this, LVM_GETITEMCOUNT, 0, 0)); }
BOOL CListCtrl::DeleteItem(int nItem) { return static_cast<BOOL>(Send(this, LVM_DELETEITEM, static_cast<WPARAM>(nItem), 0)); }
BOOL CListCtrl::DeleteAllItems() { return static_cast<BOOL>(Send(this, LVM_DELETEALLITEMS, 0, 0)); }

BOOL CListCtrl::SetItemState(int nItem, UINT nState, UINT nMask)
{
    // nMask names the state bits to change and nState their new values: nState = 0 with a mask of
    // one bit clears that bit and leaves the others alone.
    LVITEMW item{LVIF_STATE, nItem, 0, nState, nMask, nullptr, 0, 0, 0};
    return static_cast<BOOL>(Send(this, LVM_SETITEMSTATE, static_cast<WPARAM>(nItem), &item));
}

UINT CListCtrl::GetItemState(int nItem, UINT nMask) const
{
    return static_cast<UINT>(Send(this, LVM_GETITEMSTATE, static_cast<WPARAM>(nItem), nMask));
}

int CListCtrl::GetNextItem(int nItem, int nFlags) const
{
    return static_cast<int>(Send(this, LVM_GETNEXTITEM, static_cast<WPARAM>(nItem), nFlags));
}

int CListCtrl::SetSelectionMark(int iIndex) { return static_cast<int>(Send(this, LVM_SETSELECTIONMARK, 0, iIndex)); }
int CListCtrl::GetSelectionMark() const { return static_cast<int>(Send(this, LVM_GETSELECTIONMARK, 0, 0)); }

BOOL CListCtrl::EnsureVisible(int nItem, BOOL bPartialOK)
{
    return static_cast<BOOL>(Send(this, LVM_ENSUREVISIBLE, static_cast<WPARAM>(nItem), bPartialOK));
}

BOOL CListCtrl::GetItemRect(int nItem, RECT* lpRect, UINT nCode) const
{
    // LVM_GETITEMRECT reads which part of the item is wanted from the rectangle's left field and
    // writes the answer over it. The code must therefore be stored before sending, and left is
    // changed even if the call fails.
    if (lpRect)
        lpRect->left = static_cast<LONG>(nCode);
    return static_cast<BOOL>(Send(this, LVM_GETITEMRECT, static_cast<WPARAM>(nItem), lpRect));
}

CImageList* CListCtrl::SetImageList(CImageList* pImageList, int nImageListType)
{
    // The address of the CImageList object itself is sent, not an image list handle, and the reply
    // is read back as such an address.
    return reinterpret_cast<CImageList*>(Send(this, LVM_SETIMAGELIST, static_cast<WPARAM>(nImageListType), pImageList));
}

CEdit* CListCtrl::EditLabel(int nItem)
{
    return EditorObject(reinterpret_cast<HWND>(Send(this, LVM_EDITLABELW, static_cast<WPARAM>(nItem), 0)));
}

CEdit* CListCtrl::GetEditControl() const { return EditorObject(reinterpret_cast<HWND>(Send(this, LVM_GETEDITCONTROL, 0, 0))); }

int CListCtrl::HitTest(POINT pt, UINT* pFlags) const
{
    // The item starts as -1, no hit. The control fills in the flags, while the item returned is
    // the message's reply and not the structure's field.
    LVHITTESTINFO info{pt, 0, -1, 0};
    const int item = static_cast<int>(Send(this, LVM_HITTEST, 0, &info));
    if (pFlags)
        *pFlags = info.flags;
    return item;
}

DWORD CListCtrl::SetExtendedStyle(DWORD dwNewStyle)
{
    // The zero wParam is the style mask, and by the Win32 rule zero means all styles: dwNewStyle
    // replaces the whole set. To add one style, combine it with GetExtendedStyle() first.
    return static_cast<DWORD>(Send(this, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, dwNewStyle));
}

DWORD CListCtrl::GetExtendedStyle() const { return static_cast<DWORD>(Send(this, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0)); }

void CListCtrl::SetEmptyText(const std::wstring& text) { Send(this, LVM_SETEMPTYTEXT, 0, text.c_str()); }

HTREEITEM CTreeCtrl::InsertItem(const TVINSERTSTRUCTW* pInsert)
{
    return reinterpret_cast<HTREEITEM>(Send(this, TVM_INSERTITEMW, 0, pInsert));
}

HTREEITEM CTreeCtrl::InsertItem(const std::wstring& text, HTREEITEM hParent, HTREEITEM hInsertAfter)
{
    std::wstring copy = text;
    // The item handle is left null because the control creates it and returns it; the position
    // comes from hParent and hInsertAfter.
    TVINSERTSTRUCTW insert{hParent, hInsertAfter, TVITEMW{TVIF_TEXT, nullptr, 0, 0, copy.data(), 0, 0, 0, 0, 0}};
    return InsertItem(&insert);
}

HTREEITEM CTreeCtrl::InsertItem(const std::wstring& text, int nImage, int nSelectedImage, HTREEITEM hParent,
                                HTREEITEM hInsertAfter)
{
    std::wstring copy = text;
    // Both image flags are set whatever the indexes are, unlike in CListCtrl::InsertItem, where a
    // negative index leaves the image out.
    TVINSERTSTRUCTW insert{hParent, hInsertAfter,
                           TVITEMW{TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE, nullptr, 0, 0, copy.data(), 0, nImage,
                                   nSelectedImage, 0, 0}};
    return InsertItem(&insert);
}

BOOL CTreeCtrl::DeleteItem(HTREEITEM hItem) { return static_cast<BOOL>(Send(this, TVM_DELETEITEM, 0, hItem)); }
// TVI_ROOT in place of an item handle makes the same delete message clear the whole tree.
BOOL CTreeCtrl::DeleteAllItems() { return static_cast<BOOL>(Send(this, TVM_DELETEITEM, 0, TVI_ROOT)); }

BOOL CTreeCtrl::SetItemData(HTREEITEM hItem, DWORD_PTR dwData)
{
    TVITEMW item{TVIF_PARAM, hItem, 0, 0, nullptr, 0, 0, 0, 0, static_cast<LPARAM>(dwData)};
    return static_cast<BOOL>(Send(this, TVM_SETITEMW, 0, &item));
}

DWORD_PTR CTreeCtrl::GetItemData(HTREEITEM hItem) const
{
    TVITEMW item{TVIF_PARAM, hItem, 0, 0, nullptr, 0, 0, 0, 0, 0};
    // As with the list, 0 stands both for a failed lookup and for stored data of 0.
    return Send(this, TVM_GETITEMW, 0, &item) ? static_cast<DWORD_PTR>(item.lParam) : 0;
}

BOOL CTreeCtrl::SetItemText(HTREEITEM hItem, const std::wstring& text)
{
    std::wstring copy = text;
    TVITEMW item{TVIF_TEXT, hItem, 0, 0, copy.data(), 0, 0, 0, 0, 0};
    return static_cast<BOOL>(Send(this, TVM_SETITEMW, 0, &item));
}

std::wstring CTreeCtrl::GetItemText(HTREEITEM hItem) const
{
    wchar_t buffer[1024] = {};
    TVITEMW item{TVIF_TEXT, hItem, 0, 0, buffer, 1024, 0, 0, 0, 0};
    // TVM_GETITEMW replies with success or failure, not a length, so the string is built up to the
    // first null in the buffer. A failure gives an empty string, just like an item without text.
    return Send(this, TVM_GETITEMW, 0, &item) ? std::wstring(buffer) : std::wstring();
}

BOOL CTreeCtrl::SetItemImage(HTREEITEM hItem, int nImage, int nSelectedImage)
{
    TVITEMW item{TVIF_IMAGE | TVIF_SELECTEDIMAGE, hItem, 0, 0, nullptr, 0, nImage, nSelectedImage, 0, 0};
    return static_cast<BOOL>(Send(this, TVM_SETITEMW, 0, &item));
}

BOOL CTreeCtrl::GetItemImage(HTREEITEM hItem, int& nImage, int& nSelectedImage) const
{
    TVITEMW item{TVIF_IMAGE | TVIF_SELECTEDIMAGE, hItem, 0, 0, nullptr, 0, 0, 0, 0, 0};
    // On failure the caller's two variables keep their old values.
    if (!Send(this, TVM_GETITEMW, 0, &item))
        return FALSE;
    nImage = item.iImage;
    nSelectedImage = item.iSelectedImage;
    return TRUE;
}

UINT CTreeCtrl::GetCount() const { return static_cast<UINT>(Send(this, TVM_GETCOUNT, 0, 0)); }

// Shared by the navigation methods below, which differ only in the TVGN_ code. The relation goes
// in wParam and the starting item in lParam; root, first visible and selected need no starting
// item and pass nullptr.
HTREEITEM CTreeCtrl::GetNextItem(HTREEITEM hItem, UINT nCode) const
{
    return reinterpret_cast<HTREEITEM>(Send(this, TVM_GETNEXTITEM, nCode, hItem));
}

HTREEITEM CTreeCtrl::GetRootItem() const { return GetNextItem(nullptr, TVGN_ROOT); }
HTREEITEM CTreeCtrl::GetChildItem(HTREEITEM hItem) const { return GetNextItem(hItem, TVGN_CHILD); }
HTREEITEM CTreeCtrl::GetNextSiblingItem(HTREEITEM hItem) const { return GetNextItem(hItem, TVGN_NEXT); }
HTREEITEM CTreeCtrl::GetParentItem(HTREEITEM hItem) const { return GetNextItem(hItem, TVGN_PARENT); }
HTREEITEM CTreeCtrl::GetFirstVisibleItem() const { return GetNextItem(nullptr, TVGN_FIRSTVISIBLE); }
HTREEITEM CTreeCtrl::GetSelectedItem() const { return GetNextItem(nullptr, TVGN_CARET); }
BOOL CTreeCtrl::SelectItem(HTREEITEM hItem) { return static_cast<BOOL>(Send(this, TVM_SELECTITEM, TVGN_CARET, hItem)); }
BOOL CTreeCtrl::Expand(HTREEITEM hItem, UINT nCode) { return static_cast<BOOL>(Send(this, TVM_EXPAND, nCode, hItem)); }

UINT CTreeCtrl::GetItemState(HTREEITEM hItem, UINT nStateMask) const
{
    TVITEMW item{TVIF_STATE, hItem, 0, nStateMask, nullptr, 0, 0, 0, 0, 0};
    // A result of 0 means either that none of the requested bits is set or that the item could not
    // be read.
    return Send(this, TVM_GETITEMW, 0, &item) ? item.state : 0;
}

BOOL CTreeCtrl::EnsureVisible(HTREEITEM hItem) { return static_cast<BOOL>(Send(this, TVM_ENSUREVISIBLE, 0, hItem)); }

BOOL CTreeCtrl::GetItemRect(HTREEITEM hItem, RECT* lpRect, BOOL /*bTextOnly*/) const
{
    // The rectangle is written to before the message is sent, so a null pointer has to be refused
    // here.
    if (!lpRect)
        return FALSE;
    static_assert(sizeof(RECT) >= sizeof(HTREEITEM));
    // TVM_GETITEMRECT expects the item handle in the first bytes of the rectangle that will
    // receive the answer. With 8-byte handles it covers left and top. memcpy avoids writing a
    // handle through a RECT pointer, and the assertion above guarantees that it fits.
    std::memcpy(lpRect, &hItem, sizeof hItem);
    return static_cast<BOOL>(Send(this, TVM_GETITEMRECT, 0, lpRect));
}

HTREEITEM CTreeCtrl::HitTest(POINT pt, UINT* pFlags) const
{
    TVHITTESTINFO info{pt, 0, nullptr};
    const auto hit = reinterpret_cast<HTREEITEM>(Send(this, TVM_HITTEST, 0, &info));
    if (pFlags)
        *pFlags = info.flags;
    return hit;
}

CImageList* CTreeCtrl::SetImageList(CImageList* pImageList, int nImageListType)
{
    return reinterpret_cast<CImageList*>(Send(this, TVM_SETIMAGELIST, static_cast<WPARAM>(nImageListType), pImageList));
}

CEdit* CTreeCtrl::EditLabel(HTREEITEM hItem) { return EditorObject(reinterpret_cast<HWND>(Send(this, TVM_EDITLABELW, 0, hItem))); }

CEdit* CTreeCtrl::GetEditControl() const { return EditorObject(reinterpret_cast<HWND>(Send(this, TVM_GETEDITCONTROL, 0, 0))); }

int CButton::GetCheck() const { return static_cast<int>(::SendMessageW(m_hWnd, BM_GETCHECK, 0, 0)); }

void CButton::SetCheck(int nCheck) { ::SendMessageW(m_hWnd, BM_SETCHECK, static_cast<WPARAM>(nCheck), 0); }

// Sends the two ends separately, so each keeps its full int value; TBM_SETRANGE would pack them
// into 16-bit halves, where a maximum of 100000 does not fit. Between the messages the control
// holds the new minimum with the old maximum.
void CSliderCtrl::SetRange(int nMin, int nMax, BOOL /*bRedraw*/)
{
    ::SendMessageW(m_hWnd, TBM_SETRANGEMIN, 0, nMin);
    ::SendMessageW(m_hWnd, TBM_SETRANGEMAX, 0, nMax);
}
void CSliderCtrl::SetRangeMax(int nMax, BOOL /*bRedraw*/) { ::SendMessageW(m_hWnd, TBM_SETRANGEMAX, 0, nMax); }
int CSliderCtrl::GetRangeMax() const { return static_cast<int>(::SendMessageW(m_hWnd, TBM_GETRANGEMAX, 0, 0)); }
int CSliderCtrl::GetRangeMin() const { return static_cast<int>(::SendMessageW(m_hWnd, TBM_GETRANGEMIN, 0, 0)); }
// The TRUE in wParam asks the track bar to redraw its thumb at the new position.
void CSliderCtrl::SetPos(int nPos) { ::SendMessageW(m_hWnd, TBM_SETPOS, TRUE, nPos); }
int CSliderCtrl::GetPos() const { return static_cast<int>(::SendMessageW(m_hWnd, TBM_GETPOS, 0, 0)); }
int CSliderCtrl::SetLineSize(int nSize) { return static_cast<int>(::SendMessageW(m_hWnd, TBM_SETLINESIZE, 0, nSize)); }
int CSliderCtrl::GetLineSize() const { return static_cast<int>(::SendMessageW(m_hWnd, TBM_GETLINESIZE, 0, 0)); }
int CSliderCtrl::SetPageSize(int nSize) { return static_cast<int>(::SendMessageW(m_hWnd, TBM_SETPAGESIZE, 0, nSize)); }

int CEdit::GetLineCount() const { return static_cast<int>(::SendMessageW(m_hWnd, EM_GETLINECOUNT, 0, 0)); }

std::wstring CEdit::GetLine(int nIndex) const
{
    // The control writes straight into this string. If it writes nothing, the caller gets an empty
    // string, the same as for an empty line.
    std::wstring line;
    ::SendMessageW(m_hWnd, EM_GETLINE, static_cast<WPARAM>(nIndex), reinterpret_cast<LPARAM>(&line));
    return line;
}

int CComboBox::AddString(const std::wstring& text)
{
    // The reply is the new entry's index, which is what SetItemData needs to attach a number to
    // it.
    return static_cast<int>(::SendMessageW(m_hWnd, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str())));
}
int CComboBox::GetCount() const { return static_cast<int>(::SendMessageW(m_hWnd, CB_GETCOUNT, 0, 0)); }
int CComboBox::GetCurSel() const { return static_cast<int>(::SendMessageW(m_hWnd, CB_GETCURSEL, 0, 0)); }
int CComboBox::SetCurSel(int nSelect) { return static_cast<int>(::SendMessageW(m_hWnd, CB_SETCURSEL, static_cast<WPARAM>(nSelect), 0)); }

std::wstring CComboBox::GetLBText(int nIndex) const
{
    std::wstring text;
    ::SendMessageW(m_hWnd, CB_GETLBTEXT, static_cast<WPARAM>(nIndex), reinterpret_cast<LPARAM>(&text));
    return text;
}

std::uintptr_t CComboBox::GetItemData(int nIndex) const
{
    // A CB_ERR reply would arrive as the largest uintptr_t, not as 0, unlike the failure value of
    // the list and tree versions.
    return static_cast<std::uintptr_t>(::SendMessageW(m_hWnd, CB_GETITEMDATA, static_cast<WPARAM>(nIndex), 0));
}

int CComboBox::SetItemData(int nIndex, std::uintptr_t dwItemData)
{
    return static_cast<int>(::SendMessageW(m_hWnd, CB_SETITEMDATA, static_cast<WPARAM>(nIndex), static_cast<LPARAM>(dwItemData)));
}

void CComboBox::ResetContent() { ::SendMessageW(m_hWnd, CB_RESETCONTENT, 0, 0); }

DWORD CDateTimeCtrl::GetTime(SYSTEMTIME* pTimeDest) const
{
    // A null destination gives GDT_ERROR without sending anything. Compare the result with
    // GDT_VALID instead of testing it as a truth value: GDT_VALID is 0, so success would read as
    // false.
    return pTimeDest ? static_cast<DWORD>(::SendMessageW(m_hWnd, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(pTimeDest)))
                     : GDT_ERROR;
}

BOOL CDateTimeCtrl::SetTime(const SYSTEMTIME* pTimeNew)
{
    // The zero wParam equals GDT_VALID. It stays the same for a null pTimeNew, which reaches the
    // control as an lParam of 0.
    return static_cast<BOOL>(::SendMessageW(m_hWnd, DTM_SETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(pTimeNew)));
}
