// The simulated audio device: captures from a WAV file or a tone, plays
// into a raw file, on a clock that may run faster than real time, with
// faults on demand.

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/audio/counters.h"
#include "platform/audio/simaudio.h"
#include "platform/audio/stream.h"

namespace platform::audio {

namespace {

using Clock = std::chrono::steady_clock;

// Bumped by the inject calls; each stream acts on a change it has not seen.
std::atomic<unsigned> g_xrunRequests{0};
// Counting up instead of setting a flag lets one request reach several open streams: each compares
// the count with its own copy, and none has to clear it for the others.
std::atomic<unsigned> g_removalRequests{0};
std::atomic<unsigned> g_refusalRequests{0};

// Falls back when the variable is unset, empty or not a number to its last character: "2.5" gives
// 2.5, "2s" gives the fallback.
double EnvSeconds(const char* name, double fallback)
{
    const char* value = std::getenv(name);
    if (!value || !*value)
        return fallback;
    char* end = nullptr;
    const double parsed = std::strtod(value, &end);
    return end && *end == '\0' ? parsed : fallback;
}

// Reads a little-endian number by starting at its highest byte, so the host's byte order does not
// matter: 0x44 0xAC gives 0xAC44, or 44100.
std::uint32_t Le(const unsigned char* p, int bytes)
{
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

struct PcmSource {
    WAVEFORMATEX format{};
    std::string data;
};

// A plain RIFF chunk walk: enough for the speech files the simulation is fed.
bool LoadWav(const std::string& path, PcmSource& source)
{
    // A file that cannot be opened leaves the content empty, and the size check below then rejects
    // it.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    const std::string bytes = content.str();
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    if (bytes.size() < 12 || std::memcmp(b, "RIFF", 4) != 0 || std::memcmp(b + 8, "WAVE", 4) != 0)
        return false;
    bool haveFormat = false;
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const std::uint32_t size = Le(b + at + 4, 4);
        const std::size_t body = at + 8;
        if (std::memcmp(b + at, "fmt ", 4) == 0 && size >= 16 && body + 16 <= bytes.size()) {
            source.format.wFormatTag = static_cast<WORD>(Le(b + body, 2));
            source.format.nChannels = static_cast<WORD>(Le(b + body + 2, 2));
            source.format.nSamplesPerSec = Le(b + body + 4, 4);
            source.format.wBitsPerSample = static_cast<WORD>(Le(b + body + 14, 2));
            // Computed from channels and sample width, not read from the file, so it always agrees
            // with the offsets SampleAt works out: 2 channels of 16 bits give 4 bytes.
            source.format.nBlockAlign = static_cast<WORD>(source.format.nChannels * source.format.wBitsPerSample / 8);
            haveFormat = true;
        } else if (std::memcmp(b + at, "data", 4) == 0 && haveFormat) {
            // The chunk's stated size is cut to what the file really holds, so a header that
            // promises more than follows still loads.
            source.data = bytes.substr(body, std::min<std::size_t>(size, bytes.size() - body));
            // SampleAt decodes only 8-bit and 16-bit samples, and at least one whole frame is
            // needed for there to be anything to loop.
            return source.format.wFormatTag == WAVE_FORMAT_PCM && source.format.nBlockAlign > 0 &&
                   (source.format.wBitsPerSample == 8 || source.format.wBitsPerSample == 16) &&
                   source.data.size() >= source.format.nBlockAlign;
        }
        // RIFF chunks are padded to an even length: a chunk of 5 bytes takes up 6.
        at = body + size + (size & 1);
    }
    return false;
}

double SampleAt(const PcmSource& s, std::size_t frame, int channel)
{
    const std::size_t at = frame * s.format.nBlockAlign + channel * (s.format.wBitsPerSample / 8);
    const auto* p = reinterpret_cast<const unsigned char*>(s.data.data()) + at;
    // 8-bit WAV samples are unsigned with silence at 128, while 16-bit ones are signed. Both come
    // out from -1 to just under 1.
    if (s.format.wBitsPerSample == 8)
        return (p[0] - 128) / 128.0;
    return static_cast<std::int16_t>(p[0] | (p[1] << 8)) / 32768.0;
}

void PutSample(std::string& out, double v, int bits)
{
    // Clamping first keeps the scaled value inside the integer type it is cast to below.
    v = v > 1 ? 1 : v < -1 ? -1 : v;
    if (bits == 8) {
        out += static_cast<char>(static_cast<int>(std::lround(v * 127.0)) + 128);
    } else if (bits == 16) {
        const auto s = static_cast<std::int16_t>(std::lround(v * 32767.0));
        out += static_cast<char>(s & 0xFF);
        out += static_cast<char>((s >> 8) & 0xFF);
    } else {
        const auto s = static_cast<std::int32_t>(std::lround(v * 2147483647.0));
        // For 24 bits the lowest byte of the 32-bit value is left out and the upper three are
        // written, lowest first.
        for (int k = (bits == 24 ? 1 : 0); k < 4; ++k)
            out += static_cast<char>((s >> (8 * k)) & 0xFF);
    }
}

// The source in the format the device was opened with: the same bytes when
// the formats match, else mixed, resampled (linearly) and re-quantised.
std::string Convert(const PcmSource& s, const WAVEFORMATEX& to)
{
    // Only whole frames are kept, since a partial one at the end would shift every later sample
    // once the source loops.
    if (s.format.nSamplesPerSec == to.nSamplesPerSec && s.format.nChannels == to.nChannels &&
        s.format.wBitsPerSample == to.wBitsPerSample)
        return s.data.substr(0, s.data.size() / to.nBlockAlign * to.nBlockAlign);
    const std::size_t inFrames = s.data.size() / s.format.nBlockAlign;
    // Source frames per output frame: going from 8000 to 16000 Hz the step is 0.5, so 100 source
    // frames become 200.
    const double step = static_cast<double>(s.format.nSamplesPerSec) / to.nSamplesPerSec;
    const auto outFrames = static_cast<std::size_t>(inFrames / step);
    std::string out;
    out.reserve(outFrames * to.nBlockAlign);
    for (std::size_t f = 0; f < outFrames; ++f) {
        const double at = f * step;
        const auto i = static_cast<std::size_t>(at);
        const double frac = at - i;
        for (int c = 0; c < to.nChannels; ++c) {
            // A mono source feeds every output channel. Source channels beyond the output's count
            // are left out.
            const int from = std::min<int>(c, s.format.nChannels - 1);
            const double a = SampleAt(s, i, from);
            // The last source frame has no successor to interpolate towards, so its own value is
            // held.
            const double b = i + 1 < inFrames ? SampleAt(s, i + 1, from) : a;
            PutSample(out, a + (b - a) * frac, to.wBitsPerSample);
        }
    }
    return out;
}

// Makes exactly one second, which holds 440 whole cycles, so the loop in Capture joins end to
// start without a click.
std::string Tone(const WAVEFORMATEX& to)
{
    std::string out;
    for (DWORD f = 0; f < to.nSamplesPerSec; ++f) {
        const double v = 0.25 * std::sin(2 * M_PI * 440.0 * f / to.nSamplesPerSec);
        for (int c = 0; c < to.nChannels; ++c)
            PutSample(out, v, to.wBitsPerSample);
    }
    return out;
}

// Capture and Play both pace themselves through Tick, which also decides whether the device is
// gone. Apart from Wake, calls come from the device's own thread, so the plain fields need no
// lock.
class SimStream : public Stream {
public:
    SimStream(bool input, const WAVEFORMATEX& format) : m_input(input), m_format(format)
    {
        m_clock = EnvSeconds("PARLEX_SIM_CLOCK", 1);
        // Written as a negation so that a NaN is replaced too. Tick divides by this value.
        if (!(m_clock > 0))
            m_clock = 1;
        m_xrunAt = EnvSeconds("PARLEX_SIM_XRUN_AT", -1);
        m_removeAt = EnvSeconds("PARLEX_SIM_REMOVE_AT", -1);
        // Starting from the present counts makes a new stream ignore faults injected before it was
        // opened.
        m_seenXruns = g_xrunRequests.load();
        m_seenRemovals = g_removalRequests.load();
        m_seenRefusals = g_refusalRequests.load();
        if (input) {
            PcmSource source;
            const char* path = std::getenv("PARLEX_SIM_INPUT");
            m_source = path && *path && LoadWav(path, source) ? Convert(source, format) : Tone(format);
            // A source shorter than one output frame converts to nothing, yet Capture and Skip
            // take remainders by this size, so it must not be empty.
            if (m_source.empty())
                m_source = Tone(format);
        } else if (const char* path = std::getenv("PARLEX_SIM_OUTPUT"); path && *path) {
            m_output = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
            m_ratePath = std::string(path) + ".rate";
        }
    }

