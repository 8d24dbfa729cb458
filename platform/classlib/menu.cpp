// Menus from the program's resources, and popups shown on the device screen.

#include <QAccessible>
#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QMenu>
#include <QPointer>
#include <QShortcut>

#include <algorithm>
#include <map>

#include "platform/classlib/internal.h"

struct CMenu::Node {
    std::wstring text;
    UINT command = 0;
    bool separator = false;
    bool grayed = false;
    std::vector<std::unique_ptr<Node>> items;
    std::unique_ptr<CMenu> object;  // what GetSubMenu gives out for this popup

    static std::unique_ptr<Node> From(const std::vector<platform::MenuItem>& items)
    {
        auto node = std::make_unique<Node>();
        for (const platform::MenuItem& item : items) {
            auto child = From(item.popup);
            child->text = item.text;
            child->command = item.command;
            child->separator = item.text.empty() && item.popup.empty();
            child->grayed = item.grayed;
            node->items.push_back(std::move(child));
        }
        return node;
    }

    bool IsPopup() const { return !items.empty() && command == 0; }

    Node* FindCommand(UINT id)
    {
        for (auto& item : items) {
            if (!item->separator && !item->IsPopup() && item->command == id)
                return item.get();
            if (Node* found = item->FindCommand(id))
                return found;
        }
        return nullptr;
    }
};

namespace {

// The device screen in the display's coordinates.
QRect DeviceScreen()
{
    QWidget* screen = platform::classlib::ScreenWidget();
    return QRect(screen->mapToGlobal(QPoint(0, 0)), screen->size());
}

// Moves r into area as far as it fits, its top left first.
QRect KeptInside(QRect r, const QRect& area)
{
    r.moveRight(std::min(r.right(), area.right()));
    r.moveLeft(std::max(r.left(), area.left()));
    r.moveBottom(std::min(r.bottom(), area.bottom()));
    r.moveTop(std::max(r.top(), area.top()));
    return r;
}

// Where a popup of this size lies against at, as the flags align it.
QRect PopupPlace(UINT flags, QPoint at, QSize size)
{
    QRect r(at, size);
    if (flags & TPM_RIGHTALIGN)
        r.moveLeft(at.x() - size.width());
    else if (flags & TPM_CENTERALIGN)
        r.moveLeft(at.x() - size.width() / 2);
    if (flags & TPM_BOTTOMALIGN)
        r.moveTop(at.y() - size.height());
    else if (flags & TPM_VCENTERALIGN)
        r.moveTop(at.y() - size.height() / 2);
    return KeptInside(r, DeviceScreen());
}

// A submenu opens beside its item, on the right where it fits, else on the
// left, inside the device screen; it goes no lower than the popup it came
// from where it fits above that popup's foot.
class SubmenuPlacer : public QObject {
public:
    SubmenuPlacer(QMenu* submenu, QMenu* parent, QMenu* root) : QObject(submenu), m_parent(parent), m_root(root) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Shown: the size is known and the window is not mapped yet.
        if (event->type() == QEvent::Show)
            Place(*static_cast<QMenu*>(watched));
        return false;
    }

private:
    void Place(QMenu& submenu)
    {
        const QRect screen = DeviceScreen();
        const QRect parent = m_parent->geometry();
        const QSize size = submenu.size();
        const QRect item = m_parent->actionGeometry(submenu.menuAction()).translated(parent.topLeft());
        QRect r(QPoint(parent.right() + 1, item.top()), size);
        // Beside the popup it stays above the root's foot where it can.
        QRect area = screen;
        const int foot = m_root->geometry().bottom();
        if (foot < screen.bottom() && foot - size.height() + 1 >= screen.top())
            area.setBottom(foot);
        if (r.right() > screen.right()) {
            if (parent.left() - size.width() >= screen.left()) {
                r.moveLeft(parent.left() - size.width());
            } else {
                // No room beside the popup: over it, above its item (below
                // where there is no room above), so the item stays in sight.
                r.moveRight(screen.right());
                if (item.top() - size.height() >= screen.top())
                    r.moveBottom(item.top() - 1);
                else
                    r.moveTop(item.bottom() + 1);
                area = screen;
            }
        }
        submenu.move(KeptInside(r, area).topLeft());
    }

    QMenu* m_parent;
    QMenu* m_root;
};

void Fill(QMenu& menu, CMenu::Node& node, UINT& chosen, QMenu& root)
{
    for (auto& item : node.items) {
        if (item->separator) {
            menu.addSeparator();
        } else if (item->IsPopup()) {
            QMenu* submenu = menu.addMenu(QString::fromStdWString(item->text));
            submenu->installEventFilter(new SubmenuPlacer(submenu, &menu, &root));
            Fill(*submenu, *item, chosen, root);
        } else {
            QAction* action = menu.addAction(QString::fromStdWString(item->text));
            action->setEnabled(!item->grayed);
            const UINT command = item->command;
            // A command chosen closes the popup, also when it was chosen
            // without a click (a screen reader's press).
            QObject::connect(action, &QAction::triggered, [&chosen, command, &menu, &root] {
                chosen = command;
                menu.hide();
                root.hide();
            });
        }
    }
}

}  // namespace

