// Menus from the program's resources, and popups shown on the device screen.

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QPointer>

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

void Fill(QMenu& menu, CMenu::Node& node, UINT& chosen)
{
    for (auto& item : node.items) {
        if (item->separator) {
            menu.addSeparator();
        } else if (item->IsPopup()) {
            Fill(*menu.addMenu(QString::fromStdWString(item->text)), *item, chosen);
        } else {
            QAction* action = menu.addAction(QString::fromStdWString(item->text));
            action->setEnabled(!item->grayed);
            const UINT command = item->command;
            QObject::connect(action, &QAction::triggered, [&chosen, command] { chosen = command; });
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

BOOL CMenu::TrackPopupMenu(UINT /*nFlags*/, int x, int y, CWnd* pWnd)
{
    if (!m_node)
        return FALSE;
    QMenu menu(platform::classlib::ScreenWidget());
    UINT chosen = 0;
    Fill(menu, *m_node, chosen);
    bool closed = false;
    QObject::connect(&menu, &QMenu::aboutToHide, [&closed] {
        closed = true;
        PostMessageW(nullptr, WM_NULL, 0, 0);
    });
    menu.popup(platform::classlib::ScreenWidget()->mapToGlobal(QPoint(x, y)));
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
