// Real sound through ALSA (and so PipeWire or PulseAudio on desktops).

#include <alsa/asoundlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/audio/counters.h"
#include "platform/audio/stream.h"

namespace platform::audio {

namespace {

std::string DeviceName()
{
    const char* name = std::getenv("PARLEX_ALSA_DEVICE");
    return name && *name ? name : "default";
}

// ALSA's own messages would be noise in a user's terminal; ours say once
// what went wrong.
void Quiet(const char*, int, const char*, int, const char*, ...) {}

void Silence()
{
    static const bool done = [] {
        snd_lib_error_set_handler(&Quiet);
        return true;
    }();
    (void)done;
}

std::atomic<bool> g_reportedXrun{false};

snd_pcm_format_t FormatOf(const WAVEFORMATEX& f)
{
    switch (f.wBitsPerSample) {
    case 8: return SND_PCM_FORMAT_U8;
    case 16: return SND_PCM_FORMAT_S16_LE;
    case 24: return SND_PCM_FORMAT_S24_3LE;
    case 32: return SND_PCM_FORMAT_S32_LE;
    default: return SND_PCM_FORMAT_UNKNOWN;
    }
}

// ALSA's period is 40 ms (as near as the hardware allows; granted is what
// it allowed, and the device moves audio a period at a time), and its
// buffer four periods, resampled by ALSA where the hardware lacks the
// rate. A sound server's plugin (pulse) then hands over whole periods: a
// period it delivers in pieces would wake the reader for every piece.
// Longer periods would wake a sound server's client thread less often, but
// a recording stopped would lose up to a period more of its end (what
// ALSA holds unread at the stop goes), and through PulseAudio the first
// tenths of a second of playback went unheard.
int Configure(snd_pcm_t* pcm, bool input, const WAVEFORMATEX& format, snd_pcm_uframes_t& granted)
{
    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_hw_params_alloca(&hw);
    unsigned int rate = format.nSamplesPerSec;
    snd_pcm_uframes_t period = SliceFrames(rate);
    snd_pcm_uframes_t buffer = 4 * period;
    int rc = snd_pcm_hw_params_any(pcm, hw);
    if (rc >= 0)
        rc = snd_pcm_hw_params_set_rate_resample(pcm, hw, 1);
    if (rc >= 0)
        rc = snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED);
    if (rc >= 0)
        rc = snd_pcm_hw_params_set_format(pcm, hw, FormatOf(format));
    if (rc >= 0)
        rc = snd_pcm_hw_params_set_channels(pcm, hw, format.nChannels);
    if (rc >= 0)
        rc = snd_pcm_hw_params_set_rate(pcm, hw, rate, 0);
    if (rc >= 0)
        rc = snd_pcm_hw_params_set_period_size_near(pcm, hw, &period, nullptr);
    if (rc >= 0)
        rc = snd_pcm_hw_params_set_buffer_size_near(pcm, hw, &buffer);
    if (rc >= 0)
        rc = snd_pcm_hw_params(pcm, hw);
    if (rc < 0)
        return rc;
    granted = period;

    snd_pcm_sw_params_t* sw = nullptr;
    snd_pcm_sw_params_alloca(&sw);
    rc = snd_pcm_sw_params_current(pcm, sw);
    // Capture runs from its start; playback once its buffer is full.
    if (rc >= 0)
        rc = snd_pcm_sw_params_set_start_threshold(pcm, sw, input ? 1 : (buffer / period) * period);
    if (rc >= 0)
        rc = snd_pcm_sw_params_set_avail_min(pcm, sw, period);
    if (rc >= 0)
        rc = snd_pcm_sw_params(pcm, sw);
    return rc < 0 ? rc : 0;
}

class AlsaStream : public Stream {
public:
    AlsaStream(snd_pcm_t* pcm, bool input, const WAVEFORMATEX& format, snd_pcm_uframes_t period)
        : m_pcm(pcm), m_input(input), m_frameBytes(format.nBlockAlign), m_rate(format.nSamplesPerSec), m_period(period)
    {
        // Capture never blocks inside ALSA: a sound server's plugin may
        // report its descriptor ready long before a period is there, and a
        // blocking read then polls it without pause. The capture waits on
        // its own clock instead, for as long as the missing frames take.
        if (input)
            snd_pcm_nonblock(m_pcm, 1);
    }
    ~AlsaStream() override { snd_pcm_close(m_pcm); }

    long Capture(char* data, std::size_t bytes) override
    {
        const snd_pcm_uframes_t wanted = bytes / m_frameBytes;
        for (;;) {
            const snd_pcm_sframes_t read = snd_pcm_readi(m_pcm, data, wanted);
            // Whatever came is passed on: a server may hand over a period a
            // few frames short, the rest with the next.
            if (read > 0)
                return static_cast<long>(read * m_frameBytes);
            if (read == 0 || read == -EAGAIN) {
                const snd_pcm_sframes_t ready = snd_pcm_avail_update(m_pcm);
                if (ready < 0) {
                    if (!Recover(static_cast<int>(ready)))
                        return -1;
                    continue;
                }
                const auto missing = wanted - std::min<snd_pcm_uframes_t>(wanted - 1, static_cast<snd_pcm_uframes_t>(ready));
                if (Sleep(missing))
                    return 0;  // woken by a stop
                continue;
            }
            if (!Recover(static_cast<int>(read)))
                return -1;
        }
    }

