// The main screen's commands on the selected recording, offscreen: which are
// offered, delete, rename and the alarms.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QWidget>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "alarms/AlarmScheduling.h"
#include "alarms/AlarmStore.h"
#include "platform/base/text.h"
#include "recorder/resources/Resources.h"
#include "recorder/screens/FolderSelDlg.h"
#include "recorder/screens/MainDialog.h"
#include "recorder/screens/RecordDialog.h"
#include "recorder/screens/TrimDialog.h"
#include "recorder/storage/RecordingLength.h"
#include "recorder/audio/WaveMarks.h"
#include "recorder/screens/RequestMessages.h"
#include "recorder/storage/Settings.h"
#include "tests/recorder/audio/AudioFixtures.h"
#include "tests/recorder/screens/ScreenScript.h"
#include "tests/support/ScreenSupport.h"
#include "tests/support/TestSupport.h"

using namespace resources;

namespace {

// The result the callback given to script.Start ends a screen with. It differs from the IDOK that
// the tests expect from DoModal, so a run ended by that callback fails instead of passing for a
// normal end.
constexpr int kRescued = 3;
// The order matters: the first test pairs entry i here with entry i of its own names array and
// counts to a written-out 8. A command added here needs its name at the same place there, and the
// loop's bound raised.
constexpr UINT kRecordingCommands[] = {ID_ADD_ALARM, ID_REMOVE_ALARM, ID_DELETE_FILE, ID_RENAME_FILE,
                                       ID_MOVE_FILE,  ID_APPEND,       ID_SEND_MAIL,   ID_BEAM_FILE};

// The recording's path as the alarm store keys it, with backslashes, while the disk checks use
// m_parlex and forward slashes. A memo in a subfolder is therefore Device("Trips\\b.wav") for its
// alarm but Exists("Trips/b.wav") for its file.
std::wstring Device(const std::string& name) { return L"\\My Documents\\Parlex\\" + platform::FromUtf8(name); }

int AlarmsOf(const std::string& name)
{
    // Every alarm of the recording (FindAlarmForFile gives the first only):
    // the ids handed out from 100 on, each read.
    int count = 0;
    // Ids 100 to 119 are read, so an alarm with an id of 120 or more would not be counted. A test
    // that hands out more than twenty ids needs a wider range here.
    for (std::int32_t id = 100; id < 120; ++id) {
        std::wstring path, text;
        std::int64_t time = 0;
        // An id without an alarm is simply passed over. Case is ignored in the comparison, so an
        // alarm stored under "memo.wav" also counts for "Memo.WAV".
        if (alarms::ReadAlarm(id, path, time, text) && platform::EqualsNoCase(path, Device(name)))
            ++count;
    }
    return count;
}

class FileCommandsTest : public testing::Test {
protected:
    void SetUp() override
    {
        parlex_test::StartScreen();
        RegisterRecorderResources();
        // The environment belongs to the process and outlives a test, so the audio choice is put
        // back to "none" here each time. PARLEX_SIM_CLOCK is not put back, which is why a test
        // that chooses "sim" sets both.
        setenv("PARLEX_AUDIO", "none", 1);
        m_parlex = parlex_test::TestRoot() + "/documents/Parlex";
        // mkdir makes one level at a time, so the parent comes first. The results are not looked
        // at, since a folder that already exists serves as well.
        mkdir((parlex_test::TestRoot() + "/documents").c_str(), 0755);
        mkdir(m_parlex.c_str(), 0755);
    }

    void Memo(const std::string& name)
    {
        parlex_test::WriteFile(m_parlex + "/" + name, audio_test::Wav(16000, 1, 16, audio_test::Noise(3200, 1)));
    }
    // Ten seconds, long enough to be playing when a request comes.
    void LongMemo(const std::string& name, std::uint32_t seed)
    {
        parlex_test::WriteFile(m_parlex + "/" + name, audio_test::Wav(16000, 1, 16, audio_test::Noise(320000, seed)));
    }
    // a.wav, b.wav and c.wav; what b.wav holds.
    std::string ThreeMemos()
    {
        for (const char* name : {"a.wav", "b.wav", "c.wav"})
            Memo(name);
        return parlex_test::ReadFile(m_parlex + "/b.wav");
    }
    bool Exists(const std::string& name) const { return access((m_parlex + "/" + name).c_str(), F_OK) == 0; }

    // The cast is unchecked and the control is dereferenced at once, so this may only be called
    // while the screen has its window, that is from within script steps.
    static CListCtrl& List(CMainDialog& s) { return *static_cast<CListCtrl*>(s.GetDlgItem(IDC_RECORDINGS)); }
    // Sets the mark and, for a real row, the selected and focused state as well, as a tap on the
    // row would leave them. With -1 only the mark is cleared and no item's state is touched.
    static void Select(CMainDialog& s, int row)
    {
        List(s).SetSelectionMark(row);
        if (row >= 0)
            List(s).SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    }
    // The list as one string, each row followed by a space, so a single comparison covers order,
    // names and alarm images. Two rows, the second with an alarm, give "a.wav b.wav(alarm) "; an
    // empty list gives an empty string.
    static std::string Rows(CMainDialog& s)
    {
        std::string rows;
        for (int r = 0; r < List(s).GetItemCount(); ++r) {
            // Only the image is asked for, so the text pointer can stay null; the name is read
            // separately. Image 1 is the one that marks a recording with an alarm.
            LVITEMW item{LVIF_IMAGE, r, 0, 0, 0, nullptr, 0, 0, 0};
            List(s).GetItem(&item);
            rows += platform::ToUtf8(List(s).GetItemText(r, 0)) + (item.iImage == 1 ? "(alarm)" : "") + " ";
        }
        return rows;
    }

    // In the folder selection a command opened: the item pick finds, and OK.
    static void ChooseFolder(CMainDialog& s, const std::function<HTREEITEM(CTreeCtrl&)>& pick)
    {
        // The dialog is dereferenced unchecked, so a script must first wait until it is open and
        // has its window. When pick finds nothing, the tree's selection stays as it was and OK is
        // pressed all the same, so a missing folder shows up in the test's later checks.
        CFolderSelDlg& dialog = *s.GetOpenFolderDialog();
        auto& tree = *static_cast<CTreeCtrl*>(dialog.GetDlgItem(IDC_FOLDER_TREE));
        if (HTREEITEM item = pick(tree))
            tree.SelectItem(item);
        dialog.SendMessage(WM_COMMAND, IDOK);
    }

    // Runs the main screen through the steps, then ends it.
    void Run(const std::function<void(ScreenScript&, CMainDialog&)>& steps)
    {
        // DoModal blocks until the screen ends, so the whole script has to be laid out beforehand.
        // The steps callback is called before there is a window: code directly in it may only add
        // to the script, and whatever touches the screen belongs inside a Do or WaitFor.
        CMainDialog screen;
        ScreenScript script;
        script.WaitFor([&] { return screen.m_hWnd != nullptr; }, "the main screen");
        steps(script, screen);
        // Added after the caller's steps, so it ends the screen only when they have all run. A
        // test must not end the main screen itself.
        script.Do([&] { screen.EndDialog(IDOK); });
        script.Start([&] { screen.EndDialog(kRescued); });
        EXPECT_EQ(screen.DoModal(), IDOK);
        // Checked besides the result, since a screen that closed by itself with IDOK would
        // otherwise hide the steps that never ran.
        EXPECT_TRUE(script.Done());
    }

