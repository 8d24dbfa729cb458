// The main screen's file commands on one memo of a folder of 11,000 (50 of
// them with alarms): Rename File (the command, the name typed, Enter),
// Delete File (the command, "Yes") and Move File (the command, the folder
// chosen, "OK"), each from the command to the updated list. The person's
// answers come at once, so each figure is the program's own time.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "bench/bench_support.h"
#include "bench/recording_tree.h"
#include "platform/classlib/classlib.h"
#include "platform/files/files.h"
#include "recorder/resources/Resources.h"
#include "recorder/screens/FolderSelDlg.h"
#include "recorder/screens/MainDialog.h"

namespace {

constexpr int kMemos = 11000;
const std::wstring kFolder = L"\\My Documents\\Parlex";

std::string HostFolder()
{
    return platform::HostPath(kFolder, platform::PathUse::Existing, nullptr);
}

// The folder the main screen opens on: 11,000 memos, 50 of them with an
// alarm, and the folder "Elsewhere" to move them into.
void Prepare()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("PARLEX_AUDIO", "none", 1);
    static int argc = 1;
    static char name[] = "filecommands_bench";
    static char* argv[] = {name, nullptr};
    platform::InitializeApplication(argc, argv);
    resources::RegisterRecorderResources();
    platform::SetMessageBoxHook([](const std::wstring&, const std::wstring&, UINT) { return IDYES; });
    EnsureRecordingFolders();
    const std::string host = HostFolder();
    mkdir((host + "/Elsewhere").c_str(), 0700);
    const std::string header = bench::Header();
    for (int i = 0; i < kMemos; ++i) {
        const std::string file = "memo " + std::to_string(i) + ".wav";
        const int fd = open((host + "/" + file).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        (void)!write(fd, header.data(), header.size());
        close(fd);
        if (i % 220 == 0)
            bench::AddAlarm(100 + i / 220, kFolder + L"\\memo " + std::to_wstring(i) + L".wav");
    }
}

// Runs body inside the main screen's own loop once its list is filled,
// then ends the screen.
void WithMainScreen(benchmark::State& state, const std::function<void(CMainDialog&, CListCtrl&)>& body)
{
    Prepare();
    CMainDialog screen;
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!screen.m_hWnd)
            return;
        auto& list = *static_cast<CListCtrl*>(screen.GetDlgItem(resources::IDC_RECORDINGS));
        if (list.GetItemCount() < kMemos - 200)
            return;
        poll.stop();
        body(screen, list);
        state.counters["rows"] = list.GetItemCount();
        screen.EndDialog(IDOK);
    });
    poll.start();
    screen.DoModal();
}

// A row spread over the list at each pass, selected as a tap selects it.
int Select(CListCtrl& list, int pass)
{
    const int row = static_cast<int>((static_cast<long long>(pass) * 7919) % list.GetItemCount());
    list.SetSelectionMark(row);
    list.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    return row;
}

void BM_RenameOneOf11000(benchmark::State& state)
{
    WithMainScreen(state, [&](CMainDialog& screen, CListCtrl& list) {
        int pass = 0;
        for (auto _ : state) {
            const int row = Select(list, pass++);
            const std::wstring name = list.GetItemText(row, 0);
            screen.SendMessage(WM_COMMAND, resources::ID_RENAME_FILE);
            auto* editor = list.GetEditControl() ? qobject_cast<QLineEdit*>(list.GetEditControl()->Widget()) : nullptr;
            if (!editor) {
                state.SkipWithError("no name editor");
                break;
            }
            // The new name typed over the old one.
            editor->selectAll();
            for (const QChar ch : QString::fromStdWString(name.substr(0, name.size() - 4)) + QStringLiteral(" renamed")) {
                QKeyEvent typed(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
                QApplication::sendEvent(editor, &typed);
            }
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(editor, &enter);
            // The editor ends on the event loop's next turn, as with a person.
            while (list.GetEditControl())
                QApplication::processEvents();
            if (list.GetItemText(list.GetSelectionMark(), 0) != name.substr(0, name.size() - 4) + L" renamed.wav") {
                state.SkipWithError("the row was not renamed");
                break;
            }
        }
    });
}
BENCHMARK(BM_RenameOneOf11000)->Unit(benchmark::kMillisecond)->Iterations(50);

void BM_DeleteOneOf11000(benchmark::State& state)
{
    WithMainScreen(state, [&](CMainDialog& screen, CListCtrl& list) {
        int pass = 0;
        for (auto _ : state) {
            Select(list, pass++);
            const int rows = list.GetItemCount();
            screen.SendMessage(WM_COMMAND, resources::ID_DELETE_FILE);
            if (list.GetItemCount() != rows - 1) {
                state.SkipWithError("the row stayed");
                break;
            }
        }
    });
}
BENCHMARK(BM_DeleteOneOf11000)->Unit(benchmark::kMillisecond)->Iterations(50);

// From "OK" in the folder selection to the updated list: the selection's
// own opening (the device's folder tree) is measured beside it.
void BM_MoveOneOf11000(benchmark::State& state)
{
    WithMainScreen(state, [&](CMainDialog& screen, CListCtrl& list) {
        using Clock = std::chrono::steady_clock;
        Clock::time_point commanded, chosen;
        double opening = 0;
        QTimer answer;
        answer.setInterval(0);
        QObject::connect(&answer, &QTimer::timeout, [&] {
            CFolderSelDlg* dialog = screen.GetOpenFolderDialog();
            if (!dialog || !dialog->m_hWnd)
                return;
            answer.stop();
            auto& tree = *static_cast<CTreeCtrl*>(dialog->GetDlgItem(resources::IDC_FOLDER_TREE));
            for (HTREEITEM item = tree.GetChildItem(tree.GetRootItem()); item; item = tree.GetNextSiblingItem(item))
                if (tree.GetItemText(item) == L"Elsewhere")
                    tree.SelectItem(item);
            chosen = Clock::now();
            opening += std::chrono::duration<double>(chosen - commanded).count();
            dialog->SendMessage(WM_COMMAND, IDOK);
        });
        int pass = 0;
        for (auto _ : state) {
            Select(list, pass++);
            const int rows = list.GetItemCount();
            commanded = Clock::now();
            answer.start();
            screen.SendMessage(WM_COMMAND, resources::ID_MOVE_FILE);
            state.SetIterationTime(std::chrono::duration<double>(Clock::now() - chosen).count());
            if (list.GetItemCount() != rows - 1) {
                state.SkipWithError("the row stayed");
                break;
            }
        }
        state.counters["selection_open_ms"] =
            benchmark::Counter(opening * 1000, benchmark::Counter::kAvgIterations);
    });
}
BENCHMARK(BM_MoveOneOf11000)->Unit(benchmark::kMillisecond)->Iterations(50)->UseManualTime();

}  // namespace
