// The soft-key bar.

#include <QHBoxLayout>
#include <QPointer>
#include <QAccessible>
#include <QPushButton>
#include <QShortcut>
#include <QWidget>

#include "platform/classlib/internal.h"

struct CCommandBar::Impl {
    CWnd* owner = nullptr;
    QPointer<QWidget> bar;
    CMenu menu;
    std::vector<QPointer<QPushButton>> keys;

    void Press(int index)
    {
        if (!owner || !owner->m_hWnd || index < 0 || index >= static_cast<int>(menu.GetMenuItemCount()))
            return;
        if (CMenu* popup = menu.GetSubMenu(index)) {
            // The owner sets the popup's items before it opens.
            owner->SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(popup), MAKELPARAM(static_cast<WORD>(index), 0));
            // It opens upwards from the bar, against the outer side of its
            // key: the left key's left edge, the right key's right edge.
            QWidget* screen = platform::classlib::ScreenWidget();
            const QWidget* key = keys[static_cast<std::size_t>(index)];
            const int top = bar->mapTo(screen, QPoint(0, 0)).y();
            const bool rightKey = index > 0 && index + 1 == static_cast<int>(keys.size());
            const QPoint corner = key->mapTo(screen, rightKey ? QPoint(key->width(), 0) : QPoint(0, 0));
            popup->TrackPopupMenu((rightKey ? TPM_RIGHTALIGN : TPM_LEFTALIGN) | TPM_BOTTOMALIGN, corner.x(), top, owner);
        } else if (menu.GetMenuState(static_cast<UINT>(index), MF_BYPOSITION) != MF_GRAYED) {
            owner->PostMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(menu.GetMenuItemID(index)), 0), 0);
        }
    }
};

CCommandBar::CCommandBar() : m_impl(std::make_unique<Impl>()) {}

CCommandBar::~CCommandBar() { DestroyWindow(); }

BOOL CCommandBar::Create(CWnd* pParentWnd)
{
    if (!pParentWnd || !pParentWnd->Widget() || m_impl->bar)
        return FALSE;
    m_impl->owner = pParentWnd;
    QWidget* parent = pParentWnd->Widget();
    const int height = platform::GetDialogBaseUnits().cy * 2;
    auto* bar = new QWidget(parent);
    bar->setAutoFillBackground(true);
    QPalette palette = bar->palette();
    palette.setColor(QPalette::Window, QColor(24, 52, 92));
    palette.setColor(QPalette::ButtonText, Qt::white);
    bar->setPalette(palette);
    bar->setGeometry(0, GetSystemMetrics(SM_CYSCREEN) - height, GetSystemMetrics(SM_CXSCREEN), height);
    platform::classlib::SetAccessibleRoleOf(bar, QAccessible::ToolBar);
    bar->setAccessibleName(QStringLiteral("Soft keys"));
    new QHBoxLayout(bar);
    const int margin = platform::classlib::MulDiv(4, platform::classlib::TheScreen().dpi, 96);
    bar->layout()->setContentsMargins(margin, 0, margin, 0);
    bar->show();
    bar->raise();
    m_impl->bar = bar;
    return TRUE;
}

BOOL CCommandBar::InsertMenuBar(UINT nMenuID)
{
    if (!m_impl->bar || !m_impl->menu.LoadMenu(nMenuID))
        return FALSE;
    auto* layout = static_cast<QHBoxLayout*>(m_impl->bar->layout());
    const UINT count = m_impl->menu.GetMenuItemCount();
    for (UINT i = 0; i < count; ++i) {
        auto* key = new QPushButton(QString::fromStdWString(m_impl->menu.GetMenuString(static_cast<int>(i))), m_impl->bar);
        key->setFlat(true);
        key->setFocusPolicy(Qt::NoFocus);
        // A key takes the bar's whole height: a tap anywhere above or below
        // its text presses it.
        key->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
        Impl* impl = m_impl.get();
        QObject::connect(key, &QPushButton::clicked, [impl, i] { impl->Press(static_cast<int>(i)); });
        if (i > 0)
            layout->addStretch();
        layout->addWidget(key);
        m_impl->keys.push_back(key);
    }
    // On a desktop keyboard F1 and F2 are the left and right soft keys, as
    // handheld emulators map them, and the Menu key opens the menu of the
    // key that has one (the right one first). A key's shortcut works only
    // while its screen takes input.
    int menuKey = -1;
    for (int i = static_cast<int>(count) - 1; i >= 0 && menuKey < 0; --i)
        if (m_impl->menu.GetSubMenu(i))
            menuKey = i;
    for (UINT i = 0; i < count; ++i) {
        QPushButton* key = m_impl->keys[i];
        QList<QKeySequence> presses;
        const QString name = platform::classlib::SoftKeyShortcut(static_cast<int>(i), static_cast<int>(count));
        if (!name.isEmpty())
            presses.append(QKeySequence(name));
        if (static_cast<int>(i) == menuKey)
            presses.append(QKeySequence(Qt::Key_Menu));
        for (const QKeySequence& press : presses) {
            auto* shortcut = new QShortcut(press, key);
            shortcut->setContext(Qt::WindowShortcut);
            QObject::connect(shortcut, &QShortcut::activated, key, &QPushButton::click);
        }
        if (!name.isEmpty()) {
            key->setToolTip(name);
            key->setAccessibleDescription(name);
        }
    }
    return TRUE;
}

CMenu* CCommandBar::GetMenu() { return m_impl->menu.m_node ? &m_impl->menu : nullptr; }

std::vector<std::wstring> CCommandBar::GetKeyTexts() const
{
    std::vector<std::wstring> texts;
    for (const auto& key : m_impl->keys)
        if (key)
            texts.push_back(key->text().toStdWString());
    return texts;
}

void CCommandBar::PressKey(int nKey) { m_impl->Press(nKey); }

BOOL CCommandBar::DestroyWindow()
{
    if (!m_impl->bar)
        return FALSE;
    delete m_impl->bar.data();
    m_impl->keys.clear();
    m_impl->menu.DestroyMenu();
    m_impl->owner = nullptr;
    return TRUE;
}

BOOL SHFullScreen(HWND hwndRequester, DWORD /*dwState*/) { return IsWindow(hwndRequester); }
