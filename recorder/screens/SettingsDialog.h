// The settings screen: the sample rate of new recordings and whether the
// side button starts a recording. Both are read when it opens; OK writes
// both, with a fresh registration of the Today item; Cancel writes nothing.
#pragma once

#include <map>

#include "platform/classlib/classlib.h"
#include "recorder/skin/BitmapButton.h"
#include "recorder/skin/BitmapSlider.h"

class CSettingsDialog : public CDialog {
public:
    explicit CSettingsDialog(CWnd* pParent = nullptr);
    ~CSettingsDialog() override;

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
    CComboBox m_rates;
    CButton m_sideButton;
    std::map<int, CBitmapButton> m_buttons;
    CBitmapSlider m_slider;
};
