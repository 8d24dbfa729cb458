// The main screen on the simulated device, offscreen: its states, the
// transport, the speed keys, the neighbours and Record New with its naming.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "alarms/AlarmScheduling.h"
#include "alarms/AlarmStore.h"
#include "platform/base/text.h"
#include "recorder/audio/WaveMarks.h"
#include "recorder/resources/Resources.h"
#include "recorder/screens/MainDialog.h"
#include "recorder/screens/RecordDialog.h"
#include "recorder/screens/RequestMessages.h"
#include "recorder/storage/Settings.h"
#include "tests/recorder/audio/AudioFixtures.h"
#include "tests/recorder/screens/ScreenScript.h"
#include "tests/support/ScreenSupport.h"
#include "tests/support/TestSupport.h"

using namespace resources;

namespace {

using namespace audio_test;

constexpr int kRescued = 3;

class MainDialogTest : public testing::Test {
protected:
    void SetUp() override
    {
        parlex_test::StartScreen();
        resources::RegisterRecorderResources();
        setenv("PARLEX_AUDIO", "sim", 1);
        setenv("PARLEX_SIM_CLOCK", "16", 1);
        m_output = parlex_test::TestRoot() + "/speaker.raw";
        unlink(m_output.c_str());
        setenv("PARLEX_SIM_OUTPUT", m_output.c_str(), 1);
        m_parlex = parlex_test::TestRoot() + "/documents/Parlex";
        mkdir((parlex_test::TestRoot() + "/documents").c_str(), 0755);
        mkdir(m_parlex.c_str(), 0755);
    }

    // A recording of that many bytes of 16 kHz samples.
    std::string Memo(const std::string& name, std::size_t bytes, std::uint32_t seed)
    {
        const std::string samples = Noise(bytes, seed);
        parlex_test::WriteFile(m_parlex + "/" + name, Wav(16000, 1, 16, samples));
        return samples;
    }

    static bool Shown(CMainDialog& s, int id) { return s.GetDlgItem(id)->IsWindowVisible(); }
    static bool Enabled(CMainDialog& s, int id) { return s.GetDlgItem(id)->IsWindowEnabled(); }
    static std::string Text(CMainDialog& s, int id) { return platform::ToUtf8(s.GetDlgItem(id)->GetWindowText()); }
    static CListCtrl& List(CMainDialog& s) { return *static_cast<CListCtrl*>(s.GetDlgItem(IDC_RECORDINGS)); }
    static CSliderCtrl& Slider(CMainDialog& s) { return *static_cast<CSliderCtrl*>(s.GetDlgItem(IDC_POSITION)); }
    static void Command(CMainDialog& s, UINT id) { s.SendMessage(WM_COMMAND, id); }

    // What each state shows: list, "...", Record, Stop, Play, Pause, speed, keys.
    static std::string State(CMainDialog& s)
    {
        std::string keys;
        for (const std::wstring& key : s.GetSoftKeys())
            keys += "/" + platform::ToUtf8(key);
        return std::string(Shown(s, IDC_RECORDINGS) ? "list " : "") + (Shown(s, IDC_FOLDER_BUTTON) ? "... " : "") +
               (Enabled(s, IDC_RECORD) ? "record " : "") + (Enabled(s, IDC_STOP) ? "stop " : "") +
               (Shown(s, IDC_PLAY) ? "play " : "") + (Shown(s, IDC_PAUSE) ? "pause " : "") +
               (Shown(s, IDC_SPEED) ? Text(s, IDC_SPEED) + " " : "") + "keys" + keys;
    }

