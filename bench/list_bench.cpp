// Filling the recordings list: 11,000 rows through the library's row sink
// into the sorted list view of a dialog, beside the same rows put into a
// bare Qt QTreeWidget in one go (Qt's own sorting) in the same run. And
// opening a folder as the main screen does (the scan of 11,000 recordings
// with their rows into the list), beside a bare walk of the same files whose
// names go into a bare QTreeWidget.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTreeWidget>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/classlib/classlib.h"
#include "platform/classlib/resources.h"
#include "bench/bench_support.h"
#include "bench/recording_tree.h"
#include "recorder/skin/RecordingListRows.h"

namespace {

constexpr int kRows = 11000;
constexpr UINT kDialog = 990;

std::vector<RecordingRow> Rows()
{
    std::vector<RecordingRow> rows;
    for (int i = 0; i < kRows; ++i) {
        // Names in no order, as a folder lists them.
        const std::wstring name = L"memo " + std::to_wstring((i * 7919) % kRows) + L".wav";
        rows.push_back({name, L"01:05", L"\\My Documents\\Parlex\\T0\\" + name, 654, i % 50 == 0});
    }
    return rows;
}

// A dialog with the list that runs the benchmark's loop once it is open:
// each pass empties the list and fills it again.
class ListDialog : public CDialog {
public:
    ListDialog(benchmark::State& state, std::function<void(RecordingRows&)> fill)
        : CDialog(kDialog), m_state(state), m_fill(std::move(fill))
    {
    }
    BOOL OnInitDialog() override
    {
        CDialog::OnInitDialog();
        m_list.SubclassDlgItem(1024, this);
        for (auto _ : m_state) {
            m_list.DeleteAllItems();
            RecordingListRows sink(m_list);
            m_fill(sink);
        }
        m_state.counters["rows"] = m_list.GetItemCount();
        EndDialog(IDOK);
        return TRUE;
    }

private:
    benchmark::State& m_state;
    std::function<void(RecordingRows&)> m_fill;
    CListCtrl m_list;
};

void Prepare()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "list_bench";
    static char* argv[] = {name, nullptr};
    platform::InitializeApplication(argc, argv);
    platform::RegisterDialogTemplate(
        {kDialog, L"List", 8, L"MS Shell Dlg", 160, 132, WS_VISIBLE,
         {{1024, L"SysListView32", L"", 4, 4, 150, 60,
           WS_VISIBLE | LVS_REPORT | LVS_SINGLESEL | LVS_SORTASCENDING | LVS_NOCOLUMNHEADER}}});
}

void BM_RecordingListFill11000(benchmark::State& state)
{
    Prepare();
    const std::vector<RecordingRow> rows = Rows();
    ListDialog dialog(state, [&rows](RecordingRows& sink) {
        for (const RecordingRow& row : rows)
            sink.AddRow(row);
    });
    dialog.DoModal();
}
BENCHMARK(BM_RecordingListFill11000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The yardstick: a shown bare QTreeWidget emptied and filled with the rows
// made on each pass, in one go, sorted by Qt.
void FillBareTree(benchmark::State& state, const std::function<void(QList<QTreeWidgetItem*>&)>& makeRows)
{
    QTreeWidget tree;
    tree.setColumnCount(3);
    tree.show();
    for (auto _ : state) {
        tree.clear();
        QList<QTreeWidgetItem*> items;
        makeRows(items);
        tree.addTopLevelItems(items);
        tree.sortItems(0, Qt::AscendingOrder);
        QApplication::processEvents();
    }
    state.counters["rows"] = tree.topLevelItemCount();
}

void BM_BareQtTreeWidgetFill11000(benchmark::State& state)
{
    Prepare();
    const std::vector<RecordingRow> rows = Rows();
    FillBareTree(state, [&rows](QList<QTreeWidgetItem*>& items) {
        for (const RecordingRow& row : rows)
            items.append(new QTreeWidgetItem(QStringList{QString::fromStdWString(row.name),
                                                         QString::fromStdWString(row.duration),
                                                         QString::fromStdWString(row.path)}));
    });
}
BENCHMARK(BM_BareQtTreeWidgetFill11000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_OpenFolder11000(benchmark::State& state)
{
    Prepare();
    bench::Tree();
    ListDialog dialog(state, [](RecordingRows& sink) { ScanFolder(sink, bench::kRoot, TRUE); });
    dialog.DoModal();
}
BENCHMARK(BM_OpenFolder11000)->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(5)->ReportAggregatesOnly();

// The bare walk, collecting each file's name and path, into a bare tree.
void BareWalkNames(const std::string& folder, QList<QTreeWidgetItem*>& items)
{
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return;
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        const std::string path = folder + "/" + entry->d_name;
        if (entry->d_type == DT_DIR) {
            BareWalkNames(path, items);
        } else if (bench::IsWav(entry->d_name)) {
            char header[44];
            const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0 && read(fd, header, sizeof header) == sizeof header)
                items.append(new QTreeWidgetItem(QStringList{QString::fromUtf8(entry->d_name), QStringLiteral("00:01"),
                                                             QString::fromStdString(path)}));
            if (fd >= 0)
                close(fd);
        }
    }
    closedir(dir);
}

void BM_BareWalkIntoQTreeWidget11000(benchmark::State& state)
{
    Prepare();
    const std::string& root = bench::Tree();
    FillBareTree(state, [&root](QList<QTreeWidgetItem*>& items) { BareWalkNames(root, items); });
}
BENCHMARK(BM_BareWalkIntoQTreeWidget11000)->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(5)->ReportAggregatesOnly();

}  // namespace
