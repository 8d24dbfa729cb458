/*
 * Lets the user pick a folder from a tree of internal storage and the storage card, and make or
 * delete folders there. Each tree item carries an index into m_paths, which holds the full paths;
 * m_selected is the index of the chosen item, and GetSelectedPath turns it back into a path. No
 * entry is removed until FillTree rebuilds everything, so an index stays good after other folders
 * are deleted. A new folder takes two steps: OnNewFolder adds an item and opens its label, and
 * OnEndLabelEdit creates the directory, with m_newFolderPending set in between.
 */
#include "recorder/screens/FolderSelDlg.h"

#include "platform/base/text.h"
#include "platform/files/files.h"
#include "recorder/resources/Resources.h"
#include "recorder/skin/Scaling.h"
#include "recorder/skin/SkinFrame.h"
#include "recorder/skin/SkinImages.h"
#include "recorder/storage/FolderTrail.h"
#include "recorder/storage/RecordingsLibrary.h"

using namespace resources;

namespace {

// Counts the terminating zero, so the longest path kept has 259 characters.
constexpr std::size_t kMaxPath = 260;

constexpr int kInternalImage = 0;
constexpr int kCardImage = 1;
constexpr int kFolderImage = 2;

}  // namespace

CFolderSelDlg::CFolderSelDlg(CWnd* pParent)
    : CSecondaryScreen(IDD_FOLDER_SELECT, IDR_FOLDER_MENU, ScreenKind::FolderSelection, pParent)
{
}

CFolderSelDlg::~CFolderSelDlg() = default;

const MessageMap* CFolderSelDlg::GetMessageMap() const
{
    // The first entry links to the base class's map. The qualified call matters: a plain one is
    // virtual and would come back to this method.
    static const MessageMap map{CSecondaryScreen::GetMessageMap(),
                                {MapNotify(IDC_FOLDER_TREE, TVN_SELCHANGEDW, &CFolderSelDlg::OnSelChanged),
                                 MapNotify(IDC_FOLDER_TREE, TVN_BEGINLABELEDITW, &CFolderSelDlg::OnBeginLabelEdit),
                                 MapNotify(IDC_FOLDER_TREE, TVN_ENDLABELEDITW, &CFolderSelDlg::OnEndLabelEdit),
                                 MapNotify(IDC_FOLDER_TREE, NM_RETURN, &CFolderSelDlg::OnTreeReturn),
                                 MapNotify(IDC_FOLDER_TREE, NM_CLICK, &CFolderSelDlg::OnTreeClick),
                                 MapCommand(ID_NEW_FOLDER, &CFolderSelDlg::OnNewFolder),
                                 MapCommand(ID_DELETE_FOLDER, &CFolderSelDlg::OnDeleteFolder),
                                 MapMessage(WM_INITMENUPOPUP, &CFolderSelDlg::OnInitMenuPopup)}};
    return &map;
}

void CFolderSelDlg::DoDataExchange(CDataExchange* pDX)
{
    CSecondaryScreen::DoDataExchange(pDX);
    // The controls have to be bound before the check box is read or set below.
    DDX_Control(pDX, IDC_FOLDER_TREE, m_tree);
    DDX_Control(pDX, IDC_INCLUDE_SUBFOLDERS, m_includeSubfolders);
    DDX_Control(pDX, IDC_INCLUDE_LABEL, m_label);
    // The check box: into the box when the dialog opens, back at "OK".
    if (pDX->m_bSaveAndValidate)
        m_bIncludeSubfolders = m_includeSubfolders.GetCheck() == BST_CHECKED;
    else
        m_includeSubfolders.SetCheck(m_bIncludeSubfolders ? BST_CHECKED : BST_UNCHECKED);
}

BOOL CFolderSelDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    if (!InitFrame())
        return -1;
    m_label.ModifyStyle(0, 0x000D);
    m_label.SetBackgroundColor(kLabelColor);
    CreateFolderImages(m_images);
    m_tree.SetImageList(&m_images, TVSIL_NORMAL);
    // The check box's words are the label beside it.
    platform::SetAccessibleName(m_tree.m_hWnd, L"Folders");
    platform::SetAccessibleName(m_includeSubfolders.m_hWnd, L"Include Subfolders");
    FillTree();
    return TRUE;
}

