// pxwave: the audio engine from a shell. Reads WAV headers the way the
// recordings list does, records through CWaveRecorder and plays through
// CWavePlayer. Paths are device paths ("\My Documents\...") or host paths.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <poll.h>
#include <unistd.h>

#include "platform/base/lasterror.h"
#include "platform/base/text.h"
#include "platform/files/cfile.h"
#include "recorder/audio/OpusExport.h"
#include "recorder/audio/WavePlayer.h"
#include "recorder/audio/WaveRecorder.h"
#include "recorder/audio/WaveMarks.h"
#include "recorder/audio/WaveRepair.h"
#include "recorder/audio/WaveTrim.h"
#include "recorder/storage/RecordingFiles.h"
#include "recorder/storage/RecordingLength.h"
#include "recorder/storage/Settings.h"
#include "shared/install/ProductInstall.h"

namespace {

const char* const kUsage =
    "usage: pxwave info FILE...\n"
    "       pxwave record FILE [--rate HZ] [--seconds S] [--append]   (Enter adds a mark)\n"
    "       pxwave play FILE [--speed 1-4] [--from MS]\n"
    "       pxwave repair FILE...\n"
    "       pxwave export FILE.wav FILE.opus [--bitrate 24k]\n"
    "       pxwave marks FILE\n"
    "       pxwave mark FILE SECONDS [LABEL]\n"
    "       pxwave trim FILE FROM TO\n";

// A signal handler may portably write little more than a flag of this type. It is set once and not
// cleared, so a press that comes before a wait loop starts still ends that loop at its first test.
volatile std::sig_atomic_t g_interrupted = 0;

// How often, in milliseconds, a wait for the end of a recording or of
// playback looks whether Ctrl-C was pressed.
constexpr DWORD kInterruptCheckMs = 500;

void OnSignal(int) { g_interrupted = 1; }

// Ctrl-C, SIGTERM and a closed terminal end the wait loops, so a recording
// is finalised and an export is stopped cleanly. A file size limit makes
// the write fail (and the recording end) rather than the program.
void CatchSignals()
{
    // The braces zero the flags, so SA_RESTART is off: a read interrupted by a signal comes back
    // with EINTR instead of resuming, and control gets back to a loop that looks at the flag.
    struct sigaction action {};
    action.sa_handler = &OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    signal(SIGXFSZ, SIG_IGN);
}

// The engine's message, and for a file what the system said of it.
int Fail(CException* e, bool appending = false)
{
    const OwnedException owned(e);
    std::string text = platform::ToUtf8(e->GetErrorText());
    // The cast gives null for exceptions of other classes, and those are reported with their
    // message alone. The same goes for an engine error that carries no path.
    if (const auto* io = dynamic_cast<const CWaveIOException*>(e); io && !io->GetPath().empty()) {
        const std::string path = platform::ToUtf8(io->GetPath());
        const DWORD error = io->GetOsError();
        // The system's error is looked at first, since it is the more exact cause. The engine's
        // own code decides only when that error is ERROR_SUCCESS, so the hint about appending
        // appears when the file opened but its format was refused.
        if (error == ERROR_SHARING_VIOLATION)
            text += " " + path + ": in use by another recording";
        else if (error == ERROR_FILE_EXISTS)
            text += " " + path + ": a file of that name already exists; add to it with --append";
        else if (error != ERROR_SUCCESS)
            text += " " + path + ": " + platform::ErrorReason(error);
        else if (appending && io->GetCode() == CWaveIOException::unsupportedFormat)
            text += " " + path + ": not PCM, or another chunk (such as a title) follows its samples";
        else if (io->GetCode() != CWaveIOException::cannotOpenDevice)
            text += " " + path;
    }
    std::fprintf(stderr, "pxwave: %s\n", text.c_str());
    return 1;
}

// Exit code 2 marks a command line that was not understood; a command that was understood but
// failed mostly gives 1.
int Usage()
{
    std::fputs(kUsage, stderr);
    return 2;
}

// Takes plain decimal digits up to max. The test of the first character matters because strtoul
// itself skips spaces and accepts a sign, turning "-1" into a huge number; it also refuses an
// empty string. value is written even when the answer is false: "5" with max 4 leaves 5 in it, so
// callers must not use it after a failure.
bool ParseNumber(const char* text, unsigned long max, unsigned long& value)
{
    char* end = nullptr;
    errno = 0;
    value = std::strtoul(text, &end, 10);
    return *text >= '0' && *text <= '9' && end && *end == '\0' && errno == 0 && value <= max;
}

// A file that cannot be read gets its own line and the loop goes on, so the exit code is 1 if one
// or more files had trouble, whatever came after them.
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
            const OwnedException owned(e);
            error = L"Cannot read wav header.";
        }
        if (error) {
            std::printf("%s\t%s\n", platform::ToUtf8(error).c_str(), file.c_str());
            result = 1;
            continue;
        }
        const RecordingLength length = ComputeRecordingLength(header);
        // Tab-separated for scripts: length as text, length in tenths of a second, format tag,
        // channels, rate, bits, data size, name. The notes below are added after the name, so
        // these eight columns keep their places. An unreadable file gives just two columns, the
        // error and the name.
        std::printf("%s\t%ld\t%u\t%u\t%lu\t%u\t%lu\t%s", platform::ToUtf8(length.text).c_str(),
                    static_cast<long>(length.tenths), header.m_formatTag, header.m_channels,
                    static_cast<unsigned long>(header.m_sampleRate), header.m_bitsPerSample,
                    static_cast<unsigned long>(header.m_dataSize), file.c_str());
        // More bytes than the header counts earns a note but leaves the exit code alone; too few,
        // below, also makes it 1.
        if (const ULONGLONG beyond = UncountedBytes(in, header); beyond > 0)
            std::printf("\tthe header counts %llu bytes fewer than the file holds (pxwave repair)",
                        static_cast<unsigned long long>(beyond));
        if (const DWORD held = HeldDataSize(header, in.GetLength()); held < header.m_dataSize) {
            // Cut short: the samples the header promises are not all there.
            std::printf("\tthe file holds %lu bytes fewer than its header counts (pxwave repair)",
                        static_cast<unsigned long>(header.m_dataSize - held));
            result = 1;
        }
        std::printf("\n");
    }
    return result;
}