    // A tap on the soft key showing the text.
    static void TapSoftKey(const char* text)
    {
        for (QWidget* widget : QApplication::allWidgets())
            if (auto* key = qobject_cast<QPushButton*>(widget); key && key->text() == text) {
                Tap(key, key->width() / 2, key->height() / 2);
                return;
            }
        ADD_FAILURE() << "no soft key " << text;
    }
    static std::string SoftKeys(CMainDialog& s)
    {
        std::string keys;
        for (const std::wstring& key : s.GetSoftKeys())
            keys += (keys.empty() ? "" : "/") + platform::ToUtf8(key);
        return keys;
    }

    std::string m_parlex;
    const std::string m_trash = parlex_test::TestRoot() + "/xdg-data/Trash";
    AnsweredMessageBoxes m_boxes;
};

TEST_F(FileCommandsTest, TheCommandsOfferedFollowTheSelectionAndItsAlarm)
{
    Memo("alarmed.wav");
    Memo("plain.wav");
    ASSERT_TRUE(alarms::AddAlarm(Device("alarmed.wav"), 1893456000, L"Call"));
    // The rows stand in name order, so alarmed.wav is row 0 and plain.wav row 1. Adding and
    // removing an alarm exclude each other: a selected recording offers seven of the eight
    // commands, and no selection offers none.
    const struct {
        int line;
        int row;  // -1: none selected
        std::string enabled;
    } cases[] = {
        {__LINE__, -1, ""},
        {__LINE__, 0, "remove delete rename move append mail beam "},  // alarmed.wav
        {__LINE__, 1, "add delete rename move append mail beam "},     // plain.wav
    };
    const char* names[] = {"add", "remove", "delete", "rename", "move", "append", "mail", "beam"};
    Run([&](ScreenScript& script, CMainDialog& screen) {
        script.Do([&] {
            for (const auto& c : cases) {
                SCOPED_TRACE(c.line);
                Select(screen, c.row);
                // A fresh menu for each case, so that an item greyed for the row before cannot
                // carry over into this one.
                CMenu menu;
                // Inside a lambda an ASSERT leaves only the lambda. A failure here skips the
                // remaining cases, but the script still goes on and ends the screen.
                ASSERT_TRUE(menu.LoadMenu(IDR_FILE_MENU));
                CMenu* popup = menu.GetSubMenu(0);
                // The screen settles which items are grey when a popup is about to open. Sending
                // that message alone runs this code without showing a menu, and because
                // SendMessage returns only when it is handled, the states can be read right after
                // it.
                screen.SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(popup), 0);
                std::string enabled;
                for (int i = 0; i < 8; ++i)
                    if (!(popup->GetMenuState(kRecordingCommands[i], MF_BYCOMMAND) & MF_GRAYED))
                        enabled += std::string(names[i]) + " ";
                EXPECT_EQ(enabled, c.enabled);
            }
        });
    });
}

TEST_F(FileCommandsTest, DeleteAsksMovesTheMemoToTheTrashWithItsAlarmsOrSaysWhyNot)
{
    const std::string content = ThreeMemos();
    ASSERT_TRUE(alarms::AddAlarm(Device("b.wav"), 1893456000, L"one"));
    ASSERT_TRUE(alarms::AddAlarm(Device("b.wav"), 1893459600, L"two"));
    std::string refused, deleted, failed, keys;
    Run([&](ScreenScript& script, CMainDialog& screen) {
        script
            .Do([&] {
                m_boxes.yesNo = IDNO;
                Select(screen, 1);
                screen.SendMessage(WM_COMMAND, ID_DELETE_FILE);
                refused = Rows(screen);
                m_boxes.yesNo = IDYES;
                screen.SendMessage(WM_COMMAND, ID_DELETE_FILE);
                deleted = Rows(screen);
                keys = SoftKeys(screen);
                // A file gone behind the list's back cannot be deleted.
                unlink((m_parlex + "/c.wav").c_str());
                Select(screen, List(screen).GetItemCount() - 1);
                screen.SendMessage(WM_COMMAND, ID_DELETE_FILE);
                failed = Rows(screen);
                // Backspace on the list is Delete File.
                m_boxes.yesNo = IDNO;
                Select(screen, 0);
                PressKey(List(screen).Widget(), Qt::Key_Backspace);
            });
    });
    EXPECT_EQ(refused, "a.wav b.wav(alarm) c.wav ");
    EXPECT_EQ(deleted, "a.wav c.wav ");
    EXPECT_EQ(keys, "Undo/Menu");
    EXPECT_FALSE(Exists("b.wav"));
    EXPECT_TRUE(parlex_test::ReadFile(m_trash + "/files/b.wav") == content);
    EXPECT_EQ(AlarmsOf("b.wav"), 0);
    EXPECT_EQ(failed, "a.wav c.wav ");
    // Each question names the memo and says where it goes; a memo gone
    // meanwhile cannot go to the Trash, and cannot be deleted either.
    const auto question = [](const std::string& name) { return "Move \u201C" + name + "\u201D to the Trash?"; };
    const std::string forGood = "Are you sure you want to delete this recording?\n\n\u201C" "c.wav"
                                "\u201D\n\nThis operation cannot be undone.";
    EXPECT_EQ(m_boxes.texts, (std::vector<std::string>{question("b.wav"), question("b.wav"), forGood,
                                                        "Error: 2\n\\My Documents\\Parlex\\c.wav\nThere is no such file.",
                                                        question("a.wav")}));
    EXPECT_TRUE(Exists("a.wav"));
}

