// The folder selection, offscreen, driven by keys and commands as a person
// would drive it.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QWidget>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/base/text.h"
#include "recorder/resources/Resources.h"
#include "recorder/screens/FolderSelDlg.h"
#include "tests/recorder/screens/ScreenScript.h"
#include "tests/support/ScreenSupport.h"
#include "tests/support/TestSupport.h"

using namespace resources;

namespace {

// Opens the modal folder dialog and checks the tree it shows, the path it hands back and the
// folders left on disk. A test first lays out folders and storage settings, then queues its steps
// in a ScreenScript, since DoModal holds the thread until the dialog ends. The steps run inside
// that loop and save what they see in locals, which the expectations read afterwards. If the
// callback given to Start runs, DoModal returns 3, which is neither IDOK (1) nor IDCANCEL (2), so
// the test fails on its result.
constexpr int kRescued = 3;

class FolderSelDlgTest : public testing::Test {
protected:
    // The environment belongs to the process and outlives a test, so the card setting is replaced
    // here; a test with a card sets its own path before it opens the dialog.
    void SetUp() override
    {
        parlex_test::StartScreen();
        resources::RegisterRecorderResources();
        m_parlex = parlex_test::TestRoot() + "/documents/Parlex";
        Folder(parlex_test::TestRoot() + "/documents");
        Folder(m_parlex);
        unsetenv("PARLEX_STORAGE_CARDS");
        setenv("PARLEX_STORAGE_CARDS", "", 1);
    }

