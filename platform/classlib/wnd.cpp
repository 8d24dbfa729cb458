// CWnd and its message maps, CDialog and its modal loop, the plain
// controls.

#include <QApplication>
#include <QFontMetrics>
#include <QResizeEvent>
#include <QWidget>

#include <cwchar>

#include "platform/classlib/internal.h"

using namespace platform::classlib;

namespace {

// The dialog's first control in its tab order that can take the focus now.
QWidget* FirstTabStop(QWidget* dialog)
{
    // Visibility is asked relative to the dialog, so the answer also holds while the dialog itself
    // is still hidden; isVisible() would then reject its controls.
    for (QWidget* control : TabStopsInReadingOrder(dialog))
        if (control->isEnabled() && control->isVisibleTo(dialog))
            return control;
    return nullptr;
}

}  // namespace

CWnd::CWnd() = default;

// The handle may have been bound to another object in the meantime. Unbinding only when this
// object is still the registered one leaves that other binding in place.
CWnd::~CWnd()
{
    if (m_hWnd && ObjectOf(m_hWnd) == this)
        Unbind(m_hWnd);
}

CWnd* CWnd::FromHandle(HWND hwnd) { return ObjectOf(hwnd); }

void CWnd::Attach(HWND hwnd)
{
    m_hWnd = hwnd;
    Bind(hwnd, this);
}

// Clearing the handle after unbinding means the destructor finds nothing left to undo.
void CWnd::Detach()
{
    if (m_hWnd)
        Unbind(m_hWnd);
    m_hWnd = nullptr;
}

// With a null parent, or an id the parent doesn't have, the result is FALSE and the object keeps
// whatever handle it had.
BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent)
{
    HWND control = parent ? ControlOf(parent->m_hWnd, static_cast<int>(id)) : nullptr;
    if (!control)
        return FALSE;
    Attach(control);
    return TRUE;
}

QWidget* CWnd::Widget() const { return WidgetOf(m_hWnd); }

// Without a widget the text is measured in the application's default font, so callers get a usable
// width even before a window exists.
int CWnd::GetTextWidth(const std::wstring& text) const
{
    QWidget* widget = Widget();
    const QFontMetrics metrics = widget ? widget->fontMetrics() : QFontMetrics(QApplication::font());
    return metrics.horizontalAdvance(QString::fromStdWString(text));
}

CWnd* CWnd::GetDlgItem(int id) const
{
    HWND control = ControlOf(m_hWnd, id);
    return control ? TemporaryObject(control) : nullptr;
}

int CWnd::GetDlgCtrlID() const { return IdOf(m_hWnd); }

CWnd* CWnd::GetParent() const { return ObjectOf(ParentOf(m_hWnd)); }

void CWnd::SetWindowText(const std::wstring& text) { ::SetWindowTextW(m_hWnd, text.c_str()); }

// The string is built from the returned count rather than by searching for a terminator. The text
// passes through a fixed buffer of 1024 characters.
std::wstring CWnd::GetWindowText() const
{
    wchar_t buffer[1024];
    const int n = ::GetWindowTextW(m_hWnd, buffer, 1024);
    return std::wstring(buffer, static_cast<std::size_t>(n));
}

BOOL CWnd::ShowWindow(int nCmdShow) { return ::ShowWindow(m_hWnd, nCmdShow); }
BOOL CWnd::EnableWindow(BOOL bEnable) { return ::EnableWindow(m_hWnd, bEnable); }
BOOL CWnd::IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
BOOL CWnd::IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }

void CWnd::MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint)
{
    if (QWidget* widget = Widget()) {
        widget->setGeometry(x, y, nWidth, nHeight);
        if (bRepaint)
            widget->update();
    }
}

// The rectangle is emptied first, so a window without a widget yields zeros. Right and bottom are
// exclusive: a 100 by 50 widget at (10, 20) gives {10, 20, 110, 70}.
void CWnd::GetWindowRect(RECT* rect) const
{
    if (!rect)
        return;
    *rect = RECT{0, 0, 0, 0};
    if (QWidget* widget = Widget()) {
        const QPoint topLeft = widget->mapTo(ScreenWidget(), QPoint(0, 0));
        *rect = RECT{topLeft.x(), topLeft.y(), topLeft.x() + widget->width(), topLeft.y() + widget->height()};
    }
}