// For five seconds after a delete the left soft key is "Undo" (F1): the
// memo comes back under its name with its alarm, selected; where a new memo
// has taken the name, beside it. Then the key is "Record New" again and the
// memo stays in the Trash. Where no trash takes the memo, the question of
// a delete for good is asked, and it is deleted for good.
TEST_F(FileCommandsTest, UndoBringsADeletedMemoBackForAWhileAndWithoutATrashItIsDeletedForGood)
{
    const std::string b = ThreeMemos();
    ASSERT_TRUE(alarms::AddAlarm(Device("b.wav"), 1893456000, L"Call"));
    std::string undone, selected, keysAfterUndo, keysLater, beside;
    Run([&](ScreenScript& script, CMainDialog& screen) {
        script
            .Do([&] {
                Select(screen, 1);  // b.wav
                screen.SendMessage(WM_COMMAND, ID_DELETE_FILE);
                TapSoftKey("Undo");
            })
            .WaitFor([&] { return List(screen).GetItemCount() == 3; }, "the memo back")
            .Do([&] {
                undone = Rows(screen);
                selected = platform::ToUtf8(List(screen).GetItemText(List(screen).GetSelectionMark(), 0));
                keysAfterUndo = SoftKeys(screen);
                Select(screen, 0);  // a.wav
                screen.SendMessage(WM_COMMAND, ID_DELETE_FILE);
            })
            .WaitFor([&] { return SoftKeys(screen) == "Record New/Menu"; }, "the offer to undo ended")
            .Do([&] {
                keysLater = SoftKeys(screen);
                Select(screen, 1);  // c.wav
                screen.SendMessage(WM_COMMAND, ID_DELETE_FILE);
                parlex_test::WriteFile(m_parlex + "/c.wav", "RIFF new");  // a new memo takes the name
                screen.SendMessage(WM_COMMAND, ID_UNDO_DELETE);
                beside = Rows(screen) + "selected " +
                         platform::ToUtf8(List(screen).GetItemText(List(screen).GetSelectionMark(), 0));
            });
    });
    EXPECT_EQ(undone, "a.wav b.wav(alarm) c.wav ");
    EXPECT_EQ(selected, "b.wav");
    EXPECT_EQ(keysAfterUndo, "Record New/Menu");
    EXPECT_TRUE(parlex_test::ReadFile(m_parlex + "/b.wav") == b);
    EXPECT_EQ(AlarmsOf("b.wav"), 1);
    EXPECT_EQ(keysLater, "Record New/Menu");
    EXPECT_FALSE(Exists("a.wav"));
    EXPECT_TRUE(access((m_trash + "/files/a.wav").c_str(), F_OK) == 0);
    EXPECT_EQ(beside, "b.wav(alarm) c (2).wav selected c (2).wav");
    EXPECT_EQ(parlex_test::ReadFile(m_parlex + "/c.wav"), "RIFF new");

    // A home trash that cannot be made (a file where it would be): only the
    // delete for good is offered.
    std::filesystem::remove_all(m_trash);
    parlex_test::WriteFile(m_trash, "");
    m_boxes.texts.clear();
    Run([&](ScreenScript& script, CMainDialog& screen) {
        script.Do([&] {
            Select(screen, 0);  // b.wav
            screen.SendMessage(WM_COMMAND, ID_DELETE_FILE);
        });
    });
    EXPECT_EQ(m_boxes.texts, (std::vector<std::string>{"Are you sure you want to delete this recording?\n\n\u201Cb.wav"
                                                        "\u201D\n\nThis operation cannot be undone."}));
    EXPECT_FALSE(Exists("b.wav"));
    EXPECT_EQ(AlarmsOf("b.wav"), 0);
    // Nothing went where Qt puts what it finds no trash for: the current folder.
    EXPECT_FALSE(std::filesystem::exists("files"));
    EXPECT_FALSE(std::filesystem::exists("info"));
    unlink(m_trash.c_str());
}

TEST_F(FileCommandsTest, RenameAddsWavRefusesTakenAndFolderNamesAndTheAlarmFollows)
{
    const std::string kRefused = "MoveFile: error 123\nThe name is not valid.\n";
    // The extension is added only where it is missing, whatever its case: "memo" becomes memo.wav
    // while "Memo.WAV" stays as typed. An empty or unchanged name ends quietly, and a refused one
    // leaves old.wav in place with the reason in the message.
    const struct {
        int line;
        std::string typed;
        std::string file;     // the recording's name afterwards
        std::string message;  // what was said, if anything
    } cases[] = {
        {__LINE__, "memo", "memo.wav", ""},
        {__LINE__, "Memo.WAV", "Memo.WAV", ""},
        {__LINE__, "other", "old.wav", "MoveFile: error 183\nA file of that name already exists."},  // taken
        {__LINE__, "", "old.wav", ""},
        {__LINE__, "old", "old.wav", ""},                                            // the same name
        // Never into another folder, nor hidden, nor blank: what is wrong is said.
        {__LINE__, "sub/new", "old.wav", kRefused + "A name cannot hold \"/\": it separates folders."},
        {__LINE__, "sub\\new", "old.wav", kRefused + "A name cannot hold \"\\\": it separates folders."},
        {__LINE__, ".wav", "old.wav", kRefused + "A name cannot begin with \".\": the file would be hidden."},
        {__LINE__, ".memo", "old.wav", kRefused + "A name cannot begin with \".\": the file would be hidden."},
        {__LINE__, "   ", "old.wav", kRefused + "A name needs a letter or digit, not spaces alone."},
        {__LINE__, "  .wav", "old.wav", kRefused + "A name needs a letter or digit, not spaces alone."},
        {__LINE__, " memo ", " memo .wav", ""},                                      // spaces around a name
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Clears what the case before may have left. A remaining "memo.wav" or " memo .wav" would
        // sort ahead of old.wav, and row 0, which the script selects, would then be the wrong
        // recording.
        for (const char* name : {"old.wav", "memo.wav", "Memo.WAV", "other.wav", " memo .wav"})
            unlink((m_parlex + "/" + name).c_str());
        Memo("old.wav");
        Memo("other.wav");
        // From the second case on the folder is already there and the call fails harmlessly. It
        // has to exist so that "sub/new" names a possible target, and the refusal comes from the
        // rule on names, not from a missing folder.
        mkdir((m_parlex + "/sub").c_str(), 0755);
        ASSERT_TRUE(alarms::AddAlarm(Device("old.wav"), 1893456000, L"Call"));
        m_boxes.texts.clear();
        Run([&](ScreenScript& script, CMainDialog& screen) {
            script.Do([&] {
                      Select(screen, 0);  // old.wav
                      screen.SendMessage(WM_COMMAND, ID_RENAME_FILE);
                  })
                .WaitFor([&] { return List(screen).GetEditControl() != nullptr; }, "the name editor")
                .Do([&] {
                    QWidget* editor = List(screen).GetEditControl()->Widget();
                    // The editor opens with the old name selected, so typing replaces it. Typing
                    // nothing would leave the old name standing, so the empty name needs a real
                    // key press.
                    if (c.typed.empty())
                        PressKey(editor, Qt::Key_Delete);  // the selected old name goes
                    else
                        TypeText(editor, c.typed);
                    PressKey(editor, Qt::Key_Return);
                })
                .WaitFor([&] { return List(screen).GetEditControl() == nullptr; }, "the edit ended");
        });
        EXPECT_TRUE(Exists(c.file));
        EXPECT_EQ(m_boxes.texts, c.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.message});
        // Exactly one in every case: after a rename the alarm is found under the new name, after a
        // refusal still under the old one.
        EXPECT_EQ(AlarmsOf(c.file), 1);
        EXPECT_FALSE(Exists("sub/new.wav"));
        // Without this, a case that leaves the recording as old.wav would leave its alarm too, and
        // the next case, which adds another, would count two.
        alarms::RemoveAlarmsForFile(Device(c.file));
    }
}

TEST_F(FileCommandsTest, AddAlarmAndRemoveAlarmChangeTheStoreAndTheRowsImage)
{
    Memo("memo.wav");
    std::string added, kept, removed;
    Run([&](ScreenScript& script, CMainDialog& screen) {
        script.Do([&] {
                  Select(screen, 0);
                  // The call stays inside the alarm screen's loop until that screen closes, so the
                  // next steps run while this one has not yet returned.
                  screen.SendMessage(WM_COMMAND, ID_ADD_ALARM);  // the alarm screen's own loop
              })
            .WaitFor([&] { return screen.GetOpenAlarmDialog() && screen.GetOpenAlarmDialog()->m_hWnd; }, "the alarm screen")
            .Do([&] { screen.GetOpenAlarmDialog()->SendMessage(WM_COMMAND, IDOK); })
            .WaitFor([&] { return !screen.GetOpenAlarmDialog(); }, "the alarm screen closed")
            .Do([&] {
                added = Rows(screen);
                m_boxes.yesNo = IDNO;
                // Answering No must keep both the alarm and the row's image. The same row is still
                // selected for the second try, which is why the identical question is expected
                // twice.
                screen.SendMessage(WM_COMMAND, ID_REMOVE_ALARM);
                kept = Rows(screen);
                m_boxes.yesNo = IDYES;
                screen.SendMessage(WM_COMMAND, ID_REMOVE_ALARM);
                removed = Rows(screen);
            });
    });
    EXPECT_EQ(added, "memo.wav(alarm) ");
    EXPECT_EQ(kept, "memo.wav(alarm) ");
    EXPECT_EQ(removed, "memo.wav ");
    EXPECT_EQ(AlarmsOf("memo.wav"), 0);
    EXPECT_EQ(m_boxes.texts, (std::vector<std::string>{"Are you sure you want to remove alarm for this recording?",
                                                        "Are you sure you want to remove alarm for this recording?"}));
}

