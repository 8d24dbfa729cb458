// The settings screen: the sample rate of new recordings and whether the
// side button starts a recording. Both are read when it opens; OK writes
// both, with a fresh registration of the Today item; Cancel writes nothing.
#pragma once

#include "recorder/screens/SecondaryScreen.h"

class CSettingsDialog : public CSecondaryScreen {
public:
    explicit CSettingsDialog(CWnd* pParent = nullptr);
    ~CSettingsDialog() override;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;

private:
    CComboBox m_rates;
    CButton m_sideButton;
    CComboBox m_sendFormats;
};