    ~SimStream() override
    {
        if (m_output >= 0)
            close(m_output);
    }

    long Capture(char* data, std::size_t bytes) override
    {
        // Woken early (a stop), the slice holds what its time has given.
        std::size_t frames = bytes / m_format.nBlockAlign;
        // The wait comes before the copy, and may lower frames to what had come when a wake cut it
        // short, even to 0.
        if (!Tick(frames, &frames))
            return -1;
        // Cleared before it acts, so this overrun happens once per stream.
        if (m_xrunAt >= 0 && DeviceSeconds() >= m_xrunAt) {
            m_xrunAt = -1;
            Overrun();
        }
        // Several requests between two captures are answered by a single overrun.
        if (g_xrunRequests.load() != m_seenXruns) {
            m_seenXruns = g_xrunRequests.load();
            Overrun();
        }
        // Copies in pieces across the end of the source: with 32000 bytes, position 31000 and 1280
        // wanted, it takes 1000, then 280 from the start.
        for (std::size_t done = 0; done < frames * m_format.nBlockAlign;) {
            const std::size_t take = std::min(frames * m_format.nBlockAlign - done, m_source.size() - m_position);
            std::memcpy(data + done, m_source.data() + m_position, take);
            done += take;
            m_position = (m_position + take) % m_source.size();
        }
        return static_cast<long>(frames * m_format.nBlockAlign);
    }