TEST_F(FileCommandsTest, MoveTakesTheRecordingAndItsAlarmIntoTheFolderChosen)
{
    Memo("a.wav");
    Memo("b.wav");
    mkdir((m_parlex + "/Trips").c_str(), 0755);
    ASSERT_TRUE(alarms::AddAlarm(Device("b.wav"), 1893456000, L"Call"));
    std::string after;
    // Neither a row nor the -1 of an empty selection, so a step that never ran cannot pass for a
    // mark that was read.
    int mark = -2;
    Run([&](ScreenScript& script, CMainDialog& screen) {
        script.Do([&] {
                  Select(screen, 1);  // b.wav, the last row
                  screen.SendMessage(WM_COMMAND, ID_MOVE_FILE);
              })
            .WaitFor([&] { return screen.GetOpenFolderDialog() && screen.GetOpenFolderDialog()->m_hWnd; },
                     "the folder selection")
            .Do([&] {
                ChooseFolder(screen, [](CTreeCtrl& tree) {
                    // Searches the folders directly below the root by name and gives null when
                    // none of them is Trips.
                    HTREEITEM item = tree.GetChildItem(tree.GetRootItem());
                    while (item && tree.GetItemText(item) != L"Trips")
                        item = tree.GetNextSiblingItem(item);
                    return item;
                });
            })
            .WaitFor([&] { return !screen.GetOpenFolderDialog(); }, "the folder selection closed")
            .Do([&] {
                after = Rows(screen);
                mark = List(screen).GetSelectionMark();
            });
    });
    EXPECT_EQ(after, "a.wav ");  // it leaves the list
    EXPECT_EQ(mark, 0);          // the row before the last is marked
    EXPECT_FALSE(Exists("b.wav"));
    EXPECT_TRUE(Exists("Trips/b.wav"));
    EXPECT_EQ(AlarmsOf("Trips\\b.wav"), 1);  // the alarm follows
    EXPECT_EQ(AlarmsOf("b.wav"), 0);
    EXPECT_TRUE(m_boxes.texts.empty());
}

TEST_F(FileCommandsTest, AppendRecordsMoreIntoTheFileOrSaysWhyItCannot)
{
    setenv("PARLEX_AUDIO", "sim", 1);
    setenv("PARLEX_SIM_CLOCK", "8", 1);
    Memo("memo.wav");  // 0.1 s
    // Format tag 3 in a WAV header means floating-point samples. The recorder appends to PCM only,
    // so this file is the one it must turn down. It sorts before memo.wav and takes row 0.
    parlex_test::WriteFile(m_parlex + "/float.wav", audio_test::Wav(16000, 1, 32, audio_test::Noise(6400, 2), 3));
    std::string before, after, afterRefusal;
    Run([&](ScreenScript& script, CMainDialog& screen) {
        script.Do([&] {
                  before = platform::ToUtf8(List(screen).GetItemText(1, 1));
                  Select(screen, 1);  // memo.wav
                  screen.SendMessage(WM_COMMAND, ID_APPEND);  // the record screen's own loop
              })
            .WaitFor([&] {
                return screen.GetOpenRecordDialog() && screen.GetOpenRecordDialog()->GetRecorder()->GetElapsedSeconds() >= 2;
            }, "two seconds appended")
            .Do([&] { screen.GetOpenRecordDialog()->SendMessage(WM_COMMAND, ID_STOP); })
            .WaitFor([&] { return !screen.GetOpenRecordDialog(); }, "the record screen closed")
            .Do([&] {
                // The length is read at the selection mark, not at a fixed row, so this also
                // checks that memo.wav is still the selected recording after the append. The text
                // ends in the five characters of "mm:ss", which the checks below split off.
                after = Rows(screen) + platform::ToUtf8(List(screen).GetItemText(List(screen).GetSelectionMark(), 1));
                Select(screen, 0);  // float.wav: not PCM
                screen.SendMessage(WM_COMMAND, ID_APPEND);
                afterRefusal = Rows(screen);
            });
    });
    EXPECT_EQ(before, "00:00");
    EXPECT_EQ(after.substr(0, after.size() - 5), "float.wav memo.wav ");
    // Comparing as text works because the length has a fixed width with leading zeros: "00:03"
    // sorts after "00:02". At least is enough, as the recording runs on a little until the stop is
    // handled.
    EXPECT_GE(after.substr(after.size() - 5), "00:02");  // the new length is shown
    EXPECT_EQ(afterRefusal, "float.wav memo.wav ");
    EXPECT_EQ(m_boxes.texts, std::vector<std::string>{"Unsupported sound format."});
    // 44 bytes of header, the 3200 bytes already there and two seconds at 32000 bytes each: 67244
    // bytes or more. A file that was overwritten from the start would lack the old part.
    EXPECT_GE(parlex_test::ReadFile(m_parlex + "/memo.wav").size(), 44u + 3200 + 2 * 32000);
}