    std::string m_parlex;
    std::string m_output;
    AnsweredMessageBoxes m_boxes;
    std::vector<std::string>& m_messages = m_boxes.texts;
};

TEST_F(MainDialogTest, TheListShowsNamesDurationsAndTheFolder)
{
    Memo("Shopping.wav", 65.4 * 32000, 1);
    Memo("Call back.wav", 32000, 2);
    CMainDialog screen;
    ScreenScript script;
    std::vector<std::string> rows;
    int nameWidth = 0, durationWidth = 0, clientWidth = 0;
    std::string folder;
    script.WaitFor([&] { return screen.m_hWnd != nullptr; }, "the screen")
        .Do([&] {
            for (int r = 0; r < List(screen).GetItemCount(); ++r)
                rows.push_back(platform::ToUtf8(List(screen).GetItemText(r, 0) + L"|" + List(screen).GetItemText(r, 1)));
            nameWidth = List(screen).GetColumnWidth(0);
            durationWidth = List(screen).GetColumnWidth(1);
            RECT client{};
            List(screen).GetClientRect(&client);
            clientWidth = client.right - client.left;
            folder = Text(screen, IDC_FOLDER_LABEL);
            screen.EndDialog(IDOK);
        });
    script.Start([&] { screen.EndDialog(kRescued); });
    screen.DoModal();
    EXPECT_EQ(rows, (std::vector<std::string>{"Call back.wav|00:01", "Shopping.wav|01:05"}));
    EXPECT_GT(durationWidth, 0);
    EXPECT_EQ(nameWidth, clientWidth - durationWidth - 15);
    EXPECT_EQ(folder, "\\My Documents\\Parlex");
}

// Idle, Playing, Paused and back, then a start that fails: what each shows.
TEST_F(MainDialogTest, EachStateShowsItsButtonsMenuAndList)
{
    const std::string samples = Memo("memo.wav", 65.4 * 32000, 3);
    CMainDialog screen;
    ScreenScript script;
    std::vector<std::string> states;
    std::string duration;
    int rangeMax = 0;
    script.WaitFor([&] { return screen.m_hWnd != nullptr; }, "the screen")
        .Do([&] {
            states.push_back(State(screen));
            Command(screen, IDC_PLAY);  // Play
            states.push_back(State(screen));
            duration = Text(screen, IDC_DURATION);
            rangeMax = Slider(screen).GetRangeMax();
            Command(screen, IDC_PAUSE);  // Pause
            states.push_back(State(screen));
            Command(screen, IDC_PLAY);  // Play again: resumes
            states.push_back(State(screen));
            Command(screen, IDC_STOP);  // Stop
            states.push_back(State(screen));
            setenv("PARLEX_AUDIO", "none", 1);
            Command(screen, IDC_PLAY);  // no output device
            states.push_back(State(screen));
            screen.EndDialog(IDOK);
        });
    script.Start([&] { screen.EndDialog(kRescued); });
    screen.DoModal();
    const std::string idle = "list ... record play keys/Record New/Menu";
    const std::string playing = "stop pause keys/Speed Down/Speed Up";
    EXPECT_EQ(states, (std::vector<std::string>{idle, playing, "stop play keys/Speed Down/Speed Up", playing, idle, idle}));
    EXPECT_EQ(duration, "01:05");
    EXPECT_EQ(rangeMax, 654);
    EXPECT_EQ(m_messages, std::vector<std::string>{"Cannot open sound device."});
}

TEST_F(MainDialogTest, SpeedKeysGoUpToFourAndBackDown)
{
    Memo("memo.wav", 60 * 32000, 4);
    CMainDialog screen;
    ScreenScript script;
    std::vector<std::string> labels;
    auto label = [&] { labels.push_back(Shown(screen, IDC_SPEED) ? Text(screen, IDC_SPEED) : "-"); };
    script.WaitFor([&] { return screen.m_hWnd != nullptr; }, "the screen")
        .Do([&] {
            Command(screen, IDC_PLAY);
            for (int i = 0; i < 4; ++i) {
                Command(screen, ID_SPEED_UP);  // Speed Up
                label();
            }
            for (int i = 0; i < 3; ++i) {
                Command(screen, ID_SPEED_DOWN);  // Speed Down
                label();
            }
            Command(screen, ID_SPEED_UP);
            Command(screen, IDC_STOP);  // Stop hides it
            label();
            screen.EndDialog(IDOK);
        });
    script.Start([&] { screen.EndDialog(kRescued); });
    screen.DoModal();
    EXPECT_EQ(labels, (std::vector<std::string>{"x2", "x3", "x4", "x4", "x3", "x2", "-", "-"}));
}

// Marks while a memo plays: ] and [ go to the one after and before, each
// said with its number and time (and a label of the user's own); M adds
// one where it stands, into the memo; the waveform shows them all.
TEST_F(MainDialogTest, MarksAreVisitedAndAddedWhilePlaying)
{
    Memo("memo.wav", 60 * 32000, 4);
    const std::string memo = m_parlex + "/memo.wav";
    {
        CFile file;
        CWaveHeader header;
        ASSERT_TRUE(file.Open(platform::FromUtf8(memo).c_str(), CFile::modeReadWrite) && header.Read(file));
        WriteMarks(file, header, {{16000 * 10, L"Mark 1"}, {16000 * 30, L"Budget"}});
    }
    CMainDialog screen;
    ScreenScript script;
    std::vector<std::string> said;
    std::vector<int> marksShown;
    const auto heard = [&] {
        const QWidget* notice = screen.Widget()->findChild<QWidget*>("pxAnnouncement");
        said.push_back(notice ? notice->accessibleName().toStdString() : "");
    };
    script.WaitFor([&] { return screen.m_hWnd != nullptr; }, "the screen")
        .Do([&] {
            Command(screen, IDC_PLAY);
            Command(screen, IDC_PAUSE);  // the place holds still between the steps
            for (const UINT command : {ID_NEXT_MARK, ID_NEXT_MARK, ID_NEXT_MARK, ID_PREVIOUS_MARK, ID_PREVIOUS_MARK}) {
                Command(screen, command);
                heard();
            }
            Command(screen, IDC_STEP_FORWARD);  // a second on from the first mark
            Command(screen, ID_ADD_MARK);
            heard();
            marksShown = screen.GetWaveform().GetMarks();
            Command(screen, IDC_STOP);
            screen.EndDialog(IDOK);
        });
    script.Start([&] { screen.EndDialog(kRescued); });
    screen.DoModal();
    EXPECT_EQ(said, (std::vector<std::string>{"Mark 1 of 2, 00:10", "Mark 2 of 2, 00:30, Budget", "No mark after this place",
                                              "Mark 1 of 2, 00:10", "No mark before this place", "Mark 2 of 3, 00:11"}));
    ASSERT_EQ(marksShown.size(), 3u);
    EXPECT_EQ(marksShown[0], 100);
    EXPECT_NEAR(marksShown[1], 110, 2);
    EXPECT_EQ(marksShown[2], 300);
    const MemoMarks kept = ReadMemoMarks(platform::FromUtf8(memo));
    ASSERT_EQ(kept.marks.size(), 3u);
    EXPECT_EQ(kept.marks[1].label, L"Mark 3");
    EXPECT_NEAR(kept.MillisecondsOf(kept.marks[1]), 11000, 200);
}

// A memo cut off while it was recorded (its header behind its samples, its
// marks still in their journal) gets its samples and marks back as it is
// played, and its marks are then there to go to.
TEST_F(MainDialogTest, AMemoCutOffGetsItsMarksBackWhenPlayed)
{
    const std::string samples = Memo("cut.wav", 10 * 32000, 8);
    const std::string memo = m_parlex + "/cut.wav";
    std::string bytes = parlex_test::ReadFile(memo);
    bytes.replace(40, 4, U32(4 * 32000));  // the header last saved four seconds in
    bytes.replace(4, 4, U32(36 + 4 * 32000));
    parlex_test::WriteFile(memo, bytes);
    const std::string journal = m_parlex + "/.cut.wav.marks";
    parlex_test::WriteFile(journal, "32000\tMark 1\n112000\tMark 2\n");
    CMainDialog screen;
    ScreenScript script;
    std::string said;
    script.WaitFor([&] { return screen.m_hWnd != nullptr; }, "the screen")
        .Do([&] {
            Command(screen, IDC_PLAY);
            Command(screen, IDC_PAUSE);
            Command(screen, ID_NEXT_MARK);
            Command(screen, ID_NEXT_MARK);
            const QWidget* notice = screen.Widget()->findChild<QWidget*>("pxAnnouncement");
            said = notice ? notice->accessibleName().toStdString() : "";
            Command(screen, IDC_STOP);
            screen.EndDialog(IDOK);
        });
    script.Start([&] { screen.EndDialog(kRescued); });
    screen.DoModal();
    EXPECT_EQ(said, "Mark 2 of 2, 00:07");
    EXPECT_NE(access(journal.c_str(), F_OK), 0);
    const std::string now = parlex_test::ReadFile(memo);
    EXPECT_TRUE(now.substr(44, samples.size()) == samples);
    EXPECT_EQ(Le32(now, 40), samples.size());
    EXPECT_EQ(ReadMemoMarks(platform::FromUtf8(memo)).marks.size(), 2u);
}

// The neighbours: nothing at the ends; while playing the neighbour plays at
// once and the list stays hidden.
TEST_F(MainDialogTest, PreviousAndNextMoveOrPlayTheNeighbour)
{
    Memo("a.wav", 32000, 5);
    const std::string b = Memo("b.wav", 10 * 32000, 6);
    Memo("c.wav", 32000, 7);
    CMainDialog screen;
    ScreenScript script;
    std::vector<std::string> seen;
    auto mark = [&] {
        seen.push_back(std::to_string(List(screen).GetSelectionMark()) + (screen.GetPlayer() ? " playing " + Text(screen, IDC_PLAY_FILE) : "") +
                       (Shown(screen, IDC_RECORDINGS) ? " list" : ""));
    };
    script.WaitFor([&] { return screen.m_hWnd != nullptr; }, "the screen")
        .Do([&] {
            Command(screen, IDC_PREVIOUS);  // "|<" on row 0
            mark();
            Command(screen, IDC_NEXT);  // ">|" while idle: only the selection
            mark();
            Command(screen, IDC_NEXT);
            Command(screen, IDC_NEXT);  // on the last row
            mark();
            Command(screen, IDC_PREVIOUS);  // back to b
            Command(screen, IDC_PLAY);  // play b
            Command(screen, IDC_PREVIOUS);  // "|<" while playing: a plays
            mark();
            Command(screen, IDC_NEXT);
            mark();
            Command(screen, IDC_STOP);
            screen.EndDialog(IDOK);
        });
    script.Start([&] { screen.EndDialog(kRescued); });
    screen.DoModal();
    EXPECT_EQ(seen, (std::vector<std::string>{"0 list", "1 list", "2 list", "0 playing a.wav", "1 playing b.wav"}));
}

// Played to its end: the speaker got every sample, and the screen is idle
// again with the same row selected and 00:00 shown.
TEST_F(MainDialogTest, TheEndOfARecordingReturnsToIdleWithTheRowSelected)
{
    Memo("a.wav", 32000, 8);
    const std::string b = Memo("b.wav", 3 * 32000, 9);
    CMainDialog screen;
    ScreenScript script;
    std::string after;
    script.WaitFor([&] { return screen.m_hWnd != nullptr; }, "the screen")
        .Do([&] {
            Command(screen, IDC_NEXT);  // b
            Command(screen, IDC_PLAY);
        })
        .WaitFor([&] { return screen.GetPlayer() == nullptr; }, "the end of b")
        .Do([&] {
            after = std::to_string(List(screen).GetSelectionMark()) + " " + Text(screen, IDC_TIME) + " " + State(screen);
            screen.EndDialog(IDOK);
        });
    script.Start([&] { screen.EndDialog(kRescued); });
    screen.DoModal();
    EXPECT_EQ(after, "1 00:00 list ... record play keys/Record New/Menu");
    EXPECT_TRUE(parlex_test::ReadFile(m_output) == b);
}

// Record New: the record screen opens at once; the side button's request
// stops it; the new recording is listed, selected and named in place, and
// the name the user types is the file's name.
TEST_F(MainDialogTest, RecordNewRecordsThenOpensTheNameForEditing)
{
    const std::string speech = Noise(20 * 32000, 10);
    const std::string input = parlex_test::TestRoot() + "/speech.wav";
    parlex_test::WriteFile(input, Wav(16000, 1, 16, speech));
    setenv("PARLEX_SIM_INPUT", input.c_str(), 1);
    setenv("PARLEX_SIM_CLOCK", "4", 1);
    Memo("older.wav", 32000, 11);
    CMainDialog screen;
    ScreenScript script;
    std::string editing;
    script.WaitFor([&] { return screen.m_hWnd != nullptr; }, "the screen")
        .Do([&] { Command(screen, ID_RECORD_NEW); })  // "Record New": runs the record screen's loop
        .WaitFor([&] {
            return screen.GetOpenRecordDialog() && screen.GetOpenRecordDialog()->GetRecorder()->GetElapsedSeconds() >= 2;
        }, "two seconds recorded")
        .Do([&] { screen.SendMessage(g_recordMessage, 0, 0); })  // the side button: stop
        .WaitFor([&] { return List(screen).GetEditControl() != nullptr; }, "the name editor")
        .Do([&] {
            QWidget* editor = List(screen).GetEditControl()->Widget();
            editing = qobject_cast<QLineEdit*>(editor)->text().toStdString();
            TypeText(editor, "Dentist");
            PressKey(editor, Qt::Key_Return);
        })
        .WaitFor([&] { return List(screen).GetEditControl() == nullptr; }, "the edit ended")
        .Do([&] { screen.EndDialog(IDOK); });
    g_recordMessage = RegisterWindowMessageW(L"ParlexRecord");
    script.Start([&] { screen.EndDialog(kRescued); });
    screen.DoModal();
    EXPECT_EQ(editing.substr(editing.size() - 4), ".wav");  // the new recording's own name
    const std::string file = parlex_test::ReadFile(m_parlex + "/Dentist.wav");
    ASSERT_GE(file.size(), 44u + 2 * 32000);
    EXPECT_EQ(file.substr(40, 4), U32(static_cast<std::uint32_t>(file.size() - 44)));
    std::size_t offset = 0;
    EXPECT_EQ(ContiguousPrefix(speech, file.substr(44), offset), file.size() - 44);
    EXPECT_NE(access((m_parlex + "/" + editing).c_str(), F_OK), 0);  // renamed, not copied
}

// A recording rate in the settings out of range: said once a run, before
// the first recording, and every memo recorded at the default.
TEST_F(MainDialogTest, ARecordingRateOutOfRangeIsSaidOnceAndTheDefaultUsed)
{
    ASSERT_EQ(SetSampleRate(96000), ERROR_SUCCESS);
    const std::string input = parlex_test::TestRoot() + "/speech.wav";
    parlex_test::WriteFile(input, Wav(16000, 1, 16, Noise(20 * 32000, 10)));
    setenv("PARLEX_SIM_INPUT", input.c_str(), 1);
    setenv("PARLEX_SIM_CLOCK", "4", 1);
    CMainDialog screen;
    ScreenScript script;
    script.WaitFor([&] { return screen.m_hWnd != nullptr; }, "the screen");
    for (int round = 0; round < 2; ++round) {
        script.Do([&] { Command(screen, ID_RECORD_NEW); })
            .WaitFor([&] {
                return screen.GetOpenRecordDialog() && screen.GetOpenRecordDialog()->GetRecorder()->GetElapsedSeconds() >= 1;
            }, "a second recorded")
            .Do([&] { screen.SendMessage(g_recordMessage, 0, 0); })
            .WaitFor([&] { return List(screen).GetEditControl() != nullptr; }, "the name editor")
            .Do([&] { PressKey(List(screen).GetEditControl()->Widget(), Qt::Key_Escape); })
            .WaitFor([&] { return List(screen).GetEditControl() == nullptr; }, "the edit ended");
    }
    script.Do([&] { screen.EndDialog(IDOK); });
    g_recordMessage = RegisterWindowMessageW(L"ParlexRecord");
    script.Start([&] { screen.EndDialog(kRescued); });
    screen.DoModal();
    EXPECT_EQ(m_messages, std::vector<std::string>{"The recording sample rate in the settings, 96000 Hz, is outside 8000 "
                                                   "to 44100 Hz: 16000 Hz is used instead. Choose a rate in Settings."});
    const std::vector<std::string> memos = parlex_test::ListFolder(m_parlex);
    ASSERT_EQ(memos.size(), 2u);
    for (const std::string& memo : memos)
        EXPECT_EQ(parlex_test::ReadFile(m_parlex + "/" + memo).substr(24, 4), U32(16000)) << memo;
}

// A recording stopped before its first sample leaves no file and no row,
// and no other memo is offered for naming in its place.
TEST_F(MainDialogTest, ARecordingStoppedBeforeItsFirstSampleLeavesNothing)
{
    setenv("PARLEX_SIM_CLOCK", "0.001", 1);  // the device delivers nothing in time
    Memo("older.wav", 32000, 11);
    CMainDialog screen;
    ScreenScript script;
    std::string rows;
    bool editing = true;
    script.WaitFor([&] { return screen.m_hWnd != nullptr; }, "the screen")
        .Do([&] { Command(screen, ID_RECORD_NEW); })
        .WaitFor([&] { return screen.GetOpenRecordDialog() && screen.GetOpenRecordDialog()->m_hWnd; }, "recording")
        .Do([&] { screen.SendMessage(g_recordMessage, 0, 0); })  // the side button: stop
        .WaitFor([&] { return !screen.GetOpenRecordDialog(); }, "the record screen closed")
        .Do([&] {
            for (int r = 0; r < List(screen).GetItemCount(); ++r)
                rows += platform::ToUtf8(List(screen).GetItemText(r, 0)) + " ";
            editing = List(screen).GetEditControl() != nullptr;
            screen.EndDialog(IDOK);
        });
    g_recordMessage = RegisterWindowMessageW(L"ParlexRecord");
    script.Start([&] { screen.EndDialog(kRescued); });
    screen.DoModal();
    EXPECT_EQ(rows, "older.wav ");
    EXPECT_FALSE(editing);
    EXPECT_EQ(parlex_test::ListFolder(m_parlex), std::vector<std::string>{"older.wav"});
}

// A folder bigger than the first piece listed: the screen opens with that
// piece and the rest joins between the user's inputs, sorted, the alarm
// marked. A command that adds a row (Rename File here) lists the rest
// first, so no memo is listed twice.
TEST_F(MainDialogTest, ABigFolderIsListedWhileTheScreenAnswers)
{
    constexpr int kMemos = 3000;
    const std::string header = Wav(16000, 1, 16, std::string(3200, '\0'));
    for (int i = 0; i < kMemos; ++i)
        parlex_test::WriteFile(m_parlex + "/m" + std::to_string((i * 7919) % kMemos) + ".wav", header);
    ASSERT_TRUE(alarms::AddAlarm(L"\\My Documents\\Parlex\\m2999.wav", 1893456000, L"Call"));
    for (const bool renaming : {false, true}) {
        SCOPED_TRACE(renaming ? "renamed while listing" : "listed whole");
        CMainDialog screen;
        ScreenScript script;
        int atOpen = 0;
        script.WaitFor([&] { return screen.m_hWnd != nullptr; }, "the screen")
            .Do([&] {
                atOpen = List(screen).GetItemCount();
                if (renaming)
                    Command(screen, ID_RENAME_FILE);
            });
        if (renaming)
            script.WaitFor([&] { return List(screen).GetEditControl() != nullptr; }, "the name editor")
                .Do([&] {
                    QWidget* editor = List(screen).GetEditControl()->Widget();
                    TypeText(editor, "zz");  // a name the walk may not have passed yet
                    PressKey(editor, Qt::Key_Return);
                })
                .WaitFor([&] { return List(screen).GetEditControl() == nullptr; }, "the edit ended");
        std::vector<std::string> names;
        int marked = -1;
        script.WaitFor([&] { return List(screen).GetItemCount() >= kMemos; }, "every memo listed")
            .Do([&] {
                for (int r = 0; r < List(screen).GetItemCount(); ++r) {
                    names.push_back(platform::ToUtf8(List(screen).GetItemText(r, 0)));
                    LVITEMW image{LVIF_IMAGE, r, 0, 0, 0, nullptr, 0, 0, 0};
                    List(screen).GetItem(&image);
                    if (image.iImage == 1)
                        marked = r;
                }
                screen.EndDialog(IDOK);
            });
        script.Start([&] { screen.EndDialog(kRescued); });
        EXPECT_EQ(screen.DoModal(), IDOK);
        EXPECT_GE(atOpen, 2000);
        ASSERT_EQ(names.size(), static_cast<std::size_t>(kMemos));
        // A renamed row keeps its place until the folder is listed again.
        EXPECT_EQ(std::is_sorted(names.begin(), names.end()), !renaming);
        std::vector<std::string> sorted = names;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());  // none twice
        ASSERT_GE(marked, 0);
        EXPECT_EQ(names[static_cast<std::size_t>(marked)], "m2999.wav");
        if (renaming) {
            EXPECT_EQ(names.front(), "zz.wav");  // m0.wav, selected as the screen opened
            ASSERT_EQ(rename((m_parlex + "/zz.wav").c_str(), (m_parlex + "/m0.wav").c_str()), 0);
        }
    }
}