void CFolderSelDlg::FillTree()
{
    m_paths.clear();
    // 0 is the index of Internal Storage, inserted first, and so the choice when nothing else is
    // selected.
    m_selected = 0;
    m_tree.DeleteAllItems();

    HTREEITEM internal = m_tree.InsertItem(L"Internal Storage", TVI_ROOT, TVI_LAST);
    m_paths.push_back(kStoreRecordingsFolder);
    m_tree.SetItemData(internal, 0);
    FolderTrail internalTrail(kStoreRecordingsFolder);
    AddSubfolders(kStoreRecordingsFolder, internal, internalTrail);
    m_tree.SetItemImage(internal, kInternalImage, kInternalImage);

    // The card's root appears as soon as a card is found, even if its Parlex folder does not exist
    // yet; AddSubfolders then finds nothing to add.
    if (const std::wstring card = FindStorageCard(); !card.empty()) {
        const std::wstring path = card + L"\\Parlex";
        HTREEITEM external = m_tree.InsertItem(L"External Storage", TVI_ROOT, TVI_LAST);
        m_paths.push_back(path);
        m_tree.SetItemData(external, m_paths.size() - 1);
        m_tree.SetItemImage(external, kCardImage, kCardImage);
        FolderTrail externalTrail(path);
        AddSubfolders(path, external, externalTrail);
    }

    if (!m_path.empty()) {
        // When the path is not in the tree, m_selected stays 0.
        if (HTREEITEM item = FindItemForPath(m_path)) {
            m_tree.SelectItem(item);
            m_selected = static_cast<int>(m_tree.GetItemData(item));
        }
    }
}

// Goes depth first and gives each folder its index on the way: with Internal Storage at 0, its
// first subfolder gets 1, that folder's only child 2 and the next subfolder 3.
void CFolderSelDlg::AddSubfolders(const std::wstring& parent, HTREEITEM parentItem, FolderTrail& trail)
{
    const std::wstring pattern = parent + L"\\*";
    if (pattern.size() >= kMaxPath)
        return;
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoStandard, &found, FindExSearchLimitToDirectories,
                                     nullptr, 0);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        // Limiting the search to directories is only a hint to the file system, so files can still
        // turn up.
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            continue;
        const std::wstring path = parent + L"\\" + found.cFileName;
        if (path.size() >= kMaxPath)
            continue;  // deeper than the paths the program can hold
        HTREEITEM item = m_tree.InsertItem(found.cFileName, parentItem, TVI_SORT);
        m_paths.push_back(path);
        m_tree.SetItemData(item, m_paths.size() - 1);
        m_tree.SetItemImage(item, kFolderImage, kFolderImage);
        // A link back to a folder above (a loop) is shown but not gone into.
        if (const FolderTrail::Step inside(trail, path); inside)
            AddSubfolders(path, item, trail);
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

HTREEITEM CFolderSelDlg::FindItemForPath(const std::wstring& path) const
{
    for (std::size_t i = 0; i < m_paths.size(); ++i) {
        if (platform::EqualsNoCase(m_paths[i], path))
            return FindItemWithData(m_tree.GetFirstVisibleItem(), i);
    }
    return nullptr;
}

// Looks at an item, then everything below it, then its next sibling. A null start, as for an item
// without children, ends the recursion.
HTREEITEM CFolderSelDlg::FindItemWithData(HTREEITEM from, DWORD_PTR data) const
{
    for (HTREEITEM item = from; item; item = m_tree.GetNextSiblingItem(item)) {
        if (m_tree.GetItemData(item) == data)
            return item;
        if (HTREEITEM below = FindItemWithData(m_tree.GetChildItem(item), data))
            return below;
    }
    return nullptr;
}

std::wstring CFolderSelDlg::GetSelectedPath() const
{
    if (m_selected < 0 || static_cast<std::size_t>(m_selected) >= m_paths.size())
        return {};
    return m_paths[static_cast<std::size_t>(m_selected)];
}

void CFolderSelDlg::OnSelChanged(NMHDR*, LRESULT* pResult)
{
    HTREEITEM item = m_tree.GetSelectedItem();
    m_selected = item ? static_cast<int>(m_tree.GetItemData(item)) : 0;
    *pResult = 0;
}