// With "Send e-mail as" Opus, the mail program gets a copy in the cache
// whose decoded length is the memo's; a memo that cannot be encoded is
// said and nothing is sent; Beam File still sends the WAV.
TEST_F(FileCommandsTest, MailWithOpusChosenAttachesASmallerCopyFromTheCache)
{
    const std::string cache = parlex_test::MakeTempFolder("cache");
    setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    SetSendFormat(SendFormat::opus);
    const std::string spoken = parlex_test::TestRoot() + "/spoken.wav";
    // The && makes the command succeed only if both programs do. The memo is brought to 16000
    // samples a second, the rate it is decoded at below, so the two lengths can be compared
    // directly.
    ASSERT_EQ(std::system(("espeak-ng -w " + spoken + " 'Buy bread and milk on the way home' && sox " + spoken +
                           " -r 16000 '" + m_parlex + "/Buy bread.wav'").c_str()),
              0);
    parlex_test::WriteFile(m_parlex + "/float.wav", audio_test::Wav(16000, 1, 32, audio_test::Noise(3200, 1), 3));
    // A memo stopped at once: the encoder, given nothing, aborted the program.
    parlex_test::WriteFile(m_parlex + "/empty.wav", audio_test::Wav(48000, 1, 16, ""));
    const std::string bin = parlex_test::MakeTempFolder("bin"), sent = bin + "/sent";
    parlex_test::WriteFile(bin + "/xdg-email", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + sent + ".tmp' && mv '" + sent +
                                                   ".tmp' '" + sent + "'\n");
    chmod((bin + "/xdg-email").c_str(), 0755);
    const std::string savedPath = getenv("PATH");
    setenv("PATH", (bin + ":/usr/bin:/bin").c_str(), 1);

    Run([&](ScreenScript& script, CMainDialog& screen) {
        script.Do([&] {
            Select(screen, 0);  // "Buy bread.wav"
            screen.SendMessage(WM_COMMAND, ID_SEND_MAIL);
        });
    });
    ASSERT_TRUE(parlex_test::WaitUntil([&] { return access(sent.c_str(), F_OK) == 0; }));
    const std::string said = parlex_test::ReadFile(sent);
    // rfind with position 0 tests only the beginning, so this reads as "starts with". The copy
    // must lie in the outbox below the cache folder set above, not beside the memo.
    ASSERT_EQ(said.rfind("--attach\n" + cache + "/parlex/outbox/", 0), 0u) << said;
    // Cuts out the path alone: "--attach" and its line break take 9 characters, and the line break
    // at the end is the tenth one dropped.
    const std::string copy = said.substr(9, said.size() - 10);
    EXPECT_EQ(copy.substr(copy.rfind('/')), "/Buy bread.opus");
    int code = -1;
    parlex_test::RunShell("opusdec --quiet --rate 16000 '" + copy + "' " + bin + "/decoded.wav", &code);
    ASSERT_EQ(code, 0);
    const std::size_t memo = parlex_test::ReadFile(m_parlex + "/Buy bread.wav").size() - 44;
    const std::size_t decoded = parlex_test::ReadFile(bin + "/decoded.wav").size() - 44;
    // At 16000 samples a second a millisecond is 16 samples of 2 bytes, 32 bytes. The larger minus
    // the smaller avoids an unsigned difference wrapping round when the decoded copy is the
    // shorter one.
    EXPECT_LE(std::max(memo, decoded) - std::min(memo, decoded), 2u * 16);  // within a millisecond
    EXPECT_LT(parlex_test::ReadFile(copy).size() * 6, memo);
    EXPECT_TRUE(m_boxes.texts.empty());

    // The first mail's record has to go, or the last check could not tell whether either of the
    // next two memos was sent.
    unlink(sent.c_str());
    Run([&](ScreenScript& script, CMainDialog& screen) {
        script.Do([&] {
            Select(screen, 2);  // "float.wav"
            screen.SendMessage(WM_COMMAND, ID_SEND_MAIL);
            Select(screen, 1);  // "empty.wav"
            screen.SendMessage(WM_COMMAND, ID_SEND_MAIL);
        });
    });
    // The path and the chosen format hold beyond this test, so both are put back before the
    // checks, where a failing ASSERT would return early.
    setenv("PATH", savedPath.c_str(), 1);
    SetSendFormat(SendFormat::wav);
    ASSERT_EQ(m_boxes.texts.size(), 2u);
    for (const std::string& text : m_boxes.texts)
        EXPECT_EQ(text.rfind("The memo could not be made smaller to send; nothing was sent.\n", 0), 0u) << text;
    EXPECT_NE(m_boxes.texts[1].find("empty.wav: holds no sound"), std::string::npos) << m_boxes.texts[1];
    EXPECT_NE(access(sent.c_str(), F_OK), 0);
}

TEST_F(FileCommandsTest, MailAndBeamHandTheFileOnAsOneArgumentOrSayThereIsNoMailProgram)
{
    // The awkward characters would break a command line put together as text. The leading "-"
    // could be taken for an option if the bare name were handed over; the checks below expect the
    // full path.
    const std::string name = "-x 'quoted' \"memo\".wav";  // a leading "-", quotes and spaces
    Memo(name);
    // Stand-ins for the mail program and the Bluetooth senders: each writes
    // its arguments, one per line, then its name.
    const std::string bin = parlex_test::MakeTempFolder("bin");
    const std::string heard = parlex_test::MakeTempFolder("heard");
    // One argument per line makes a split visible: a path broken at its spaces would arrive as
    // several lines and fail the comparison.
    const auto standIn = [&](const std::string& program) {
        parlex_test::WriteFile(bin + "/" + program, "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '" + heard + "/" +
                                                        program + ".tmp'\nmv '" + heard + "/" + program + ".tmp' '" +
                                                        heard + "/" + program + "'\n");
        chmod((bin + "/" + program).c_str(), 0755);
    };
    // The mail program and the sender run on their own and may finish after the screen has closed,
    // so their output is waited for. EXPECT is used because an ASSERT cannot stand in a lambda
    // that returns a value; a program never heard gives an empty string.
    const auto heardBy = [&](const std::string& program) {
        const std::string file = heard + "/" + program;
        EXPECT_TRUE(parlex_test::WaitUntil([&] { return access(file.c_str(), F_OK) == 0; })) << program;
        return access(file.c_str(), F_OK) == 0 ? parlex_test::ReadFile(file) : std::string();
    };
    const std::string savedPath = getenv("PATH");
    setenv("PATH", (bin + ":/usr/bin:/bin").c_str(), 1);
    standIn("xdg-email");
    standIn("blueman-sendto");  // the first sender found: bluetooth-sendto is not there

    Run([&](ScreenScript& script, CMainDialog& screen) {
        script.Do([&] {
            Select(screen, 0);
            screen.SendMessage(WM_COMMAND, ID_SEND_MAIL);
            screen.SendMessage(WM_COMMAND, ID_BEAM_FILE);
        });
    });
    const std::string host = m_parlex + "/" + name;
    EXPECT_EQ(heardBy("xdg-email"), "--attach\n" + host + "\n");
    EXPECT_EQ(heardBy("blueman-sendto"), host + "\n");

    // Without a sender, beaming does nothing and says nothing.
    setenv("PATH", (heard + ":/nonexistent").c_str(), 1);
    Run([&](ScreenScript& script, CMainDialog& screen) {
        script.Do([&] {
            Select(screen, 0);
            screen.SendMessage(WM_COMMAND, ID_BEAM_FILE);
        });
    });
    EXPECT_TRUE(m_boxes.texts.empty());

    // Without a mail program (xdg-email ends at once saying it found no way
    // to send, or is not there at all), e-mail says so.
    parlex_test::WriteFile(bin + "/xdg-email", "#!/bin/sh\necho 'no method available' >&2\nexit 3\n");
    // The two ways of having no mail program: the first path finds the script that ends with 3,
    // the second is an empty folder where nothing is found. Each is expected to give the same
    // message once.
    for (const std::string& path : {bin + ":/usr/bin:/bin", parlex_test::MakeTempFolder("empty-bin")}) {
        setenv("PATH", path.c_str(), 1);
        Run([&](ScreenScript& script, CMainDialog& screen) {
            script.Do([&] {
                Select(screen, 0);
                screen.SendMessage(WM_COMMAND, ID_SEND_MAIL);
            });
        });
    }
    setenv("PATH", savedPath.c_str(), 1);
    const std::string noMail =
        "No mail program is set up to send the memo. Install one, or choose one for e-mail in the desktop's settings.";
    EXPECT_EQ(m_boxes.texts, (std::vector<std::string>{noMail, noMail}));
}

