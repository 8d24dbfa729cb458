// The folder selection: one tree of the recordings folders on the internal
// storage and on the first storage card, read whole when it opens. The user
// picks a folder, makes a new one and names it in place, deletes an empty
// one, and ticks "Include Subfolders". The dialog hands its choice back and
// changes no setting itself.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "recorder/screens/SecondaryScreen.h"
#include "recorder/skin/TransparentStatic.h"

class FolderTrail;

class CFolderSelDlg : public CSecondaryScreen {
public:
    explicit CFolderSelDlg(CWnd* pParent = nullptr);
    ~CFolderSelDlg() override;

    void SetInitialPath(const std::wstring& path) { m_path = path; }
    // After IDOK: the chosen folder.
    std::wstring GetSelectedPath() const;

    BOOL m_bIncludeSubfolders = FALSE;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    const MessageMap* GetMessageMap() const override;

private:
    void FillTree();
    void AddSubfolders(const std::wstring& parent, HTREEITEM parentItem, FolderTrail& trail);
    HTREEITEM FindItemForPath(const std::wstring& path) const;
    HTREEITEM FindItemWithData(HTREEITEM from, DWORD_PTR data) const;
    void OnSelChanged(NMHDR* pNMHDR, LRESULT* pResult);
    void OnBeginLabelEdit(NMHDR* pNMHDR, LRESULT* pResult);
    void OnEndLabelEdit(NMHDR* pNMHDR, LRESULT* pResult);
    void OnTreeReturn(NMHDR* pNMHDR, LRESULT* pResult);
    void OnTreeClick(NMHDR* pNMHDR, LRESULT* pResult);
    void OnNewFolder();
    void OnDeleteFolder();
    LRESULT OnInitMenuPopup(WPARAM wParam, LPARAM lParam);

    CImageList m_images;
    std::vector<std::wstring> m_paths;  // an item's data is its index here
    int m_selected = 0;
    int m_newFolderPending = 0;
    std::wstring m_path;
    CTreeCtrl m_tree;
    CButton m_includeSubfolders;
    CTransparentStatic m_label;
};