// Dragging the thumb: the time display follows the thumb while playback
// goes on from where it was; releasing it seeks there and the slider
// follows playback again. A line step (a tap on the channel) seeks at once.
TEST_F(MainDialogTest, TheSliderSeeksWhereItIsReleased)
{
    Memo("memo.wav", 60 * 32000, 12);
    setenv("PARLEX_SIM_CLOCK", "1", 1);
    CMainDialog screen;
    ScreenScript script;
    std::string whileDragging, afterRelease, afterStep;
    DWORD playingBeforeDrag = 0;
    auto scroll = [&](UINT code, int position) {
        Slider(screen).SetPos(position);
        screen.SendMessage(WM_HSCROLL, code, reinterpret_cast<LPARAM>(Slider(screen).m_hWnd));
    };
    script.WaitFor([&] { return screen.m_hWnd != nullptr; }, "the screen")
        .Do([&] { Command(screen, IDC_PLAY); })
        .WaitFor([&] { return screen.GetPlayer() && screen.GetPlayer()->GetPositionMs() > 0; }, "playing")
        .Do([&] {
            playingBeforeDrag = screen.GetPlayer()->GetPositionMs();
            scroll(TB_THUMBTRACK, 425);  // dragged to 42.5 s
            whileDragging = Text(screen, IDC_TIME);
        })
        .WaitFor([&] { return screen.GetPlayer()->GetPositionMs() >= playingBeforeDrag + 300; }, "playback going on")
        .Do([&] {
            EXPECT_LT(screen.GetPlayer()->GetPositionMs(), 10000u);  // still near the start
            EXPECT_EQ(Text(screen, IDC_TIME), "00:42");                   // the display stays with the thumb
            scroll(TB_THUMBPOSITION, 425);
        })
        .WaitFor([&] { return Slider(screen).GetPos() > 425; }, "the slider following again")
        .Do([&] {
            afterRelease = Text(screen, IDC_TIME);
            EXPECT_GE(screen.GetPlayer()->GetPositionMs(), 42500u);
            scroll(TB_LINEUP, 100);  // a tap on the channel to 10 s
            afterStep = Text(screen, IDC_TIME);
            EXPECT_LT(screen.GetPlayer()->GetPositionMs(), 12000u);
            Command(screen, IDC_STOP);
            screen.EndDialog(IDOK);
        });
    script.Start([&] { screen.EndDialog(kRescued); });
    screen.DoModal();
    EXPECT_EQ(whileDragging, "00:42");
    EXPECT_EQ(afterRelease, "00:42");
    EXPECT_EQ(afterStep, "00:10");
}