// The other programs' requests close whichever secondary screen is open,
// from inside its own loop: "ParlexPlay" 0 leaves the list empty, and
// "ParlexRecord" opens the record screen once the screen is gone.
// Trim...: the start handle moved by its slider's keys, the end one by a
// tap on the waveform near it; OK keeps exactly that part under the memo's
// name, with its alarm and the marks inside the part (moved with it), and
// the memo as it was goes to the Trash.
TEST_F(FileCommandsTest, TrimKeepsThePartBetweenTheHandlesAndTrashesTheMemoAsItWas)
{
    const std::string samples = audio_test::Noise(60 * 32000, 3);  // a minute
    const std::string memo = m_parlex + "/long.wav";
    parlex_test::WriteFile(memo, audio_test::Wav(16000, 1, 16, samples));
    {
        CFile file;
        CWaveHeader header;
        ASSERT_TRUE(file.Open(platform::FromUtf8(memo).c_str(), CFile::modeReadWrite) && header.Read(file));
        WriteMarks(file, header, {{16000 * 5, L"Mark 1"}, {16000 * 20, L"Budget"}, {16000 * 55, L"Mark 3"}});
    }
    const std::string original = parlex_test::ReadFile(memo);
    ASSERT_TRUE(alarms::AddAlarm(Device("long.wav"), 1893456000, L"Call"));
    int from = -1, to = -1;
    std::string rows, kept;
    Run([&](ScreenScript& script, CMainDialog& screen) {
        // Copied into each step: the steps run after this returns.
        const auto trim = [&screen] { return screen.GetOpenTrimDialog(); };
        script.Do([&] { Select(screen, 0); screen.PostMessage(WM_COMMAND, ID_TRIM); })
            .WaitFor([trim] { return trim() && trim()->m_hWnd; }, "the trim screen")
            .Do([&, trim] {
                // Ten seconds on by PageDown, as a keyboard moves it.
                auto& start = *static_cast<CSliderCtrl*>(trim()->GetDlgItem(IDC_TRIM_START));
                PressKey(start.Widget(), Qt::Key_PageDown);
                // A tap at 45 s on the waveform takes the end handle, nearer to it.
                CWnd& waveform = *trim()->GetDlgItem(IDC_TRIM_WAVEFORM);
                RECT client{};
                waveform.GetClientRect(&client);
                const LPARAM at = MAKELPARAM(client.right * 45 / 60, client.bottom / 2);
                waveform.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at);
                waveform.SendMessage(WM_LBUTTONUP, 0, at);
                from = trim()->KeptFrom();
                to = trim()->KeptTo();
                kept = platform::ToUtf8(trim()->GetDlgItem(IDC_TRIM_KEPT)->GetWindowText());
                trim()->SendMessage(WM_COMMAND, IDOK);
            })
            .WaitFor([trim] { return !trim(); }, "the trim screen closed")
            .Do([&] { rows = Rows(screen); });
    });
    EXPECT_EQ(from, 100);
    EXPECT_NEAR(to, 450, 2);
    EXPECT_EQ(kept, "Keeps " + platform::ToUtf8(MinutesAndSeconds(static_cast<DWORD>(to - from) / 10)) + " of 01:00");
    const std::size_t first = 16000 * 10 * 2, bytes = static_cast<std::size_t>(to - from) * 1600 * 2;
    const std::string now = parlex_test::ReadFile(memo);
    ASSERT_GE(now.size(), 44 + bytes);
    EXPECT_TRUE(now.substr(44, bytes) == samples.substr(first, bytes)) << "the part kept is not the part asked";
    EXPECT_EQ(parlex_test::SoxFrames(memo), static_cast<long>(bytes / 2));
    const MemoMarks marks = ReadMemoMarks(platform::FromUtf8(memo));
    ASSERT_EQ(marks.marks.size(), 1u);
    EXPECT_EQ(marks.marks[0], (WaveMark{16000 * 10, L"Budget"}));
    EXPECT_EQ(AlarmsOf("long.wav"), 1);
    EXPECT_EQ(rows, "long.wav(alarm) ");
    EXPECT_TRUE(parlex_test::ReadFile(m_trash + "/files/long.wav") == original);
}

TEST_F(FileCommandsTest, RequestsEndEachSecondaryScreenFirst)
{
    setenv("PARLEX_AUDIO", "sim", 1);
    setenv("PARLEX_SIM_CLOCK", "8", 1);
    g_recordMessage = RegisterWindowMessageW(kRecordMessageName);
    g_playMessage = RegisterWindowMessageW(kPlayMessageName);
    Memo("memo.wav");
    const struct {
        int line;
        UINT command;
        std::function<CDialog*(CMainDialog&)> open;
    } screens[] = {
        {__LINE__, ID_SETTINGS, [](CMainDialog& s) { return s.GetOpenSettingsDialog(); }},
        {__LINE__, ID_ADD_ALARM, [](CMainDialog& s) { return s.GetOpenAlarmDialog(); }},
        {__LINE__, ID_ABOUT, [](CMainDialog& s) { return s.GetOpenAboutDialog(); }},
        {__LINE__, IDC_FOLDER_BUTTON, [](CMainDialog& s) -> CDialog* { return s.GetOpenFolderDialog(); }},
        {__LINE__, ID_TRIM, [](CMainDialog& s) -> CDialog* { return s.GetOpenTrimDialog(); }},
    };
    for (const auto& c : screens) {
        SCOPED_TRACE(c.line);
        int rowsAfterPlay = -1;
        bool recorded = false;
        Run([&](ScreenScript& script, CMainDialog& screen) {
            const auto opened = [&] { return c.open(screen) && c.open(screen)->m_hWnd; };
            script.Do([&] { Select(screen, 0); screen.PostMessage(WM_COMMAND, c.command); })
                .WaitFor(opened, "the secondary screen")
                .Do([&] { screen.SendMessage(g_recordMessage, 0, 0); })
                .WaitFor([&] { return screen.GetOpenRecordDialog() && screen.GetOpenRecordDialog()->m_hWnd; },
                         "the record screen")
                .Do([&] {
                    recorded = !c.open(screen);
                    screen.SendMessage(g_recordMessage, 0, 0);  // the second press stops it
                })
                .WaitFor([&] { return !screen.GetOpenRecordDialog(); }, "the recording stopped")
                .Do([&] {
                    Select(screen, 0);
                    screen.PostMessage(WM_COMMAND, c.command);
                })
                .WaitFor(opened, "the secondary screen again")
                .Do([&] { screen.SendMessage(g_playMessage, 0, 0); })
                .WaitFor([&] { return !c.open(screen); }, "the screen ended by ParlexPlay")
                .Do([&] { rowsAfterPlay = List(screen).GetItemCount(); });
        });
        EXPECT_EQ(rowsAfterPlay, 0);
        EXPECT_TRUE(recorded);
    }
}

