// The recordings list: a list view that opens the recording commands on
// tap-and-hold over a row, with "Add Alarm" or "Remove Alarm" offered as the
// row's recording has an alarm or not.
#pragma once

#include <memory>

#include "platform/classlib/classlib.h"

class CMyListCtrl : public CListCtrl {
public:
    ~CMyListCtrl() override;
    // Its first popup is the one shown; none shows nothing.
    void SetContextMenu(std::unique_ptr<CMenu> menu);

protected:
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;

private:
    void OnTapAndHold(const NMRGINFO& info);

    std::unique_ptr<CMenu> m_pContextMenu;
};
