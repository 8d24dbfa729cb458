/*
 * Turns a tap-and-hold on a row into a popup menu whose first two entries depend on whether the
 * row's file has an alarm. OnChildNotify picks out the gesture; OnTapAndHold finds the row, looks
 * up the alarm and shows the menu, which SetContextMenu must have handed over beforehand.
 */
#include "recorder/skin/MyListCtrl.h"

#include <cstdint>
#include <string>

#include "alarms/AlarmStore.h"

namespace {

// Positions in the popup of menu 172.
constexpr UINT kAddAlarmPosition = 0;
constexpr UINT kRemoveAlarmPosition = 1;
// RecordingListRows writes the path into this same column; the two must change together.
constexpr int kPathColumn = 2;

}  // namespace

CMyListCtrl::~CMyListCtrl() = default;

void CMyListCtrl::SetContextMenu(std::unique_ptr<CMenu> menu) { m_pContextMenu = std::move(menu); }

BOOL CMyListCtrl::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    if (message == WM_NOTIFY && header && header->code == GN_CONTEXTMENU) {
        OnTapAndHold(*reinterpret_cast<const NMRGINFO*>(header));
        *pResult = 0;
        return TRUE;
    }
    return CListCtrl::OnChildNotify(message, wParam, lParam, pResult);
}

void CMyListCtrl::OnTapAndHold(const NMRGINFO& info)
{
    // The copy is converted for HitTest; the popup is placed with the untouched screen
    // coordinates.
    POINT at = info.ptAction;
    ScreenToClient(&at);
    if (at.x > 1)
        at.x -= 1;
    const int row = HitTest(at);
    if (row < 0 || !m_pContextMenu)
        return;
    std::int64_t time = 0;
    std::wstring text;
    std::int32_t id = 0;
    // Only whether an alarm exists matters here; the time, text and id are not used.
    const bool hasAlarm = alarms::FindAlarmForFile(GetItemText(row, kPathColumn), time, text, id);
    CMenu* popup = m_pContextMenu->GetSubMenu(0);
    if (!popup)
        return;
    popup->EnableMenuItem(kAddAlarmPosition, MF_BYPOSITION | (hasAlarm ? MF_GRAYED : MF_ENABLED));
    popup->EnableMenuItem(kRemoveAlarmPosition, MF_BYPOSITION | (hasAlarm ? MF_ENABLED : MF_GRAYED));
    // The parent is the menu's owner and so receives the chosen command.
    popup->TrackPopupMenu(0, info.ptAction.x, info.ptAction.y, GetParent());
}
