// Filling the recordings list: 11,000 rows through the library's row sink
// into the sorted list view of a dialog, beside the same rows put into a
// bare Qt QTreeWidget in one go (Qt's own sorting) in the same run.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTreeWidget>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/classlib/classlib.h"
#include "platform/classlib/resources.h"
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

class ListDialog : public CDialog {
public:
    explicit ListDialog(benchmark::State& state) : CDialog(kDialog), m_state(state) {}
    BOOL OnInitDialog() override
    {
        CDialog::OnInitDialog();
        m_list.SubclassDlgItem(1024, this);
        const std::vector<RecordingRow> rows = Rows();
        for (auto _ : m_state) {
            m_list.DeleteAllItems();
            RecordingListRows sink(m_list);
            for (const RecordingRow& row : rows)
                sink.AddRow(row);
        }
        EndDialog(IDOK);
        return TRUE;
    }

private:
    benchmark::State& m_state;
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
    ListDialog dialog(state);
    dialog.DoModal();
}
BENCHMARK(BM_RecordingListFill11000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_BareQtTreeWidgetFill11000(benchmark::State& state)
{
    Prepare();
    const std::vector<RecordingRow> rows = Rows();
    QTreeWidget tree;
    tree.setColumnCount(3);
    tree.show();
    for (auto _ : state) {
        tree.clear();
        QList<QTreeWidgetItem*> items;
        for (const RecordingRow& row : rows)
            items.append(new QTreeWidgetItem(QStringList{QString::fromStdWString(row.name),
                                                         QString::fromStdWString(row.duration),
                                                         QString::fromStdWString(row.path)}));
        tree.addTopLevelItems(items);
        tree.sortItems(0, Qt::AscendingOrder);
        QApplication::processEvents();
    }
}
BENCHMARK(BM_BareQtTreeWidgetFill11000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