CMenu::CMenu() = default;
CMenu::~CMenu() = default;

BOOL CMenu::LoadMenu(UINT nIDResource)
{
    const platform::MenuResource* resource = platform::FindMenu(nIDResource);
    if (!resource || m_node)
        return FALSE;
    m_owned = Node::From(resource->items);
    m_node = m_owned.get();
    return TRUE;
}

BOOL CMenu::DestroyMenu()
{
    if (!m_owned)
        return FALSE;
    m_owned.reset();
    m_node = nullptr;
    return TRUE;
}

CMenu* CMenu::GetSubMenu(int nPos) const
{
    if (!m_node || nPos < 0 || nPos >= static_cast<int>(m_node->items.size()))
        return nullptr;
    Node* item = m_node->items[static_cast<std::size_t>(nPos)].get();
    if (!item->IsPopup())
        return nullptr;
    if (!item->object) {
        item->object = std::make_unique<CMenu>();
        item->object->m_node = item;
    }
    return item->object.get();
}

UINT CMenu::GetMenuItemCount() const { return m_node ? static_cast<UINT>(m_node->items.size()) : static_cast<UINT>(-1); }

UINT CMenu::GetMenuItemID(int nPos) const
{
    if (!m_node || nPos < 0 || nPos >= static_cast<int>(m_node->items.size()))
        return static_cast<UINT>(-1);
    const Node& item = *m_node->items[static_cast<std::size_t>(nPos)];
    return item.IsPopup() ? static_cast<UINT>(-1) : item.command;
}

std::wstring CMenu::GetMenuString(int nPos) const
{
    if (!m_node || nPos < 0 || nPos >= static_cast<int>(m_node->items.size()))
        return {};
    return m_node->items[static_cast<std::size_t>(nPos)]->text;
}

namespace {

CMenu::Node* ItemOf(CMenu::Node* node, UINT id, UINT flags)
{
    if (!node)
        return nullptr;
    if (flags & MF_BYPOSITION)
        return id < node->items.size() ? node->items[id].get() : nullptr;
    return node->FindCommand(id);
}

}  // namespace

UINT CMenu::EnableMenuItem(UINT nIDEnableItem, UINT nEnable)
{
    Node* item = ItemOf(m_node, nIDEnableItem, nEnable);
    if (!item)
        return static_cast<UINT>(-1);
    const UINT previous = item->grayed ? MF_GRAYED : MF_ENABLED;
    item->grayed = (nEnable & (MF_GRAYED | MF_DISABLED)) != 0;
    return previous;
}

UINT CMenu::GetMenuState(UINT nID, UINT nFlags) const
{
    Node* item = ItemOf(m_node, nID, nFlags);
    if (!item)
        return static_cast<UINT>(-1);
    return item->grayed ? MF_GRAYED : MF_ENABLED;
}

BOOL CMenu::TrackPopupMenu(UINT nFlags, int x, int y, CWnd* pWnd)
{
    if (!m_node)
        return FALSE;
    QMenu menu(platform::classlib::ScreenWidget());
    UINT chosen = 0;
    Fill(menu, *m_node, chosen, menu);
    bool closed = false;
    QObject::connect(&menu, &QMenu::aboutToHide, [&closed] {
        closed = true;
        PostMessageW(nullptr, WM_NULL, 0, 0);
    });
    const QPoint at = platform::classlib::ScreenWidget()->mapToGlobal(QPoint(x, y));
    menu.popup(PopupPlace(nFlags, at, menu.sizeHint()).topLeft());
    // A screen reader hears that a menu opened (the keys are in it) before
    // its first item is reached.
    if (QAccessible::isActive()) {
        QAccessibleEvent opened(&menu, QAccessible::Focus);
        QAccessible::updateAccessibility(&opened);
    }
    // The program's own loop runs while the popup is open.
    MSG msg;
    while (!closed) {
        if (GetMessageW(&msg, nullptr, 0, 0) <= 0) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            menu.hide();
            break;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    // The triggered signal comes before the popup hides.
    QCoreApplication::processEvents();
    if (chosen != 0 && pWnd && pWnd->m_hWnd)
        ::PostMessageW(pWnd->m_hWnd, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(chosen), 0), 0);
    return TRUE;
}

namespace {
constexpr char kKeyCommand[] = "pxKeyCommand";
}  // namespace

void platform::AddKeyCommand(HWND window, const wchar_t* key, UINT commandId)
{
    QWidget* widget = platform::classlib::WidgetOf(window);
    if (!widget)
        return;
    auto* shortcut = new QShortcut(QKeySequence(QString::fromWCharArray(key)), widget);
    shortcut->setObjectName(QString::fromLatin1(kKeyCommand));
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(shortcut, &QShortcut::activated, widget,
                     [window, commandId] { ::SendMessageW(window, WM_COMMAND, MAKEWPARAM(commandId, 0), 0); });
}

void platform::EnableKeyCommands(HWND window, bool enabled)
{
    if (QWidget* widget = platform::classlib::WidgetOf(window))
        for (QShortcut* shortcut : widget->findChildren<QShortcut*>(QString::fromLatin1(kKeyCommand), Qt::FindDirectChildrenOnly))
            shortcut->setEnabled(enabled);
}