    bool Play(const char* data, std::size_t bytes) override
    {
        // The bytes go to the file before their playing time is waited out. A failed or short
        // write is reported just as a removed device is.
        if (m_output >= 0 && write(m_output, data, bytes) != static_cast<ssize_t>(bytes))
            return false;
        return Tick(bytes / m_format.nBlockAlign);
    }

    void Halt() override
    {
        m_halted = true;
        m_haltedAt = Clock::now();
    }

    void Go() override
    {
        // The speaker went on talking while nobody listened.
        if (m_input && m_halted) {
            // Halted time is scaled to device time: 2 s of real time at clock 4 passes over 8 s of
            // the source.
            const double seconds = std::chrono::duration<double>(Clock::now() - m_haltedAt).count() * m_clock;
            Skip(static_cast<std::size_t>(seconds * m_format.nSamplesPerSec));
        }
        m_halted = false;
        // Makes the next Tick take a new time origin. Otherwise the due times after a pause would
        // lie in the past, and audio would rush through until it caught up.
        m_started = false;
    }

    // The seen count is not updated here, so a refusal lasts for the rest of this stream's life,
    // while a stream opened later accepts buffers.
    bool RefusesBuffers() const override { return g_refusalRequests.load() != m_seenRefusals; }

    void RateChanged(double rate) override
    {
        if (m_ratePath.empty())
            return;
        std::ofstream(m_ratePath, std::ios::app) << rate << '\n';
    }

private:
    double DeviceSeconds() const { return static_cast<double>(m_deviceFrames) / m_format.nSamplesPerSec; }

    void Skip(std::size_t frames)
    {
        // Moves by whole frames and wraps, which keeps the position on a frame boundary and below
        // the source's size.
        m_position = (m_position + frames * m_format.nBlockAlign) % m_source.size();
    }

    // Lost input: 100 ms of the source pass by unheard.
    void Overrun()
    {
        Skip(m_format.nSamplesPerSec / 10);
        ++TheCounters().xruns;
    }

