// The alarm screen: the date and time of an alarm for the selected recording
// and its text. It stores nothing: after IDOK the caller reads the time and
// the text and adds the alarm.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "platform/classlib/classlib.h"
#include "recorder/skin/BitmapButton.h"
#include "recorder/skin/BitmapSlider.h"

class CAlarmDialog : public CDialog {
public:
    explicit CAlarmDialog(CWnd* pParent = nullptr);
    ~CAlarmDialog() override;

    // The moment the screen proposes from (the current local time unless
    // set before it opens, as tests do).
    void SetNow(std::int64_t now) { m_now = now; }

    // Results, after IDOK: seconds since the epoch, and the text's lines up
    // to the first empty one, each ended by "\n". 0 and empty before.
    std::int64_t m_alarmTime = 0;
    std::wstring m_alarmText;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    const MessageMap* GetMessageMap() const override;

private:
    void OnCancelCommand();
    LRESULT OnLButtonDown(WPARAM wParam, LPARAM lParam);
    LRESULT OnActivate(WPARAM wParam, LPARAM lParam);

    CCommandBar m_menuBar;
    std::optional<std::int64_t> m_now;
    CDateTimeCtrl m_date;
    CDateTimeCtrl m_time;
    CEdit m_text;
    std::map<int, CBitmapButton> m_buttons;
    CBitmapSlider m_slider;
};