// The origin is always (0, 0), so right and bottom are the client's width and height.
void CWnd::GetClientRect(RECT* rect) const
{
    if (!rect)
        return;
    *rect = RECT{0, 0, 0, 0};
    QWidget* client = ClientWidgetOf(m_hWnd);
    if (!client)
        return;
    // A list or tree moved before it was first shown lays out its client
    // area only when it is shown: have it done now, so the size is current.
    if (QWidget* widget = Widget(); widget != client && widget->testAttribute(Qt::WA_PendingResizeEvent)) {
        QResizeEvent resize(widget->size(), widget->size());
        // sendEvent delivers before it returns, whereas a posted event would leave the client's
        // old size to be read below.
        QApplication::sendEvent(widget, &resize);
    }
    *rect = RECT{0, 0, client->width(), client->height()};
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) { return ::SendMessageW(m_hWnd, message, wParam, lParam); }
BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) { return ::PostMessageW(m_hWnd, message, wParam, lParam); }
UINT_PTR CWnd::SetTimer(UINT_PTR nIDEvent, UINT nElapse, TIMERPROC lpfnTimer) { return ::SetTimer(m_hWnd, nIDEvent, nElapse, lpfnTimer); }
BOOL CWnd::KillTimer(UINT_PTR nIDEvent) { return ::KillTimer(m_hWnd, nIDEvent); }

void CWnd::SetFocus()
{
    if (QWidget* widget = Widget())
        widget->setFocus();
}

void CWnd::Invalidate(BOOL /*bErase*/)
{
    if (QWidget* widget = Widget())
        widget->update();
}

BOOL CWnd::DestroyWindow() { return ::DestroyWindow(m_hWnd); }

void CWnd::SetFont(CFont* pFont, BOOL bRedraw)
{
    ::SendMessageW(m_hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(pFont ? pFont->m_hObject : nullptr), bRedraw);
}

CFont* CWnd::GetFont() const
{
    return CFont::FromHandle(reinterpret_cast<HFONT>(::SendMessageW(m_hWnd, WM_GETFONT, 0, 0)));
}

// Bits are removed before others are added, so a bit named in both ends up set. Style 6 with 2
// removed and 1 added becomes 5. The result is TRUE only when the style really changed.
BOOL CWnd::ModifyStyle(DWORD dwRemove, DWORD dwAdd, UINT /*nFlags*/)
{
    const DWORD old = StyleOf(m_hWnd);
    SetStyleOf(m_hWnd, (old & ~dwRemove) | dwAdd);
    return old != ((old & ~dwRemove) | dwAdd);
}

// The root of each chain of maps: its null base is what ends the search in WindowProc.
const MessageMap* CWnd::GetMessageMap() const
{
    static const MessageMap map{nullptr, {}};
    return &map;
}

// The message a window handles now, for Default(); the one before it (a
// message sent while handling another) comes back after.
class CWnd::CurrentMessage {
public:
    // The initializer list saves the outer message before the body overwrites it. If a WM_COMMAND
    // handler sends its own window a WM_NOTIFY, Default() works on WM_NOTIFY inside and on
    // WM_COMMAND again afterwards.
    CurrentMessage(CWnd& wnd, UINT message, WPARAM wParam, LPARAM lParam)
        : m_wnd(wnd), m_message(wnd.m_currentMessage), m_wParam(wnd.m_currentWParam), m_lParam(wnd.m_currentLParam)
    {
        wnd.m_currentMessage = message;
        wnd.m_currentWParam = wParam;
        wnd.m_currentLParam = lParam;
    }
    ~CurrentMessage()
    {
        m_wnd.m_currentMessage = m_message;
        m_wnd.m_currentWParam = m_wParam;
        m_wnd.m_currentLParam = m_lParam;
    }
    // A copy would restore the saved message a second time, at the wrong moment.
    CurrentMessage(const CurrentMessage&) = delete;
    CurrentMessage& operator=(const CurrentMessage&) = delete;

private:
    CWnd& m_wnd;
    UINT m_message;
    WPARAM m_wParam;
    LPARAM m_lParam;
};