    long CaptureAvailable(char* data, std::size_t bytes) override
    {
        const snd_pcm_sframes_t ready = snd_pcm_avail_update(m_pcm);
        if (ready <= 0)
            return 0;
        const auto wanted = std::min<snd_pcm_uframes_t>(static_cast<snd_pcm_uframes_t>(ready), bytes / m_frameBytes);
        const snd_pcm_sframes_t read = snd_pcm_readi(m_pcm, data, wanted);
        return read > 0 ? static_cast<long>(read * m_frameBytes) : 0;
    }

    long Unplayed() override
    {
        // Audio shorter than the buffer has not started the device yet.
        if (snd_pcm_state(m_pcm) == SND_PCM_STATE_PREPARED)
            snd_pcm_start(m_pcm);
        snd_pcm_sframes_t delay = 0;
        // A device that ran dry has played everything.
        if (snd_pcm_state(m_pcm) != SND_PCM_STATE_RUNNING || snd_pcm_delay(m_pcm, &delay) < 0)
            return 0;
        return static_cast<long>(delay);
    }

    void Wake() override { m_wait.Wake(); }

    std::size_t SliceFrames(unsigned) const override { return m_period; }

    bool Play(const char* data, std::size_t bytes) override
    {
        snd_pcm_uframes_t left = bytes / m_frameBytes;
        while (left > 0) {
            const snd_pcm_sframes_t put = snd_pcm_writei(m_pcm, data, left);
            if (put < 0) {
                if (!Recover(static_cast<int>(put)))
                    return false;
                continue;
            }
            left -= static_cast<snd_pcm_uframes_t>(put);
            data += put * m_frameBytes;
        }
        return true;
    }

    void Halt() override
    {
        // Playback keeps what the device holds through a pause where the
        // hardware can pause; capture simply stops.
        if (!m_input && snd_pcm_pause(m_pcm, 1) == 0) {
            m_paused = true;
            return;
        }
        snd_pcm_drop(m_pcm);
    }

    void Drop() override
    {
        snd_pcm_drop(m_pcm);
        snd_pcm_prepare(m_pcm);
        m_paused = false;
    }

    void Go() override
    {
        if (m_paused) {
            m_paused = false;
            if (snd_pcm_pause(m_pcm, 0) == 0)
                return;
        }
        snd_pcm_prepare(m_pcm);
        if (m_input)
            snd_pcm_start(m_pcm);
    }

private:
    // Waits as long as frames take to arrive (and a millisecond); true when
    // woken early.
    bool Sleep(snd_pcm_uframes_t frames)
    {
        return m_wait.Until(std::chrono::steady_clock::now() +
                            std::chrono::microseconds(1000 + frames * 1000000ull / m_rate));
    }

    // An overrun or underrun, or a suspend, is recovered and counted; a
    // device that is gone is not.
    bool Recover(int error)
    {
        if (error == -ENODEV || error == -EBADFD || error == -ENXIO || error == -EIO)
            return false;
        if (error == -EPIPE) {
            ++TheCounters().xruns;
            if (!g_reportedXrun.exchange(true))
                std::fprintf(stderr, "%s: the sound device %s; recovered\n", program_invocation_short_name,
                             m_input ? "lost input (overrun)" : "ran dry (underrun)");
        }
        return snd_pcm_recover(m_pcm, error, 1) == 0;
    }

    snd_pcm_t* m_pcm;
    const bool m_input;
    const std::size_t m_frameBytes;
    const unsigned m_rate;
    const snd_pcm_uframes_t m_period;  // as granted: the slice ALSA moves audio in
    bool m_paused = false;
    ClockWait m_wait;
};

}  // namespace

bool AlsaDeviceExists(bool input)
{
    Silence();
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, DeviceName().c_str(), input ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK,
                     SND_PCM_NONBLOCK) != 0)
        return false;
    snd_pcm_close(pcm);
    return true;
}

std::unique_ptr<Stream> OpenAlsaStream(bool input, const WAVEFORMATEX& format, MMRESULT* error)
{
    Silence();
    const std::string name = DeviceName();
    snd_pcm_t* pcm = nullptr;
    int rc = snd_pcm_open(&pcm, name.c_str(), input ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK, 0);
    snd_pcm_uframes_t period = 0;
    if (rc == 0) {
        rc = Configure(pcm, input, format, period);
        if (rc != 0)
            snd_pcm_close(pcm);
    }
    if (rc != 0) {
        std::fprintf(stderr, "%s: cannot open the sound device \"%s\" for %s: %s\n", program_invocation_short_name,
                     name.c_str(), input ? "recording" : "playback", snd_strerror(rc));
        *error = rc == -EINVAL ? WAVERR_BADFORMAT : MMSYSERR_NODRIVER;
        return nullptr;
    }
    return std::make_unique<AlsaStream>(pcm, input, format, period);
}

}  // namespace platform::audio
