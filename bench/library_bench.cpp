// The recordings list's fill as users feel it: ScanFolder with its rows over
// 11,000 recordings in 100 folders three levels deep, with 50 alarms in the
// store (every row asks whether an alarm names it), beside a bare walk of the
// same tree (opendir, and for each file open, read 44 bytes, close) in the
// same run, the file system's cache warm for both. And FindAlarmForFile
// among 1,000 alarms, repeated and right after a write to the registry.
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "alarms/AlarmStore.h"
#include "platform/files/files.h"
#include "recorder/storage/RecordingsLibrary.h"
#include "shared/registry/RegistryKey.h"

namespace {

constexpr int kTop = 4, kMiddle = 5, kLeaf = 5, kPerFolder = 110;  // 100 folders, 11,000 files
const std::wstring kRoot = L"\\My Documents\\Parlex\\Bench";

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

std::string Header()
{
    std::string h(44, '\0');
    const std::uint32_t riff = 36 + 32000, fmt = 16, rate = 16000, bytes = 32000, data = 32000;
    const std::uint16_t pcm = 1, mono = 1, align = 2, bits = 16;
    std::memcpy(&h[0], "RIFF", 4);
    std::memcpy(&h[4], &riff, 4);
    std::memcpy(&h[8], "WAVEfmt ", 8);
    std::memcpy(&h[16], &fmt, 4);
    std::memcpy(&h[20], &pcm, 2);
    std::memcpy(&h[22], &mono, 2);
    std::memcpy(&h[24], &rate, 4);
    std::memcpy(&h[28], &bytes, 4);
    std::memcpy(&h[32], &align, 2);
    std::memcpy(&h[34], &bits, 2);
    std::memcpy(&h[36], "data", 4);
    std::memcpy(&h[40], &data, 4);
    return h;
}

void AddAlarm(int id, const std::wstring& file)
{
    RegistryKey key;
    key.Create(HKEY_CURRENT_USER, (std::wstring(alarms::kAlarmsKey) + L"\\" + std::to_wstring(id)).c_str());
    key.SetString(L"FileName", file.c_str());
    key.SetString(L"Text", L"");
    const SYSTEMTIME at{2026, 12, 2, 15, 9, 0, 0, 0};
    key.SetBinary(L"Time", &at, sizeof at);
}

// The tree and 50 alarms, once.
const std::string& Tree()
{
    static const std::string root = [] {
        EnsureRecordingFolders();
        CreateDirectoryW(kRoot.c_str(), nullptr);
        const std::string host = platform::HostPath(kRoot, platform::PathUse::Existing, nullptr);
        const std::string header = Header();
        int alarmsMade = 0;
        for (int a = 0; a < kTop; ++a)
            for (int b = 0; b < kMiddle; ++b)
                for (int c = 0; c < kLeaf; ++c) {
                    const std::string rel = "/T" + std::to_string(a) + "/M" + std::to_string(b) + "/L" + std::to_string(c);
                    mkdir((host + rel.substr(0, 3)).c_str(), 0700);
                    mkdir((host + rel.substr(0, 6)).c_str(), 0700);
                    mkdir((host + rel).c_str(), 0700);
                    for (int i = 0; i < kPerFolder; ++i) {
                        const std::string name = "memo " + std::to_string(i) + ".wav";
                        const int fd = open((host + rel + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                        (void)!write(fd, header.data(), header.size());
                        close(fd);
                        if (i == 0 && c < 3 && alarmsMade < 50) {
                            std::wstring device = kRoot;
                            for (char ch : rel)
                                device += ch == '/' ? L'\\' : static_cast<wchar_t>(ch);
                            AddAlarm(100 + alarmsMade++, device + L"\\memo 0.wav");
                        }
                    }
                }
        return host;
    }();
    return root;
}

bool IsWav(const char* name)
{
    const std::size_t n = std::strlen(name);
    return n > 4 && strcasecmp(name + n - 4, ".wav") == 0;
}

int BareWalk(const std::string& folder)
{
    int files = 0;
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return 0;
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        const std::string path = folder + "/" + entry->d_name;
        if (entry->d_type == DT_DIR) {
            files += BareWalk(path);
        } else if (IsWav(entry->d_name)) {
            char header[44];
            const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0 && read(fd, header, sizeof header) == sizeof header)
                ++files;
            if (fd >= 0)
                close(fd);
        }
    }
    closedir(dir);
    return files;
}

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
