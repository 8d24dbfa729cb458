// pxwave: the audio engine from a shell. Reads WAV headers the way the
// recordings list does, records through CWaveRecorder and plays through
// CWavePlayer. Paths are device paths ("\My Documents\...") or host paths.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/text.h"
#include "platform/files/cfile.h"
#include "recorder/audio/WavePlayer.h"
#include "recorder/audio/WaveRecorder.h"
#include "recorder/storage/RecordingLength.h"
#include "recorder/storage/Settings.h"

namespace {

const char* const kUsage =
    "usage: pxwave info FILE...\n"
    "       pxwave record FILE [--rate HZ] [--seconds S] [--append]\n"
    "       pxwave play FILE [--speed 1-4] [--from MS]\n";

volatile std::sig_atomic_t g_interrupted = 0;

void OnSignal(int) { g_interrupted = 1; }

// Ctrl-C and SIGTERM end the wait loops, so the file is finalised.
void CatchSignals()
{
    struct sigaction action {};
    action.sa_handler = &OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int Fail(CException* e)
{
    std::fprintf(stderr, "pxwave: %s\n", platform::ToUtf8(e->GetErrorText()).c_str());
    e->Delete();
    return 1;
}

int Usage()
{
    std::fputs(kUsage, stderr);
    return 2;
}

bool ParseNumber(const char* text, unsigned long max, unsigned long& value)
{
    char* end = nullptr;
    errno = 0;
    value = std::strtoul(text, &end, 10);
    return *text >= '0' && *text <= '9' && end && *end == '\0' && errno == 0 && value <= max;
}

int Info(const std::vector<std::string>& files)
{
    int result = 0;
    for (const std::string& file : files) {
        const std::wstring path = platform::FromUtf8(file);
        CFile in;
        CWaveHeader header;
        const wchar_t* error = nullptr;
        try {
            if (!in.Open(path.c_str(), CFile::modeRead))
                error = L"Cannot open file.";
            else if (!header.Read(in))
                error = L"Cannot read wav header.";
        } catch (CException* e) {
            e->Delete();
            error = L"Cannot read wav header.";
        }
        if (error) {
            std::printf("%s\t%s\n", platform::ToUtf8(error).c_str(), file.c_str());
            result = 1;
            continue;
        }
        const RecordingLength length = ComputeRecordingLength(header);
        std::printf("%s\t%ld\t%u\t%u\t%lu\t%u\t%lu\t%s\n", platform::ToUtf8(length.text).c_str(),
                    static_cast<long>(length.tenths), header.m_formatTag, header.m_channels,
                    static_cast<unsigned long>(header.m_sampleRate), header.m_bitsPerSample,
                    static_cast<unsigned long>(header.m_dataSize), file.c_str());
    }
    return result;
}

int Record(const std::vector<std::string>& args)
{
    unsigned long rate = GetSampleRate(), seconds = 0;
    bool append = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--append") {
            append = true;
        } else if (args[i] == "--rate" && i + 1 < args.size()) {
            if (!ParseNumber(args[++i].c_str(), 384000, rate) || rate < 1000)
                return Usage();
        } else if (args[i] == "--seconds" && i + 1 < args.size()) {
            if (!ParseNumber(args[++i].c_str(), 0xFFFFFFFFul, seconds))
                return Usage();
        } else {
            return Usage();
        }
    }
    const std::wstring path = platform::FromUtf8(args[0]);
    CatchSignals();
    try {
        auto recorder = append ? std::make_unique<CWaveRecorder>(path)
                               : std::make_unique<CWaveRecorder>(path, static_cast<DWORD>(rate), 1, 16);
        recorder->Record();
        while (!g_interrupted && !recorder->IsAtLimit() &&
               (seconds == 0 || recorder->GetElapsedSeconds() < seconds))
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        recorder->Stop();
        std::printf("%lu s\t%s\n", static_cast<unsigned long>(recorder->GetElapsedSeconds()), args[0].c_str());
    } catch (CException* e) {
        return Fail(e);
    }
    return 0;
}

int Play(const std::vector<std::string>& args)
{
    unsigned long speed = 1, from = 0;
    bool seek = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--speed" && i + 1 < args.size()) {
            if (!ParseNumber(args[++i].c_str(), 4, speed) || speed < 1)
                return Usage();
        } else if (args[i] == "--from" && i + 1 < args.size()) {
            if (!ParseNumber(args[++i].c_str(), 0xFFFFFFFFul, from))
                return Usage();
            seek = true;
        } else {
            return Usage();
        }
    }
    CatchSignals();
    try {
        CWavePlayer player(platform::FromUtf8(args[0]));
        if (seek)
            player.Seek(static_cast<DWORD>(from));
        player.Play();
        if (speed != 1)
            player.SetRate(static_cast<int>(speed));
        while (!g_interrupted && !player.IsAtEnd())
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        player.Stop();
    } catch (CException* e) {
        return Fail(e);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + std::min(argc, 2), argv + argc);
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "info" && !args.empty())
        return Info(args);
    if (command == "record" && !args.empty())
        return Record(args);
    if (command == "play" && !args.empty())
        return Play(args);
    if (command == "help" || command == "--help" || command == "-h") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    return Usage();
}
