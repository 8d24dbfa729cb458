// The benchmarks' tree of recordings: 11,000 one-second WAV files in 100
// folders three levels deep below \My Documents\Parlex\Bench, with 50 alarms
// naming some of them; and the bare walk over it that the benchmarks set
// beside the program's own scans.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "alarms/AlarmStore.h"
#include "platform/files/files.h"
#include "recorder/storage/RecordingsLibrary.h"
#include "shared/registry/RegistryKey.h"

namespace bench {

// Builds a folder tree of WAV headers and registry alarms on first use, and counts such files with
// plain POSIX calls. Tree() does the building: it writes the block from Header() into each file,
// has AddAlarm() name some of them, and returns the tree's host path. BareWalk() takes a host path
// like that one, not a device path, and lets IsWav() pick the files.
inline constexpr int kTop = 4, kMiddle = 5, kLeaf = 5, kPerFolder = 110;  // 100 folders, 11,000 files
inline const std::wstring kRoot = L"\\My Documents\\Parlex\\Bench";

// The sizes describe audio that Tree() does not write: 16,000 samples of 2 bytes make 32,000 data
// bytes, and the RIFF size adds the 36 header bytes after its own field. Each file on disk is just
// these 44 bytes.
inline std::string Header()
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

inline void AddAlarm(int id, const std::wstring& file)
{
    RegistryKey key;
    key.Create(HKEY_CURRENT_USER, (std::wstring(kAlarmsKey) + L"\\" + std::to_wstring(id)).c_str());
    key.SetString(L"FileName", file.c_str());
    key.SetString(L"Text", L"");
    // The third field is the day of the week, 2 for Tuesday; the day of the month comes fourth.
    const SYSTEMTIME at{2026, 12, 2, 15, 9, 0, 0, 0};
    key.SetBinary(L"Time", &at, sizeof at);
}

// The tree and 50 alarms, once.
inline const std::string& Tree()
{
    static const std::string root = [] {
        // Comes first because CreateDirectoryW makes only the last folder of a path.
        EnsureRecordingFolders();
        CreateDirectoryW(kRoot.c_str(), nullptr);
        const std::string host = platform::HostPath(kRoot, platform::PathUse::Existing, nullptr);
        const std::string header = Header();
        int alarmsMade = 0;
        for (int a = 0; a < kTop; ++a)
            for (int b = 0; b < kMiddle; ++b)
                for (int c = 0; c < kLeaf; ++c) {
                    const std::string rel = "/T" + std::to_string(a) + "/M" + std::to_string(b) + "/L" + std::to_string(c);
                    // With rel as "/T0/M0/L0", 3 and 6 characters cut out its two parents. This
                    // needs one-digit indexes, so kTop and kMiddle can be at most 10. For a parent
                    // that exists already, mkdir fails and changes nothing.
                    mkdir((host + rel.substr(0, 3)).c_str(), 0700);
                    mkdir((host + rel.substr(0, 6)).c_str(), 0700);
                    mkdir((host + rel).c_str(), 0700);
                    for (int i = 0; i < kPerFolder; ++i) {
                        const std::string name = "memo " + std::to_string(i) + ".wav";
                        const int fd = open((host + rel + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                        (void)!write(fd, header.data(), header.size());
                        close(fd);
                        // Three leaves in each middle folder offer 4 x 5 x 3 = 60 files; the cap
                        // stops at 50, so the last alarm is id 149, in /T3/M1/L1.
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

inline bool IsWav(const char* name)
{
    const std::size_t n = std::strlen(name);
    // Must be longer than 4, so a bare ".wav" does not count.
    return n > 4 && strcasecmp(name + n - 4, ".wav") == 0;
}

inline int BareWalk(const std::string& folder)
{
    int files = 0;
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return 0;
    while (const dirent* entry = readdir(dir)) {
        // Skips "." and "..", which would make the recursion endless, and hidden entries with
        // them.
        if (entry->d_name[0] == '.')
            continue;
        const std::string path = folder + "/" + entry->d_name;
        if (entry->d_type == DT_DIR) {
            files += BareWalk(path);
        } else if (IsWav(entry->d_name)) {
            char header[44];
            const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
            // A file counts only if a whole header can be read from it.
            if (fd >= 0 && read(fd, header, sizeof header) == sizeof header)
                ++files;
            if (fd >= 0)
                close(fd);
        }
    }
    closedir(dir);
    return files;
}

}  // namespace bench