// Says on stderr when the microphone has heard nothing for a while, what to
// check, and when it hears sound again. The recording goes on as it is.
void TellSilence(const CWaveRecorder& recorder, bool& told)
{
    // told holds the state last reported, so a line is printed only on a change. Ten silent looks
    // in a row give one notice, and the first look with sound gives one more line.
    const bool silent = recorder.GetInputLevel().IsSilent();
    if (silent == told)
        return;
    told = silent;
    if (silent)
        std::fprintf(stderr, "pxwave: %s\n%s\n", platform::ToUtf8(kNoSoundNotice).c_str(),
                     platform::ToUtf8(kNoSoundHint).c_str());
    else
        std::fprintf(stderr, "pxwave: the microphone hears sound again\n");
}

// Waits a moment for lines on the standard input, each a mark; false once
// it is closed.
bool TakeMarkLines(CWaveRecorder& recorder)
{
    // This poll is also the pause of the recording loop while the input is open. A timeout and a
    // signal both return true, meaning the input is still open, and the caller then tests for
    // Ctrl-C itself.
    pollfd in{STDIN_FILENO, POLLIN, 0};
    if (::poll(&in, 1, static_cast<int>(kInterruptCheckMs)) <= 0)
        return true;
    char bytes[256];
    const ssize_t n = ::read(STDIN_FILENO, bytes, sizeof bytes);
    // Zero is the end of the input and gives false. The caller must then stop asking, because poll
    // reports a closed input as ready at once and the loop would spin. An interrupted read is no
    // end, so it counts as still open.
    if (n <= 0)
        return n < 0 && errno == EINTR;
    // Only line ends count, so what was typed before them is ignored. A line longer than the
    // buffer is spread over several reads and still adds one mark, while three quick Enters read
    // together add three.
    for (ssize_t i = 0; i < n; ++i) {
        if (bytes[i] != '\n')
            continue;
        recorder.AddMark();
        // The label is the recorder's choice, so the list is read back to show it. It is tested
        // for being empty because back() on an empty vector is undefined.
        const std::vector<WaveMark> marks = recorder.GetMarks();
        std::fprintf(stderr, "pxwave: %s\n", platform::ToUtf8(marks.empty() ? L"" : marks.back().label).c_str());
    }
    return true;
}

