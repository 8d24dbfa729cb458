// Real sound through ALSA (and so PipeWire or PulseAudio on desktops).

#include <alsa/asoundlib.h>

#include <atomic>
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

class AlsaStream : public Stream {
public:
    AlsaStream(snd_pcm_t* pcm, bool input, const WAVEFORMATEX& format)
        : m_pcm(pcm), m_input(input), m_frameBytes(format.nBlockAlign)
    {
    }
    ~AlsaStream() override { snd_pcm_close(m_pcm); }

    long Capture(char* data, std::size_t bytes) override
    {
        const snd_pcm_uframes_t frames = bytes / m_frameBytes;
        for (;;) {
            const snd_pcm_sframes_t got = snd_pcm_readi(m_pcm, data, frames);
            if (got >= 0)
                return static_cast<long>(got * m_frameBytes);
            if (!Recover(static_cast<int>(got)))
                return -1;
        }
    }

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
    bool m_paused = false;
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
    if (rc == 0) {
        // About 100 ms of device latency, resampled by ALSA where the
        // hardware lacks the rate.
        rc = snd_pcm_set_params(pcm, FormatOf(format), SND_PCM_ACCESS_RW_INTERLEAVED, format.nChannels,
                                format.nSamplesPerSec, 1, 100000);
        if (rc != 0)
            snd_pcm_close(pcm);
    }
    if (rc != 0) {
        std::fprintf(stderr, "%s: cannot open the sound device \"%s\" for %s: %s\n", program_invocation_short_name,
                     name.c_str(), input ? "recording" : "playback", snd_strerror(rc));
        *error = rc == -EINVAL ? WAVERR_BADFORMAT : MMSYSERR_NODRIVER;
        return nullptr;
    }
    return std::make_unique<AlsaStream>(pcm, input, format);
}

}  // namespace platform::audio
