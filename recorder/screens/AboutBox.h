// The about box: the product's name, its version, the maker's notice and a
// button that opens the maker's home page; and the update check, which hands
// the maker's update page to the user's browser. The program itself neither
// downloads nor compares versions.
#pragma once

#include <string>

#include "recorder/screens/SecondaryScreen.h"

class CAboutBox : public CSecondaryScreen {
public:
    explicit CAboutBox(CWnd* pParent = nullptr);
    ~CAboutBox() override;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    const MessageMap* GetMessageMap() const override;

private:
    void OnHomePage();

    CStatic m_title;
    CStatic m_version;
    CStatic m_notice;
    CBitmapButton m_link;
    CFont m_labelFont;
    CFont m_displayFont;
};

// The addresses on the maker's web site (the "WebSite" setting).
std::wstring HomePageAddress();
std::wstring UpdateAddress();

// Opens the update page in the user's browser; nothing shows when it cannot.
void CheckForUpdate();