void CFolderSelDlg::OnBeginLabelEdit(NMHDR*, LRESULT* pResult)
{
    // Only a new folder is named here; existing ones keep their names.
    *pResult = m_newFolderPending == 1 ? 0 : 1;
}

void CFolderSelDlg::OnEndLabelEdit(NMHDR*, LRESULT* pResult)
{
    *pResult = 0;
    // The text in the editor is the name, also when the edit was cancelled.
    CEdit* editor = m_tree.GetEditControl();
    HTREEITEM item = m_tree.GetSelectedItem();
    if (editor && item) {
        const std::wstring name = editor->GetWindowText();
        const std::size_t index = m_tree.GetItemData(item);
        // Until the directory exists, m_paths[index] holds the parent's path: parent "\Memos" and
        // name "Trips" give "\Memos\Trips". A failure leaves the entry and m_newFolderPending
        // alone, so a second try starts from the parent again.
        const std::wstring path = m_paths[index] + L"\\" + name;
        if (!CreateDirectoryW(path.c_str(), nullptr)) {
            MessageBoxW(m_hWnd, (L"Cannot create folder " + path).c_str(), nullptr, MB_OK);
            return;  // still naming: the user may edit the label again
        }
        // The 0 in pResult makes the tree drop the edited text, so the label is set here.
        m_tree.SetItemText(item, name);
        m_paths[index] = path;
        m_selected = static_cast<int>(index);
    }
    m_newFolderPending = 0;
}

void CFolderSelDlg::OnNewFolder()
{
    HTREEITEM parentItem = m_tree.GetSelectedItem();
    if (!parentItem)
        return;
    const std::wstring parent = m_paths[m_tree.GetItemData(parentItem)];
    std::wstring name = L"New Folder";
    // The name is only a proposal. If "New Folder" and "New Folder (1)" exist, the loop ends with
    // "New Folder (2)".
    for (int n = 1; PathExists(parent + L"\\" + name); ++n)
        name = L"New Folder (" + std::to_wstring(n) + L")";
    HTREEITEM item = m_tree.InsertItem(name, parentItem, TVI_LAST);
    m_paths.push_back(parent);  // the new folder's own path once it exists
    m_tree.SetItemData(item, m_paths.size() - 1);
    m_tree.SetItemImage(item, kFolderImage, kFolderImage);
    // OnEndLabelEdit works on the selected item, and OnBeginLabelEdit refuses the edit unless the
    // pending flag is 1, so both are set before EditLabel.
    m_tree.SelectItem(item);
    m_newFolderPending = 1;
    m_tree.EditLabel(item);
}

void CFolderSelDlg::OnDeleteFolder()
{
    HTREEITEM item = m_tree.GetSelectedItem();
    if (!item)
        return;
    const std::wstring& path = m_paths[m_tree.GetItemData(item)];
    // RemoveDirectoryW takes only an empty folder. The entry in m_paths stays, because erasing it
    // would shift the indexes held by later items.
    if (RemoveDirectoryW(path.c_str()))
        m_tree.DeleteItem(item);
    else
        MessageBoxW(m_hWnd, (L"Cannot delete folder\n" + path).c_str(), nullptr, MB_OK);
}

void CFolderSelDlg::OnTreeReturn(NMHDR*, LRESULT* pResult)
{
    // Enter chooses at once; the check box is not read.
    *pResult = 0;
    EndDialog(IDOK);
}

void CFolderSelDlg::OnTreeClick(NMHDR*, LRESULT* pResult) { *pResult = 0; }

LRESULT CFolderSelDlg::OnInitMenuPopup(WPARAM wParam, LPARAM)
{
    auto* popup = reinterpret_cast<CMenu*>(wParam);
    // Worked out anew each time a menu opens. While a folder is being named, its entry in m_paths
    // still holds the parent's path, so Delete Folder would act on the parent.
    const UINT state = m_newFolderPending ? MF_GRAYED : MF_ENABLED;
    popup->EnableMenuItem(ID_NEW_FOLDER, MF_BYCOMMAND | state);
    popup->EnableMenuItem(ID_DELETE_FOLDER, MF_BYCOMMAND | state);
    return 0;
}