int Record(const std::vector<std::string>& args)
{
    std::wstring rateProblem;
    // A problem with the configured rate is kept as text until the options are read, since --rate
    // or --append makes that setting irrelevant and the warning needless.
    unsigned long rate = GetRecordingSampleRate(rateProblem), seconds = 0;
    bool append = false, rateGiven = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        // args[0] is the file, so options start at 1. An option that needs a value but stands last
        // fails its size test and falls through to the usage text.
        if (args[i] == "--append") {
            append = true;
        } else if (args[i] == "--rate" && i + 1 < args.size()) {
            if (!ParseNumber(args[++i].c_str(), 384000, rate) || rate < 1000)
                return Usage();
            rateGiven = true;
        } else if (args[i] == "--seconds" && i + 1 < args.size()) {
            if (!ParseNumber(args[++i].c_str(), 0xFFFFFFFFul, seconds))
                return Usage();
        } else {
            return Usage();
        }
    }
    if (!rateProblem.empty() && !rateGiven && !append)
        std::fprintf(stderr, "pxwave: %s\n", platform::ToUtf8(rateProblem).c_str());
    const std::wstring path = platform::FromUtf8(args[0]);
    // Caught before the file is opened, so a Ctrl-C during the opening still reaches Stop below
    // instead of ending the program halfway.
    CatchSignals();
    try {
        // Appending hands over the path alone, so a --rate given with it has no effect; the rate
        // applies to a new recording only.
        auto recorder = append ? std::make_unique<CWaveRecorder>(path)
                               : std::make_unique<CWaveRecorder>(path, static_cast<DWORD>(rate), 1, 16);
        recorder->LimitSeconds(static_cast<DWORD>(seconds));
        recorder->Record();
        bool silenceTold = false;
        // The recorder ends itself at the seconds asked, to the sample;
        // the wait is woken by that, else looks now and then for Ctrl-C.
        // Each line on the input adds a mark.
        bool input = true;
        // Just one of the two calls waits in a pass. While the input is open, WaitForEnd(0) merely
        // looks and TakeMarkLines does the waiting; once it is closed, WaitForEnd waits instead.
        // Waiting in both would double the time before Ctrl-C is noticed.
        while (!g_interrupted && !recorder->WaitForEnd(input ? 0 : kInterruptCheckMs)) {
            TellSilence(*recorder, silenceTold);
            if (input)
                input = TakeMarkLines(*recorder);
        }
        // Runs on both ways out of the loop, and before the length and the failure are asked for,
        // so that both describe the finished recording.
        recorder->Stop();
        std::printf("%lu s\t%s\n", static_cast<unsigned long>(recorder->GetElapsedSeconds()), args[0].c_str());
        // The summary line above is printed even for a recording that failed, because what came
        // before the failure is in the file.
        if (recorder->HasFailed()) {
            std::fprintf(stderr, "pxwave: the recording stopped: %s Everything before it is kept.\n",
                         platform::ToUtf8(recorder->GetFailure()).c_str());
            return 1;
        }
    } catch (CException* e) {
        return Fail(e, append);
    }
    return 0;
}