// Ten seconds: four of silence, then noise at full scale. The waveform
// shows each column's peak once read, and a tap on it seeks there as a
// release of the slider's thumb does.
TEST_F(MainDialogTest, TheWaveformShowsTheMemoAndATapSeeksThere)
{
    parlex_test::WriteFile(m_parlex + "/memo.wav", Wav(16000, 1, 16, std::string(4 * 32000, '\0') + Noise(6 * 32000, 5)));
    setenv("PARLEX_SIM_CLOCK", "1", 1);
    CMainDialog screen;
    ScreenScript script;
    std::vector<float> peaks;
    RECT client{};
    DWORD seekedTo = 0;
    int sliderAfterTap = -1, waveformAfterTap = -1;
    bool shownWhilePlaying = false;
    script.WaitFor([&] { return screen.m_hWnd != nullptr; }, "the screen")
        .Do([&] {
            EXPECT_FALSE(Shown(screen, IDC_WAVEFORM));  // only while a memo plays
            Command(screen, IDC_PLAY);
        })
        .WaitFor([&] { return !screen.GetWaveform().GetPeaks().empty(); }, "the waveform read")
        .Do([&] {
            shownWhilePlaying = Shown(screen, IDC_WAVEFORM);
            peaks = screen.GetWaveform().GetPeaks();
            screen.GetWaveform().GetClientRect(&client);
            Tap(screen.GetDlgItem(IDC_WAVEFORM)->Widget(), client.right * 3 / 4, client.bottom / 2);
            seekedTo = screen.GetPlayer()->GetPositionMs();
            sliderAfterTap = Slider(screen).GetPos();
            waveformAfterTap = screen.GetWaveform().GetPos();
            Command(screen, IDC_STOP);
        })
        .Do([&] {
            EXPECT_FALSE(Shown(screen, IDC_WAVEFORM));
            EXPECT_TRUE(screen.GetWaveform().GetPeaks().empty());
            screen.EndDialog(IDOK);
        });
    script.Start([&] { screen.EndDialog(kRescued); });
    EXPECT_EQ(screen.DoModal(), IDOK);
    EXPECT_TRUE(shownWhilePlaying);
    // One peak per pixel column: silence for the first 40 %, full scale after.
    ASSERT_EQ(peaks.size(), static_cast<std::size_t>(client.right));
    const auto width = static_cast<std::size_t>(client.right);
    for (std::size_t x = 0; x < width; ++x) {
        if (x < width * 4 / 10) {
            EXPECT_EQ(peaks[x], 0.0f) << "column " << x;
        } else if (x > width * 4 / 10) {
            EXPECT_GT(peaks[x], 0.9f) << "column " << x;
        }
    }
    // Three quarters in: 7.5 s of the ten.
    EXPECT_EQ(waveformAfterTap, 75);
    EXPECT_EQ(sliderAfterTap, 75);
    EXPECT_GE(seekedTo, 7500u);
    EXPECT_LT(seekedTo, 7600u);
}

}  // namespace