    // mkdir makes only the last part of a path, so callers create parents first. A folder that
    // already exists is kept with its contents.
    static void Folder(const std::string& path) { mkdir(path.c_str(), 0755); }
    // stat follows links, so a link to a folder counts as one; a missing path gives false.
    static bool IsFolder(const std::string& path)
    {
        struct stat st{};
        return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    // Needs the dialog's window to exist, which is why each script waits for m_hWnd before its
    // first step.
    static CTreeCtrl& Tree(CFolderSelDlg& dialog) { return *static_cast<CTreeCtrl*>(dialog.GetDlgItem(IDC_FOLDER_TREE)); }

    // The tree as text: each item indented by its depth.
    static std::string Outline(CTreeCtrl& tree, HTREEITEM from, int depth = 0)
    {
        std::string out;
        // Walks depth first: an item's line, then its children, then its next sibling. Starting at
        // the root item therefore covers both storages, and an item without children adds nothing,
        // because the loop ends at once on a null item.
        for (HTREEITEM item = from; item; item = tree.GetNextSiblingItem(item)) {
            // Two spaces a level: "2026" at depth 2 is indented by four.
            out += std::string(static_cast<std::size_t>(depth) * 2, ' ') + platform::ToUtf8(tree.GetItemText(item)) + "\n";
            out += Outline(tree, tree.GetChildItem(item), depth + 1);
        }
        return out;
    }

    std::string m_parlex;
    AnsweredMessageBoxes m_boxes;
    // Refers to the texts inside m_boxes, so m_boxes must stay declared above it: members are
    // initialised in the order of their declaration.
    std::vector<std::string>& m_messages = m_boxes.texts;
};

TEST_F(FolderSelDlgTest, BothStoragesAreReadWholeAndTheInitialPathIsFoundInAnyCase)
{
    // Made in the order Work, Ideas but expected as Ideas, Work, so the outline also checks the
    // sorting.
    Folder(m_parlex + "/Work");
    Folder(m_parlex + "/Work/2026");
    Folder(m_parlex + "/Ideas");
    const std::string card = parlex_test::MakeTempFolder("card");
    Folder(card + "/Parlex");
    Folder(card + "/Parlex/Card Notes");
    setenv("PARLEX_STORAGE_CARDS", card.c_str(), 1);

    CFolderSelDlg dialog;
    dialog.SetInitialPath(L"\\MY DOCUMENTS\\parlex\\WORK\\2026");
    ScreenScript script;
    std::string outline, selected;
    script.WaitFor([&] { return dialog.m_hWnd != nullptr; }, "the dialog")
        .Do([&] {
            outline = Outline(Tree(dialog), Tree(dialog).GetRootItem());
            // Read before the OK command, while the tree still exists.
            selected = platform::ToUtf8(Tree(dialog).GetItemText(Tree(dialog).GetSelectedItem()));
            dialog.SendMessage(WM_COMMAND, IDOK);
        });
    script.Start([&] { dialog.EndDialog(kRescued); });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(outline, "Internal Storage\n  Ideas\n  Work\n    2026\nExternal Storage\n  Card Notes\n");
    EXPECT_EQ(selected, "2026");
    // The path comes back in the spelling of the folders on disk, not in the capitals given to
    // SetInitialPath.
    EXPECT_EQ(dialog.GetSelectedPath(), L"\\My Documents\\Parlex\\Work\\2026");
}

// A link to a folder shows as a folder; a folder already on the way down
// (a loop, "/", the folders above the documents) is shown but not entered.
TEST_F(FolderSelDlgTest, LinksShowAsFoldersButNoFolderIsEnteredTwiceOnOnePath)
{
    const std::string synced = parlex_test::MakeTempFolder("synced");
    Folder(synced + "/Inside");
    // Closes a loop: "back" leads to the folder that holds "Inside", which is already on the way
    // down.
    symlink(synced.c_str(), (synced + "/Inside/back").c_str());
    struct Case {
        int line;
        std::vector<std::pair<std::string, std::string>> links;  // link below Parlex -> its target
        std::string outline;                                     // of the tree that opens
    };
    // A relative target counts from the folder holding the link. "sub/up" to ".." is Parlex
    // itself, and "home" to "../.." is the folder above documents; both are already on the path,
    // so they show without children. The synced folder is not, so it is entered once, down to
    // "back".
    const Case cases[] = {
        {__LINE__, {{"sub/up", ".."}, {"self", "."}}, "Internal Storage\n  self\n  sub\n    up\n"},
        {__LINE__, {{"root", "/"}}, "Internal Storage\n  root\n  sub\n"},
        {__LINE__, {{"home", "../.."}}, "Internal Storage\n  home\n  sub\n"},
        {__LINE__, {{"sub/synced", synced}}, "Internal Storage\n  sub\n    synced\n      Inside\n        back\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Removes the links of the case before. rm deletes a link and not what it points to, so
        // the synced folder survives for the last case.
        std::system(("rm -rf '" + m_parlex + "'").c_str());
        Folder(m_parlex);
        // Must exist before the links are made, since some of them lie inside it.
        Folder(m_parlex + "/sub");
        for (const auto& [link, target] : c.links)
            ASSERT_EQ(symlink(target.c_str(), (m_parlex + "/" + link).c_str()), 0) << link;
        CFolderSelDlg dialog;
        ScreenScript script;
        std::string outline;
        script.WaitFor([&] { return dialog.m_hWnd != nullptr; }, "the dialog")
            .Do([&] {
                outline = Outline(Tree(dialog), Tree(dialog).GetRootItem());
                dialog.EndDialog(IDCANCEL);
            });
        script.Start([&] { dialog.EndDialog(kRescued); });
        EXPECT_EQ(dialog.DoModal(), IDCANCEL);
        EXPECT_EQ(outline, c.outline);
    }
}

// A folder tapped and then "OK" is the one chosen, on either storage.
TEST_F(FolderSelDlgTest, AFolderTappedIsTheOneChosen)
{
    Folder(m_parlex + "/Ideas");
    Folder(m_parlex + "/Work");
    const std::string card = parlex_test::MakeTempFolder("card");
    Folder(card + "/Parlex");
    Folder(card + "/Parlex/Card Notes");
    setenv("PARLEX_STORAGE_CARDS", card.c_str(), 1);
    struct Case {
        int line;
        std::wstring initial;   // the folder selected as the dialog opens
        std::string tapped;     // the item's text
        std::wstring chosen;    // the path handed back
    };
    // The cases go from no initial path, to a move within one storage, to a move across to the
    // card, and last to a root item, which stands for the Parlex folder of its storage.
    const Case cases[] = {
        {__LINE__, L"", "Work", L"\\My Documents\\Parlex\\Work"},
        {__LINE__, L"\\My Documents\\Parlex\\Work", "Ideas", L"\\My Documents\\Parlex\\Ideas"},
        {__LINE__, L"\\My Documents\\Parlex\\Work", "Card Notes", L"\\Storage Card\\Parlex\\Card Notes"},
        {__LINE__, L"\\Storage Card\\Parlex\\Card Notes", "Internal Storage", L"\\My Documents\\Parlex"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        CFolderSelDlg dialog;
        dialog.SetInitialPath(c.initial);
        ScreenScript script;
        bool tapped = false;
        // The result is kept and checked after the dialog closes, so a tap that found no item is
        // told apart from a wrong path.
        script.WaitFor([&] { return dialog.m_hWnd != nullptr; }, "the dialog")
            .Do([&] { tapped = TapItem(Tree(dialog).Widget(), c.tapped); })
            .Do([&] { dialog.SendMessage(WM_COMMAND, IDOK); });
        script.Start([&] { dialog.EndDialog(kRescued); });
        EXPECT_EQ(dialog.DoModal(), IDOK);
        EXPECT_TRUE(tapped);
        EXPECT_EQ(platform::ToUtf8(dialog.GetSelectedPath()), platform::ToUtf8(c.chosen));
    }
}

// A new folder is proposed a free name and made when its label is left,
// also when the edit is cancelled; an empty name cannot be made.
TEST_F(FolderSelDlgTest, ANewFolderIsNamedInPlaceAndMadeWhenTheEditEnds)
{
    struct Case {
        int line;
        std::string typed;   // replaces the proposed name; empty types nothing
        int ending;          // the key that ends the edit
        std::string made;    // the folder made below Parlex
    };
    const Case cases[] = {
        {__LINE__, "Trips", Qt::Key_Return, "Trips"},
        {__LINE__, "", Qt::Key_Escape, "New Folder (3)"},  // cancelled: the proposed name all the same
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Starts each case from the same folders; otherwise "Trips" from the first would appear in
        // the second outline.
        std::system(("rm -rf '" + m_parlex + "'").c_str());
        Folder(m_parlex);
        // Takes the plain name, (1) and (2), the last with a file, so the first free name is "New
        // Folder (3)".
        Folder(m_parlex + "/New Folder");
        Folder(m_parlex + "/New Folder (1)");
        parlex_test::WriteFile(m_parlex + "/New Folder (2)", "a file takes the name too");
        CFolderSelDlg dialog;
        dialog.SetInitialPath(L"\\My Documents\\Parlex");
        ScreenScript script;
        std::string proposed, outline;
        script.WaitFor([&] { return dialog.m_hWnd != nullptr; }, "the dialog")
            .Do([&] { dialog.SendMessage(WM_COMMAND, ID_NEW_FOLDER); })  // "New Folder"
            .WaitFor([&] { return Tree(dialog).GetEditControl() != nullptr; }, "the editor")
            .Do([&] {
                QWidget* editor = Tree(dialog).GetEditControl()->Widget();
                proposed = qobject_cast<QLineEdit*>(editor)->text().toStdString();
                // With nothing typed, the editor keeps the proposed name, which the folder then
                // gets.
                if (!c.typed.empty())
                    TypeText(editor, c.typed);
                PressKey(editor, c.ending);
            })
            .WaitFor([&] { return Tree(dialog).GetEditControl() == nullptr; }, "the edit ended")
            .Do([&] {
                // Read only once the editor is gone, because the folder is made as the edit ends.
                outline = Outline(Tree(dialog), Tree(dialog).GetRootItem());
                dialog.SendMessage(WM_COMMAND, IDOK);
            });
        script.Start([&] { dialog.EndDialog(kRescued); });
        EXPECT_EQ(dialog.DoModal(), IDOK);
        EXPECT_EQ(proposed, "New Folder (3)");
        EXPECT_TRUE(IsFolder(m_parlex + "/" + c.made));
        // Last among its siblings, as made; the tree sorts it at the next opening.
        EXPECT_EQ(outline, "Internal Storage\n  New Folder\n  New Folder (1)\n  " + c.made + "\n");
        // No item is tapped after the edit, so this also shows that the new folder is the selected
        // one.
        EXPECT_EQ(dialog.GetSelectedPath(), platform::FromUtf8("\\My Documents\\Parlex\\" + c.made));
        EXPECT_TRUE(m_messages.empty());
    }
}

TEST_F(FolderSelDlgTest, EnterChoosesWithoutReadingTheBoxAndOkReadsIt)
{
    for (const bool enter : {true, false}) {
        SCOPED_TRACE(enter ? "Enter" : "OK");
        CFolderSelDlg dialog;
        // Starts as the opposite of what the box is set to below, so the value left afterwards
        // tells whether the box was read.
        dialog.m_bIncludeSubfolders = FALSE;
        ScreenScript script;
        script.WaitFor([&] { return dialog.m_hWnd != nullptr; }, "the dialog")
            .Do([&] {
                // Changes only the control. The member follows on OK and stays FALSE on Enter.
                static_cast<CButton*>(dialog.GetDlgItem(IDC_INCLUDE_SUBFOLDERS))->SetCheck(BST_CHECKED);
                if (enter)
                    PressKey(Tree(dialog).Widget(), Qt::Key_Return);
                else
                    dialog.SendMessage(WM_COMMAND, IDOK);
            });
        script.Start([&] { dialog.EndDialog(kRescued); });
        EXPECT_EQ(dialog.DoModal(), IDOK);
        EXPECT_EQ(dialog.m_bIncludeSubfolders, enter ? FALSE : TRUE);
        EXPECT_EQ(dialog.GetSelectedPath(), L"\\My Documents\\Parlex");  // nothing chosen: the first root
    }
}

TEST_F(FolderSelDlgTest, AFolderWithAFileIsNotDeletedAndAnEmptyOneIs)
{
    Folder(m_parlex + "/Full");
    parlex_test::WriteFile(m_parlex + "/Full/memo.wav", "x");
    Folder(m_parlex + "/Empty");
    // The order matters: "Empty" is still there for the outline of the first pass and gone in that
    // of the second.
    for (const std::string name : {"Full", "Empty"}) {
        SCOPED_TRACE(name);
        CFolderSelDlg dialog;
        // The initial path selects the folder that the delete command acts on.
        dialog.SetInitialPath(platform::FromUtf8("\\My Documents\\Parlex\\" + name));
        ScreenScript script;
        std::string outline;
        script.WaitFor([&] { return dialog.m_hWnd != nullptr; }, "the dialog")
            .Do([&] { dialog.SendMessage(WM_COMMAND, ID_DELETE_FOLDER); })  // "Delete Folder"
            .Do([&] {
                outline = Outline(Tree(dialog), Tree(dialog).GetRootItem());
                dialog.EndDialog(IDCANCEL);
            });
        script.Start([&] { dialog.EndDialog(kRescued); });
        EXPECT_EQ(dialog.DoModal(), IDCANCEL);
        if (name == "Full") {
            // Compares the whole list, so any other message recorded during this pass would fail
            // it too.
            EXPECT_EQ(m_messages, std::vector<std::string>{"Cannot delete folder\n\\My Documents\\Parlex\\Full"});
            EXPECT_TRUE(IsFolder(m_parlex + "/Full"));
            EXPECT_EQ(outline, "Internal Storage\n  Empty\n  Full\n");
        } else {
            EXPECT_FALSE(IsFolder(m_parlex + "/Empty"));
            EXPECT_EQ(outline, "Internal Storage\n  Full\n");
        }
    }
}

}  // namespace