// Sets the sizes of a recording cut short, by a crash or as a copy, to the
// whole samples it holds. Never touches a sample, and leaves a file with
// chunks after its samples alone.
int Repair(const std::vector<std::string>& files)
{
    int result = 0;
    for (const std::string& file : files) {
        // The try is inside the loop, so an exception over one file is reported and the next file
        // still gets its turn.
        try {
            const RepairResult repair = RepairWaveFile(platform::FromUtf8(file));
            switch (repair.outcome) {
            case RepairOutcome::cannotOpen:
                std::fprintf(stderr, "pxwave: Cannot open file. %s: %s\n", file.c_str(),
                             repair.error == ERROR_SHARING_VIOLATION ? "in use by a recording"
                                                                     : platform::ErrorReason(repair.error));
                result = 1;
                break;
            case RepairOutcome::notWav:
                std::fprintf(stderr, "pxwave: Cannot read wav header. %s\n", file.c_str());
                result = 1;
                break;
            // This outcome and those below leave result as it is: a file that needed no repair, or
            // got one, counts as success.
            case RepairOutcome::nothingToRepair: std::printf("nothing to repair\t%s\n", file.c_str()); break;
            case RepairOutcome::cutShort:
                std::printf("the header counted %llu bytes the file does not hold; now it counts %lu\t%s\n",
                            static_cast<unsigned long long>(repair.bytes),
                            static_cast<unsigned long>(repair.dataSize), file.c_str());
                break;
            case RepairOutcome::recovered:
                // A zero byte rate would divide by zero, so it shows 0.0 s. Otherwise 88200 bytes
                // at 44100 bytes a second show as 2.0 s.
                std::printf("recovered %llu bytes (%.1f s)\t%s\n", static_cast<unsigned long long>(repair.bytes),
                            repair.bytesPerSecond ? static_cast<double>(repair.bytes) / repair.bytesPerSecond : 0.0,
                            file.c_str());
                break;
            case RepairOutcome::mended:
                std::printf("the header now counts the %lu bytes of whole samples the file holds\t%s\n",
                            static_cast<unsigned long>(repair.dataSize), file.c_str());
                break;
            }
            // Marks are reported apart from the outcome, so this line can follow whichever message
            // was printed above.
            if (repair.marks > 0)
                std::printf("its %zu marks are back in it\t%s\n", repair.marks, file.c_str());
        } catch (CException* e) {
            result = Fail(e);
        }
    }
    return result;
}

int Play(const std::vector<std::string>& args)
{
    // seek records that --from was given, which from alone cannot tell: "--from 0" still seeks,
    // while no option leaves the player where it starts.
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
        // The position is set before Play, so nothing from the start is heard first. The speed is
        // set once playing has begun, and only if it differs from 1.
        if (seek)
            player.Seek(static_cast<DWORD>(from));
        player.Play();
        if (speed != 1)
            player.SetRate(static_cast<int>(speed));
        // The body is empty because WaitForEnd does the waiting, half a second at a time at most,
        // and so bounds how long Ctrl-C goes unnoticed. Stopping that way is no failure and exits
        // with 0.
        while (!g_interrupted && !player.WaitForEnd(kInterruptCheckMs)) {
        }
        player.Stop();
        if (player.HasFailed()) {
            std::fprintf(stderr, "pxwave: the sound device refused to play on\n");
            return 1;
        }
    } catch (CException* e) {
        return Fail(e);
    }
    return 0;
}

// "24k" or "24000": bits a second, from 6 to 510 kbit/s as Opus takes them.
bool ParseBitrate(const std::string& text, unsigned long& bits)
{
    // "24k" becomes the digits "24" and then 24 * 1000 = 24000. A lone "k" leaves no digits and is
    // refused by ParseNumber.
    const bool kilo = !text.empty() && (text.back() == 'k' || text.back() == 'K');
    const std::string digits = kilo ? text.substr(0, text.size() - 1) : text;
    unsigned long value = 0;
    // The limit is applied before the multiplication too, which keeps the product within
    // 510,000,000 and so within 32 bits. "600k" passes here, becomes 600000 and is refused by the
    // range test at the end.
    if (!ParseNumber(digits.c_str(), 510000, value))
        return false;
    bits = kilo ? value * 1000 : value;
    return bits >= 6000 && bits <= 510000;
}

// A smaller copy to send, titled with the memo's name; never over a file.
int Export(const std::vector<std::string>& args)
{
    if (args.size() < 2)
        return Usage();
    unsigned long bitrate = kDefaultOpusBitrate;
    for (std::size_t i = 2; i < args.size(); ++i) {
        // A bad value and an unknown option both end in the usage text. i moves on an extra step
        // only after the value was accepted, to skip it.
        if (args[i] == "--bitrate" && i + 1 < args.size() && ParseBitrate(args[i + 1], bitrate))
            ++i;
        else
            return Usage();
    }
    const std::wstring in = platform::FromUtf8(args[0]);
    // Both kinds of slash are looked for, as the path may be a device or a host one: "\My
    // Documents\memo.wav" gives the title "memo".
    const std::size_t slash = in.find_last_of(L"/\\");
    const std::wstring title = recordings::WithoutWavExtension(slash == std::wstring::npos ? in : in.substr(slash + 1));
    CatchSignals();
    // The callback is asked as the export goes on; its false, once Ctrl-C was pressed, is what
    // leads to the cancelled outcome below.
    const ExportResult result = ExportAsOpus(in, platform::FromUtf8(args[1]), static_cast<DWORD>(bitrate), title,
                                             [](double) { return g_interrupted == 0; });
    if (result.outcome == ExportOutcome::cancelled) {
        std::fprintf(stderr, "pxwave: the export was stopped; %s was not written\n", args[1].c_str());
        return 1;
    }
    if (result.outcome != ExportOutcome::done) {
        std::fprintf(stderr, "pxwave: %s\n", platform::ToUtf8(result.message).c_str());
        // A source that is not PCM exits with 2 and other failures with 1, so a script can tell
        // them apart.
        return result.outcome == ExportOutcome::notPcm ? 2 : 1;
    }
    return 0;
}