    // Waits until the device would have moved frames more; false once the
    // device has been removed.
    // Waits until the frames' time has come; true unless the device was
    // removed. Woken early, *elapsed (where asked) gets the frames whose
    // time has come, and the clock counts only those.
    bool Tick(std::size_t frames, std::size_t* elapsed = nullptr)
    {
        // Checked before the wait, so a removal that arrives during a slice takes effect at the
        // next call. Once latched in m_removed it is final.
        if (m_removed || (m_removeAt >= 0 && DeviceSeconds() >= m_removeAt) ||
            g_removalRequests.load() != m_seenRemovals) {
            m_removed = true;
            return false;
        }
        if (!m_started) {
            m_started = true;
            m_start = Clock::now();
            m_framesSinceStart = 0;
        }
        m_framesSinceStart += frames;
        m_deviceFrames += frames;
        // Due times are reckoned from the start, not from the previous slice, so late wake-ups do
        // not add up: at 16000 Hz and clock 1, the third slice of 640 frames is due at 0.12 s.
        const auto due = m_start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                                       m_framesSinceStart / (m_format.nSamplesPerSec * m_clock)));
        if (m_wait.Until(due) && elapsed) {
            const double since = std::chrono::duration<double>(Clock::now() - m_start).count();
            const auto passed = static_cast<std::uint64_t>(since * m_format.nSamplesPerSec * m_clock);
            // Gives back the frames whose time has not come. Woken 0.05 s in, during the second
            // 640-frame slice at 16000 Hz, 800 frames have passed and 640 were counted before, so
            // 160 came and 480 are returned.
            const std::uint64_t before = m_framesSinceStart - frames;
            const std::size_t came = passed > before ? static_cast<std::size_t>(std::min<std::uint64_t>(frames, passed - before)) : 0;
            m_framesSinceStart -= frames - came;
            m_deviceFrames -= frames - came;
            *elapsed = came;
        }
        return true;
    }

public:
    // The one method meant for another thread: it touches only m_wait, which has its own lock.
    void Wake() override { m_wait.Wake(); }

private:
    ClockWait m_wait;

    const bool m_input;
    const WAVEFORMATEX m_format;
    double m_clock = 1;
    double m_xrunAt = -1;
    double m_removeAt = -1;
    unsigned m_seenXruns = 0;
    unsigned m_seenRemovals = 0;
    unsigned m_seenRefusals = 0;
    bool m_removed = false;
    std::string m_source;
    // Byte offset of the next sample to capture, always below m_source.size().
    std::size_t m_position = 0;
    int m_output = -1;
    std::string m_ratePath;
    bool m_started = false;
    bool m_halted = false;
    Clock::time_point m_start;
    Clock::time_point m_haltedAt;
    // Restarts from zero after each Go, together with m_start.
    std::uint64_t m_framesSinceStart = 0;
    // Runs on across halts, so the fault times count audio moved since opening, without the time
    // spent halted.
    std::uint64_t m_deviceFrames = 0;
};

}  // namespace

std::unique_ptr<Stream> OpenSimStream(bool input, const WAVEFORMATEX& format, MMRESULT* error)
{
    // A microphone told to hear a file it cannot read is no microphone: a
    // tone in its place would be recorded as if it were speech.
    const char* path = std::getenv("PARLEX_SIM_INPUT");
    PcmSource source;
    // Loaded here only to see whether it can be; the stream's constructor reads the file again for
    // itself. Output streams ignore the variable.
    if (input && path && *path && !LoadWav(path, source)) {
        std::fprintf(stderr, "simulated sound device: PARLEX_SIM_INPUT %s is no readable PCM WAV file\n", path);
        *error = MMSYSERR_ERROR;
        return nullptr;
    }
    return std::make_unique<SimStream>(input, format);
}

}  // namespace platform::audio

namespace platform {

// Takes effect at an input stream's next Capture; playback does not look at this count.
void SimAudioInjectXrun() { ++audio::g_xrunRequests; }

void SimAudioInjectRemoval() { ++audio::g_removalRequests; }

void SimAudioInjectRefusal() { ++audio::g_refusalRequests; }

}  // namespace platform