// Dispatch goes from the most specific taker to the least: the notifying control's own object, the
// message maps from derived to base, OnCommand, the owner-drawn control, and last Default(). The
// first to take the message ends the search.
LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // lParam is read as a notification header for WM_NOTIFY only; in other messages it may be a
    // plain number.
    const auto* header = message == WM_NOTIFY ? reinterpret_cast<const NMHDR*>(lParam) : nullptr;
    if (header) {
        // The control has the first word on its own notification.
        if (CWnd* control = ObjectOf(header->hwndFrom); control && control != this) {
            LRESULT result = 0;
            if (control->OnChildNotify(message, wParam, lParam, &result))
                return result;
        }
    }
    // The first match wins, so a derived class's entry hides its base's entry for the same
    // message. The base handler doesn't run as well.
    for (const MessageMap* map = GetMessageMap(); map; map = map->base) {
        for (const MessageMapEntry& entry : map->entries) {
            bool match = false;
            switch (entry.kind) {
            case MessageMapEntry::Kind::Message: match = entry.message == message; break;
            case MessageMapEntry::Kind::Registered:
                // The id is read at each dispatch, so a map may be built before the program
                // registers its message. Zero means not registered yet; without that test, such an
                // entry would take message 0, WM_NULL.
                match = entry.registered && *entry.registered != 0 && *entry.registered == message;
                break;
            case MessageMapEntry::Kind::Command:
                // The low word holds the id and the high word the code. As BN_CLICKED is 0, a
                // click on control 1 arrives as wParam 1.
                match = message == WM_COMMAND && LOWORD(wParam) == entry.id && HIWORD(wParam) == entry.code;
                break;
            case MessageMapEntry::Kind::Notify:
                match = header && header->idFrom == entry.id && header->code == entry.code;
                break;
            }
            if (match) {
                // A handler's Default() passes on this message.
                const CurrentMessage current(*this, message, wParam, lParam);
                return entry.handler(this, wParam, lParam);
            }
        }
    }
    if (message == WM_COMMAND && OnCommand(wParam, lParam))
        return 0;
    if (message == WM_DRAWITEM) {
        // The control draws itself.
        auto* item = reinterpret_cast<LPDRAWITEMSTRUCT>(lParam);
        if (CWnd* control = item ? ObjectOf(item->hwndItem) : nullptr; control && control != this) {
            control->DrawItem(item);
            return TRUE;
        }
    }
    // Default() takes no arguments and reads the message from the object's fields, so they must be
    // set before the call and stay set until it returns.
    const CurrentMessage current(*this, message, wParam, lParam);
    return Default();
}

BOOL CWnd::OnCommand(WPARAM /*wParam*/, LPARAM /*lParam*/) { return FALSE; }

void CWnd::DrawItem(LPDRAWITEMSTRUCT /*lpDrawItemStruct*/) {}

BOOL CWnd::OnChildNotify(UINT /*message*/, WPARAM /*wParam*/, LPARAM /*lParam*/, LRESULT* /*pResult*/) { return FALSE; }

// A null point is ignored, and without a client widget the point keeps its screen coordinates.
void CWnd::ScreenToClient(POINT* point) const
{
    QWidget* widget = ClientWidgetOf(m_hWnd);
    if (!point || !widget)
        return;
    const QPoint local = widget->mapFrom(ScreenWidget(), QPoint(point->x, point->y));
    *point = POINT{local.x(), local.y()};
}

void CWnd::ClientToScreen(POINT* point) const
{
    QWidget* widget = ClientWidgetOf(m_hWnd);
    if (!point || !widget)
        return;
    const QPoint global = widget->mapTo(ScreenWidget(), QPoint(point->x, point->y));
    *point = POINT{global.x(), global.y()};
}

// Passes on the message recorded by CurrentMessage, with its original parameters, so it makes
// sense only while WindowProc is handling one.
LRESULT CWnd::Default() { return CallClassProc(m_hWnd, m_currentMessage, m_currentWParam, m_currentLParam); }

// DoDataExchange runs on every UpdateData, in both directions. The handle test makes the binding
// happen on the first pass and leaves the later ones without effect.
void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl)
{
    if (!rControl.m_hWnd)
        rControl.SubclassDlgItem(static_cast<UINT>(nIDC), pDX->m_pDlgWnd);
}

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd) : m_nIDHelp(nIDTemplate), m_pParentWnd(pParentWnd) {}

// DoModal clears the handle once it has destroyed the window, so this acts only on a window that
// is still attached.
CDialog::~CDialog()
{
    if (m_hWnd)
        ::DestroyWindow(m_hWnd);
}