// The requests while a memo plays: "ParlexRecord" stops it and records;
// "ParlexPlay" stops it and plays the alarm's memo alone, consuming the
// alarm, or, for an id of no alarm, leaves the list empty.
TEST_F(FileCommandsTest, RequestsWhileAMemoPlays)
{
    setenv("PARLEX_AUDIO", "sim", 1);
    setenv("PARLEX_SIM_CLOCK", "1", 1);
    g_recordMessage = RegisterWindowMessageW(kRecordMessageName);
    g_playMessage = RegisterWindowMessageW(kPlayMessageName);
    LongMemo("a.wav", 1);
    LongMemo("b.wav", 2);
    ASSERT_TRUE(alarms::AddAlarm(Device("b.wav"), 1893456000, L"Call"));
    std::int64_t time = 0;
    std::wstring text;
    std::int32_t alarm = 0;
    ASSERT_TRUE(alarms::FindAlarmForFile(Device("b.wav"), time, text, alarm));
    // The order matters: the last case uses up the alarm, while the ones before it must leave it
    // alone. Each ends as "rows: " and nothing more when the id fits no alarm, because the list is
    // emptied and a.wav stopped.
    const struct {
        int line;
        UINT* message;
        LPARAM id;
        std::string after;  // the rows, and what plays or records
    } cases[] = {
        {__LINE__, &g_recordMessage, 0, "recording"},
        {__LINE__, &g_playMessage, 999, "rows: "},
        {__LINE__, &g_playMessage, -1, "rows: "},
        {__LINE__, &g_playMessage, alarm + (LPARAM{1} << 32), "rows: "},  // the alarm's number in its low bits only
        {__LINE__, &g_playMessage, alarm, "rows: b.wav playing b.wav"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        std::string after;
        Run([&](ScreenScript& script, CMainDialog& screen) {
            // With two memos listed and a.wav playing this is false. It turns true when the record
            // screen has its window, when nothing plays any more, or when the alarm's memo is the
            // only row left.
            const auto settled = [&] {
                return screen.GetOpenRecordDialog() ? screen.GetOpenRecordDialog()->m_hWnd != nullptr
                                                    : screen.GetPlayer() == nullptr || List(screen).GetItemCount() == 1;
            };
            script
                .Do([&] {
                    Select(screen, 0);
                    screen.SendMessage(WM_COMMAND, IDC_PLAY);
                })
                .WaitFor([&] { return screen.GetPlayer() != nullptr; }, "a.wav playing")
                .Do([&] { screen.PostMessage(*c.message, 0, c.id); })
                .WaitFor(settled, "the request done")
                .Do([&] {
                    if (screen.GetOpenRecordDialog()) {
                        after = screen.GetPlayer() ? "playing and recording" : "recording";
                        // The same request sent while recording stops it, which closes the record
                        // screen the next step waits for. In the other cases no such screen is
                        // open and that wait is over at once.
                        screen.SendMessage(g_recordMessage, 0, 0);
                    } else {
                        after = "rows: " + Rows(screen) +
                                (screen.GetPlayer() ? "playing " + platform::ToUtf8(screen.GetDlgItem(IDC_PLAY_FILE)->GetWindowText()) : "");
                    }
                })
                .WaitFor([&] { return !screen.GetOpenRecordDialog(); }, "the recording stopped")
                .Do([&] { screen.SendMessage(WM_COMMAND, IDC_STOP); });
        });
        EXPECT_EQ(after, c.after);
    }
    EXPECT_EQ(AlarmsOf("b.wav"), 0);  // consumed by its request
    EXPECT_TRUE(Exists("a.wav") && Exists("b.wav"));
}

// An alarm whose memo was deleted outside the program: asked to play, by a
// request or at start, it says so; the alarm is gone afterwards.
TEST_F(FileCommandsTest, AnAlarmWhoseMemoIsGoneSaysSo)
{
    g_playMessage = RegisterWindowMessageW(kPlayMessageName);
    Memo("here.wav");
    for (const bool atStart : {false, true}) {
        SCOPED_TRACE(atStart ? "at start" : "by request");
        Memo("gone.wav");
        ASSERT_TRUE(alarms::AddAlarm(Device("gone.wav"), 1893456000, L"Call"));
        std::int64_t time = 0;
        std::wstring text;
        std::int32_t alarm = 0;
        ASSERT_TRUE(alarms::FindAlarmForFile(Device("gone.wav"), time, text, alarm));
        ASSERT_EQ(unlink((m_parlex + "/gone.wav").c_str()), 0);
        m_boxes.texts.clear();
        // Set up by hand, not through Run, because the start-up case has to fill in the screen's
        // members before DoModal opens it.
        CMainDialog screen;
        if (atStart) {
            // What start-up does with the alarm's number on the command line.
            screen.m_bPlayAtStart = TRUE;
            screen.m_playAtStartPath = Device("gone.wav");
            alarms::DeleteAlarm(alarm);
        }
        ScreenScript script;
        script.WaitFor([&] { return screen.m_hWnd != nullptr; }, "the main screen");
        if (!atStart)
            script.Do([&] { screen.SendMessage(g_playMessage, 0, alarm); });
        // At start no step asks for the memo: the screen must come up with the message by itself.
        // By request the step before has asked, and the same wait serves both.
        script.WaitFor([&] { return !m_boxes.texts.empty(); }, "the message")
            .Do([&] { screen.EndDialog(IDOK); });
        script.Start([&] { screen.EndDialog(kRescued); });
        EXPECT_EQ(screen.DoModal(), IDOK);
        EXPECT_EQ(m_boxes.texts, std::vector<std::string>{"The recording of this alarm is no longer there."});
        EXPECT_EQ(screen.GetPlayer(), nullptr);
        EXPECT_EQ(AlarmsOf("gone.wav"), 0);
    }
}

// While a memo moves to another storage the screen takes no input, so
// another program's request (the side button, an alarm) waits until the
// memo has moved: a recording started then could not be stopped from the
// screen. The progress box's Cancel leaves the memo where it was. The copy
// is held up by a pipe in the memo's place that gives its bytes when the
// test writes them.
TEST_F(FileCommandsTest, WhileAMemoMovesToTheCardRequestsWaitAndCancelLeavesItWhereItWas)
{
    const std::string card = parlex_test::MakeTempFolder("card");
    if (mount("tmpfs", card.c_str(), "tmpfs", 0, "size=4m") != 0)
        GTEST_SKIP() << "cannot mount a test volume here";
    const std::shared_ptr<void> unmount(nullptr, [&](void*) { umount2(card.c_str(), MNT_DETACH); });
    mkdir((card + "/Parlex").c_str(), 0755);
    parlex_test::ScopedEnvironment environment;
    environment.Set("PARLEX_STORAGE_CARDS", card);
    environment.Set("PARLEX_AUDIO", "sim");
    environment.Set("PARLEX_SIM_CLOCK", "4");
    g_recordMessage = RegisterWindowMessageW(kRecordMessageName);
    g_playMessage = RegisterWindowMessageW(kPlayMessageName);
    enum class During { record, play, cancel, escape };
    const struct {
        int line;
        During during;  // what comes while the memo moves
        bool moved;
    } cases[] = {
        {__LINE__, During::record, true},
        {__LINE__, During::play, true},
        {__LINE__, During::cancel, false},
        {__LINE__, During::escape, false},  // the keyboard's cancel
    };
    const auto progressBox = [] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QProgressDialog*>(top))
                return box;
        return static_cast<QProgressDialog*>(nullptr);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        Memo("a.wav");
        Memo("b.wav");
        const std::string content = parlex_test::ReadFile(m_parlex + "/a.wav");
        int writer = -1;
        const auto release = [&] {
            if (writer >= 0) {
                EXPECT_EQ(write(writer, content.data(), content.size()), static_cast<ssize_t>(content.size()));
                close(writer);
                writer = -1;
            }
        };
        bool actedWhileBusy = false;  // on a request
        m_boxes.texts.clear();
        Run([&](ScreenScript& script, CMainDialog& screen) {
            script.Do([&] {
                // Listed, the memo gives way to the pipe.
                ASSERT_EQ(unlink((m_parlex + "/a.wav").c_str()), 0);
                ASSERT_EQ(mkfifo((m_parlex + "/a.wav").c_str(), 0644), 0);
                Select(screen, 0);  // a.wav
                screen.SendMessage(WM_COMMAND, ID_MOVE_FILE);
            })
                .WaitFor([&] { return screen.GetOpenFolderDialog() && screen.GetOpenFolderDialog()->m_hWnd; },
                         "the folder selection")
                .Do([&] {
                    ChooseFolder(screen, [](CTreeCtrl& tree) {
                        return tree.GetNextSiblingItem(tree.GetRootItem());  // "External Storage"
                    });
                })
                .WaitFor([&] { return (writer = open((m_parlex + "/a.wav").c_str(), O_WRONLY | O_NONBLOCK)) >= 0; },
                         "the copy reading the memo");
            switch (c.during) {
            case During::record:
                script
                    .Do([&] {
                        SendMessageW(HWND_BROADCAST, g_recordMessage, 0, 0);  // as the side button does
                        actedWhileBusy = screen.GetOpenRecordDialog() != nullptr;
                        release();
                    })
                    .WaitFor([&] { return screen.GetOpenRecordDialog() && screen.GetOpenRecordDialog()->m_hWnd; },
                             "the recording the request started")
                    .Do([&] { screen.SendMessage(g_recordMessage, 0, 0); })
                    .WaitFor([&] { return !screen.GetOpenRecordDialog(); }, "the recording stopped");
                break;
            case During::play:
                script
                    .Do([&] {
                        SendMessageW(HWND_BROADCAST, g_playMessage, 0, 0);  // would empty the list at once
                        actedWhileBusy = List(screen).GetItemCount() != 2;
                        release();
                    })
                    .WaitFor([&] { return List(screen).GetItemCount() == 0; }, "the request run");
                break;
            case During::cancel:
                script
                    .WaitFor([&] { return progressBox() && progressBox()->isVisible(); }, "the progress box")
                    .Do([&] {
                        // A tap reaches the box, while the screen under it takes none.
                        auto* cancel = progressBox()->findChild<QPushButton*>();
                        ASSERT_NE(cancel, nullptr);
                        EXPECT_EQ(cancel->text(), QStringLiteral("Cancel"));
                        Tap(cancel, cancel->width() / 2, cancel->height() / 2);
                        release();
                    })
                    .WaitFor([&] { return !progressBox(); }, "the copy ended");
                break;
            case During::escape:
                script.WaitFor([&] { return progressBox() && progressBox()->isVisible(); }, "the progress box")
                    .Do([&] {
                        PressKey(progressBox(), Qt::Key_Escape);
                        release();
                    })
                    .WaitFor([&] { return !progressBox(); }, "the copy ended");
                break;
            }
        });
        release();
        EXPECT_FALSE(actedWhileBusy);
        EXPECT_TRUE(m_boxes.texts.empty()) << m_boxes.texts.front();
        EXPECT_EQ(parlex_test::ReadFile(card + "/Parlex/a.wav") == content, c.moved);
        EXPECT_EQ(Exists("a.wav"), !c.moved);  // (still the pipe, when cancelled)
        // Nothing half-copied is left on the card.
        EXPECT_EQ(parlex_test::RunShell("ls -A '" + card + "/Parlex'"), c.moved ? "a.wav\n" : "");
        parlex_test::RunShell("rm -f '" + card + "'/Parlex/* '" + m_parlex + "'/*.wav '" + m_parlex + "/a.wav'");
    }
}