// Seconds as a shell gives them ("72", "72.5"): not negative, and within
// what a WAV file can hold.
bool ParseSeconds(const std::string& text, double& seconds)
{
    // strtod alone would also take "-5", " 3", "inf" and "nan", so the first character must be a
    // digit or a point. A lone "." converts nothing, leaves end at the point and is refused, and
    // "1e400" is refused through errno.
    char* end = nullptr;
    errno = 0;
    seconds = std::strtod(text.c_str(), &end);
    return !text.empty() && ((text[0] >= '0' && text[0] <= '9') || text[0] == '.') && end && *end == '\0' &&
           errno == 0 && std::isfinite(seconds) && seconds <= 0xFFFFFFFFu;
}

// A recording opened for its marks: its header, its frames, and the place
// of a time in it. Fails with a line and false for what it cannot take.
struct MarkedFile {
    CFile file;
    CWaveHeader header;
    // Whole frames the file really holds, which can be fewer than its header promises.
    ULONGLONG frames = 0;

    bool Open(const std::string& name, bool write)
    {
        const std::wstring path = platform::FromUtf8(name);
        // Writing asks for the file exclusively, so it cannot be changed while a recorder has it
        // open; that case is the sharing violation named below. Reading asks for no such thing.
        if (!file.Open(path.c_str(), write ? CFile::modeReadWrite | CFile::shareExclusive : CFile::modeRead)) {
            const DWORD error = GetLastError();
            std::fprintf(stderr, "pxwave: Cannot open file. %s: %s\n", name.c_str(),
                         error == ERROR_SHARING_VIOLATION ? "in use by a recording" : platform::ErrorReason(error));
            return false;
        }
        // A zero block size is refused here because the frame count below divides by it.
        if (!header.Read(file) || header.m_blockAlign == 0) {
            std::fprintf(stderr, "pxwave: Cannot read wav header. %s\n", name.c_str());
            return false;
        }
        const ULONGLONG length = file.GetLength();
        // Marks written at the end of the counted samples would cover
        // samples the header does not count yet.
        if (write && AwaitsRepair(file, header, path)) {
            std::fprintf(stderr, "pxwave: %s was cut off while it was recorded; run pxwave repair on it first\n",
                         name.c_str());
            return false;
        }
        // The division drops a partial frame at the end: 32001 bytes held, in blocks of 2, make
        // 16000 frames.
        frames = HeldDataSize(header, length) / header.m_blockAlign;
        return true;
    }
    // Rounds to the nearest frame: 72.5 s at 16000 Hz is frame 1160000. The seconds come from
    // ParseSeconds, which lets no negative value through.
    ULONGLONG FrameAt(double seconds) const { return static_cast<ULONGLONG>(std::llround(seconds * header.m_sampleRate)); }
    double SecondsAt(ULONGLONG frame) const { return header.m_sampleRate ? static_cast<double>(frame) / header.m_sampleRate : 0; }
};

int Marks(const std::vector<std::string>& args)
{
    if (args.size() != 1)
        return Usage();
    MarkedFile in;
    if (!in.Open(args[0], false))
        return 1;
    try {
        for (const WaveMark& mark : ReadMarks(in.file, in.header))
            std::printf("%.3f\t%s\n", in.SecondsAt(mark.frame), platform::ToUtf8(mark.label).c_str());
    } catch (CException* e) {
        return Fail(e);
    }
    return 0;
}