// Returns -1 when the window can't be created, too. Otherwise it initializes the dialog, disables
// the owner, pumps messages until m_ended is set, and then undoes these steps.
INT_PTR CDialog::DoModal()
{
    const platform::DialogTemplate* dialog = platform::FindDialogTemplate(m_nIDHelp);
    if (!dialog)
        return -1;
    // Cleared on each run, so the same object can be shown again without the previous run's result
    // ending it.
    m_ended = false;
    m_result = 0;
    if (!CreateDialogWindow(*dialog, this))
        return -1;
    // Taken before the dialog is brought to the front; later the foreground window could be the
    // dialog itself.
    HWND owner = m_pParentWnd ? m_pParentWnd->m_hWnd : ::GetForegroundWindow();
    // An owner that was already disabled, for instance by another modal dialog, must not be
    // enabled when this one closes.
    const BOOL ownerWasEnabled = owner && ::IsWindowEnabled(owner);
    // This reaches OnInitDialog while the dialog isn't shown yet, so its changes to the controls
    // are made before the user sees them.
    const LRESULT init = ::SendMessageW(m_hWnd, WM_INITDIALOG, 0, 0);
    if (init != -1 || !m_ended) {
        // The controls are in their places now.
        QWidget* surface = platform::classlib::WidgetOf(m_hWnd);
        if (surface)
            platform::classlib::TabInReadingOrder(surface);
        platform::classlib::NameControlsByTheirLabels(m_hWnd);
        if (owner)
            ::EnableWindow(owner, FALSE);
        ::ShowWindow(m_hWnd, SW_SHOW);
        ::SetForegroundWindow(m_hWnd);
        // TRUE: the dialog left the focus to the first control that takes
        // it, so the keys (and a screen reader) begin there.
        QWidget* focused = QApplication::focusWidget();
        // Focus that OnInitDialog put on a control inside the dialog is left alone. No focus at
        // all counts as outside, since isAncestorOf gives false for null.
        if (init == TRUE && surface && (focused == surface || !surface->isAncestorOf(focused)))
            if (QWidget* first = FirstTabStop(surface))
                first->setFocus(Qt::TabFocusReason);
        MSG msg;
        // The null window filter keeps the thread's other windows and timers served while the
        // dialog is up; disabling the owner is what makes it modal.
        while (!m_ended) {
            if (::GetMessageW(&msg, nullptr, 0, 0) <= 0) {
                // The program is ending: the quit goes on to the outer loop.
                ::PostQuitMessage(static_cast<int>(msg.wParam));
                // A result already given to EndDialog is kept.
                if (!m_ended)
                    m_result = IDCANCEL;
                break;
            }
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
    }
    // The owner is enabled before the dialog is destroyed, since a disabled window can't take the
    // activation and it could pass to another window.
    if (owner && ownerWasEnabled)
        ::EnableWindow(owner, TRUE);
    HWND self = m_hWnd;
    ::DestroyWindow(self);
    m_hWnd = nullptr;
    // The owner may have been destroyed while the loop ran.
    if (owner && ::IsWindow(owner))
        ::SetForegroundWindow(owner);
    return m_result;
}

// Only records the result: DoModal destroys the window after its loop has seen m_ended, so the
// calling handler can finish with the window still there.
void CDialog::EndDialog(int nResult)
{
    m_result = nResult;
    m_ended = true;
    // Wakes the dialog's loop should it be waiting.
    ::PostMessageW(nullptr, WM_NULL, 0, 0);
}

// This exchange is where DDX_Control binds the member controls, so an override calls this version
// before using them. TRUE lets DoModal choose the first focus.
BOOL CDialog::OnInitDialog()
{
    UpdateData(FALSE);
    return TRUE;
}

// The exchange runs before the dialog ends, while the controls still exist to be read.
void CDialog::OnOK()
{
    if (UpdateData(TRUE))
        EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

// The exchange object lives only for this call, so DoDataExchange must not keep the pointer.
BOOL CDialog::UpdateData(BOOL bSaveAndValidate)
{
    CDataExchange exchange(this, bSaveAndValidate);
    DoDataExchange(&exchange);
    return TRUE;
}

void CDialog::DoDataExchange(CDataExchange* /*pDX*/) {}

// Runs only when no map entry took the command, so an entry for IDOK with BN_CLICKED replaces the
// call to OnOK.
BOOL CDialog::OnCommand(WPARAM wParam, LPARAM /*lParam*/)
{
    if (HIWORD(wParam) != BN_CLICKED)
        return FALSE;
    switch (LOWORD(wParam)) {
    case IDOK: OnOK(); return TRUE;
    case IDCANCEL: OnCancel(); return TRUE;
    default: return FALSE;
    }
}

// Both messages below are answered before the maps are searched, so a map entry for either would
// never run.
LRESULT CDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG)
        return OnInitDialog();
    if (message == WM_NEXTDLGCTL) {
        // lParam nonzero: wParam is the control to focus; else the next
        // (wParam 0) or previous control in tab order.
        QWidget* focus = lParam ? WidgetOf(reinterpret_cast<HWND>(wParam)) : nullptr;
        // A handle without a widget moves nothing, as the stepping below is for lParam 0 only. It
        // starts from the dialog's focused child, or from the dialog itself when there is none.
        if (focus)
            focus->setFocus(Qt::OtherFocusReason);
        else if (QWidget* dialog = Widget(); dialog && !lParam)
            if (QWidget* current = dialog->focusWidget() ? dialog->focusWidget() : dialog)
                (wParam ? current->previousInFocusChain() : current->nextInFocusChain())->setFocus(Qt::TabFocusReason);
        return 0;
    }
    return CWnd::WindowProc(message, wParam, lParam);
}

HWND GetFocus() { return WindowOfWidget(QApplication::focusWidget()); }