// A request arriving while a real question box waits runs inside the box's
// loop. When it fills the list anew, "Yes" still acts on the recording the
// question was about, not on whatever row now stands where it stood.
TEST_F(FileCommandsTest, ARequestDuringAQuestionLeavesTheAnswerToTheRecordingAskedAbout)
{
    setenv("PARLEX_AUDIO", "sim", 1);
    setenv("PARLEX_SIM_CLOCK", "1", 1);
    g_playMessage = RegisterWindowMessageW(kPlayMessageName);
    // Takes out the hook that answers boxes for the other tests, so m_boxes neither answers nor
    // records here and the test has to find the box and press its button itself.
    platform::SetMessageBoxHook(nullptr);  // the real box
    const auto question = [] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
                return box;
        return static_cast<QMessageBox*>(nullptr);
    };
    const struct {
        int line;
        UINT command;
        std::string files;   // after "Yes"
        int alarmsOfA;
        int alarmsOfB;
    } cases[] = {
        {__LINE__, ID_DELETE_FILE, "b.wav", 0, 1},
        {__LINE__, ID_REMOVE_ALARM, "a.wav b.wav", 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Both memos and their alarms are laid out anew, because the first case deletes a.wav and
        // leaves b.wav with an alarm that would otherwise be counted again.
        LongMemo("a.wav", 3);
        LongMemo("b.wav", 4);
        alarms::RemoveAlarmsForFile(Device("a.wav"));
        alarms::RemoveAlarmsForFile(Device("b.wav"));
        ASSERT_TRUE(alarms::AddAlarm(Device("a.wav"), 1893456000, L"Call"));
        ASSERT_TRUE(alarms::AddAlarm(Device("b.wav"), 1893456000, L"Call"));
        std::int64_t time = 0;
        std::wstring text;
        std::int32_t alarm = 0;
        // Looked up while b.wav has only one alarm, so the id is certain to be that one's. The
        // second alarm, added afterwards, is the one that must still be there at the end.
        ASSERT_TRUE(alarms::FindAlarmForFile(Device("b.wav"), time, text, alarm));
        ASSERT_TRUE(alarms::AddAlarm(Device("b.wav"), 1893459600, L"Again"));  // kept by the request
        std::string during, after;
        Run([&](ScreenScript& script, CMainDialog& screen) {
            script
                .Do([&] {
                    Select(screen, 0);  // a.wav
                    // Posted so that the step returns; sent, it would stay in the question's own
                    // loop until the answer. The request below is posted too and is handled inside
                    // that loop.
                    screen.PostMessage(WM_COMMAND, c.command);
                })
                .WaitFor([&] { return question() != nullptr; }, "the question")
                .Do([&] { screen.PostMessage(g_playMessage, 0, alarm); })
                .WaitFor([&] { return screen.GetPlayer() != nullptr; }, "b.wav playing under the question")
                .Do([&] {
                    // Now b.wav stands in row 0, where a.wav stood when the question was asked.
                    // Acting on the row number after "Yes" would hit b.wav: its file would go, or
                    // its remaining alarm.
                    during = Rows(screen);
                    question()->button(QMessageBox::Yes)->click();
                })
                .WaitFor([&] { return question() == nullptr; }, "the question answered")
                .Do([&] {
                    after = Rows(screen);
                    screen.SendMessage(WM_COMMAND, IDC_STOP);
                });
        });
        EXPECT_EQ(during, "b.wav(alarm) ");
        EXPECT_EQ(after, "b.wav(alarm) ");
        EXPECT_EQ(std::string(Exists("a.wav") ? "a.wav " : "") + (Exists("b.wav") ? "b.wav" : ""), c.files);
        EXPECT_EQ(AlarmsOf("a.wav"), c.alarmsOfA);
        // One in both cases: of the two alarms of b.wav the request used up the first, and the
        // answer about a.wav must not touch the second.
        EXPECT_EQ(AlarmsOf("b.wav"), c.alarmsOfB);
    }
}

}  // namespace