int Mark(const std::vector<std::string>& args)
{
    double seconds = 0;
    // The count is tested first, so args[1] is read only when it exists.
    if (args.size() < 2 || args.size() > 3 || !ParseSeconds(args[1], seconds))
        return Usage();
    MarkedFile memo;
    if (!memo.Open(args[0], true))
        return 1;
    const ULONGLONG frame = memo.FrameAt(seconds);
    // The very end is allowed. With 160000 frames at 16000 Hz, "10" gives frame 160000 and is
    // taken, while "10.001" gives 160016 and is refused.
    if (frame > memo.frames) {
        std::fprintf(stderr, "pxwave: %s lasts %.3f s; %s is past its end\n", args[0].c_str(),
                     memo.SecondsAt(memo.frames), args[1].c_str());
        return 1;
    }
    try {
        std::vector<WaveMark> marks = ReadMarks(memo.file, memo.header);
        // The default label is numbered from the marks already there, before the new one is added:
        // with three in the file it is MarkLabel(4).
        const std::wstring label = args.size() > 2 ? platform::FromUtf8(args[2]) : MarkLabel(marks.size() + 1);
        marks.push_back({static_cast<DWORD>(frame), label});
        WriteMarks(memo.file, memo.header, marks);
        // Done inside the try rather than left to the destructor, so an error thrown while the
        // last bytes go out is reported and the command does not exit with 0.
        memo.file.Flush();
        memo.file.Close();
    } catch (CException* e) {
        return Fail(e);
    }
    return 0;
}

// Keeps FROM to TO of a recording, in its own format, under its name; Ctrl-C
// leaves it as it was.
int Trim(const std::vector<std::string>& args)
{
    double from = 0, to = 0;
    if (args.size() != 3 || !ParseSeconds(args[1], from) || !ParseSeconds(args[2], to))
        return Usage();
    ULONGLONG fromFrame = 0, toFrame = 0;
    {
        // The inner block closes the memo before the trim starts. It was opened exclusively, and
        // TrimWaveFile opens the same file by name, so holding it longer would stand in its way.
        MarkedFile memo;
        if (!memo.Open(args[0], true))
            return 1;
        fromFrame = memo.FrameAt(from);
        toFrame = memo.FrameAt(to);
        // The comparison is made in frames, after rounding, so two different times can still be an
        // empty range: at 8000 Hz, 1.00001 and 1.00002 both round to frame 8000 and are refused.
        if (toFrame > memo.frames || fromFrame >= toFrame) {
            std::fprintf(stderr, "pxwave: %s lasts %.3f s; FROM must come before TO, and TO no later than its end\n",
                         args[0].c_str(), memo.SecondsAt(memo.frames));
            return 1;
        }
    }
    CatchSignals();
    try {
        if (!TrimWaveFile(platform::FromUtf8(args[0]), fromFrame, toFrame, [](double) { return g_interrupted == 0; })) {
            std::fprintf(stderr, "pxwave: the trim was stopped; %s is as it was\n", args[0].c_str());
            return 1;
        }
    } catch (CException* e) {
        return Fail(e);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // Skips the program's name and the command. With no command, min keeps the start within argv
    // and the list is empty.
    const std::vector<std::string> args(argv + std::min(argc, 2), argv + argc);
    const std::string command = argc > 1 ? argv[1] : "";
    SetUpDeviceAtStart(std::cerr);
    // Info, Record, Play and Repair do not check for a missing file themselves, and Record and
    // Play read args[0] outright, so the test here is needed. The commands from export on check
    // their own counts.
    if (command == "info" && !args.empty())
        return Info(args);
    if (command == "record" && !args.empty())
        return Record(args);
    if (command == "play" && !args.empty())
        return Play(args);
    if (command == "repair" && !args.empty())
        return Repair(args);
    if (command == "export")
        return Export(args);
    if (command == "marks")
        return Marks(args);
    if (command == "mark")
        return Mark(args);
    if (command == "trim")
        return Trim(args);
    // Help that was asked for goes to stdout with exit code 0; the same text after a mistake goes
    // to stderr with 2.
    if (command == "help" || command == "--help" || command == "-h") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    return Usage();
}
