// The alarm screen: the date and time of an alarm for the selected recording
// and its text. It stores nothing: after IDOK the caller reads the time and
// the text and adds the alarm.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "recorder/screens/SecondaryScreen.h"

class CAlarmDialog : public CSecondaryScreen {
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

private:
    std::optional<std::int64_t> m_now;
    CDateTimeCtrl m_date;
    CDateTimeCtrl m_time;
    CEdit m_text;
};
