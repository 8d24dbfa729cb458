// The recordings list's fill as users feel it: ScanFolder with its rows over
// 11,000 recordings in 100 folders three levels deep, with 50 alarms in the
// store (every row asks whether an alarm names it), beside a bare walk of the
// same tree (opendir, and for each file open, read 44 bytes, close) in the
// same run, the file system's cache warm for both. And FindAlarmForFile
// among 1,000 alarms, repeated and right after a write to the registry.
#include <benchmark/benchmark.h>

#include <string>

#include "alarms/AlarmStore.h"
#include "bench/recording_tree.h"
#include "recorder/storage/RecordingsLibrary.h"
#include "shared/registry/RegistryKey.h"

namespace {

using bench::AddAlarm;
using bench::BareWalk;
using bench::kRoot;
using bench::Tree;

class CountRows : public RecordingRows {
public:
    int AddRow(const RecordingRow& row) override
    {
        alarmed += row.image;
        return count++;
    }
    int count = 0;
    int alarmed = 0;
};

void BM_BareWalk11000(benchmark::State& state)
{
    const std::string& root = Tree();
    BareWalk(root);  // warm
    for (auto _ : state)
        benchmark::DoNotOptimize(BareWalk(root));
    state.counters["files"] = BareWalk(root);
}
BENCHMARK(BM_BareWalk11000)->Unit(benchmark::kMillisecond);

void BM_ScanFolderWithRows11000(benchmark::State& state)
{
    Tree();
    CountRows warm;
    ScanFolder(warm, kRoot, TRUE);
    for (auto _ : state) {
        CountRows rows;
        ScanFolder(rows, kRoot, TRUE);
        benchmark::DoNotOptimize(rows.count);
    }
    state.counters["rows"] = warm.count;
    state.counters["alarmed"] = warm.alarmed;
}
BENCHMARK(BM_ScanFolderWithRows11000)->Unit(benchmark::kMillisecond);

void BM_FindAlarmForFileAmong1000(benchmark::State& state)
{
    static bool made = false;
    if (!made) {
        made = true;
        for (int i = 0; i < 1000; ++i)
            AddAlarm(2000 + i, L"\\My Documents\\Parlex\\Many\\memo " + std::to_wstring(i) + L".wav");
    }
    std::int64_t time = 0;
    std::wstring text;
    std::int32_t id = 0;
    for (auto _ : state) {
        // A recording without an alarm: every alarm is looked at.
        benchmark::DoNotOptimize(alarms::FindAlarmForFile(L"\\My Documents\\Parlex\\none.wav", time, text, id));
    }
}
BENCHMARK(BM_FindAlarmForFileAmong1000)->Unit(benchmark::kMicrosecond);

// The first look after any program wrote to the registry walks every alarm.
void BM_FindAlarmForFileAmong1000AfterAWrite(benchmark::State& state)
{
    std::int64_t time = 0;
    std::wstring text;
    std::int32_t id = 0;
    RegistryKey other;
    other.Create(HKEY_CURRENT_USER, L"Software\\Bench\\Other");
    DWORD n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        other.SetDword(L"Tick", ++n);
        state.ResumeTiming();
        benchmark::DoNotOptimize(alarms::FindAlarmForFile(L"\\My Documents\\Parlex\\none.wav", time, text, id));
    }
}
BENCHMARK(BM_FindAlarmForFileAmong1000AfterAWrite)->Unit(benchmark::kMicrosecond);

}  // namespace
