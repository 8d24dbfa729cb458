// The device half of waveform audio, common to every back-end: the buffers
// given, the order they are filled or played in, their hand-back, and the
// device thread that moves audio between them and the back-end's stream.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <utility>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/audio/counters.h"
#include "platform/audio/simaudio.h"
#include "platform/audio/stream.h"
#include "platform/audio/waveaudio.h"
#include "platform/base/handletable.h"
#include "platform/base/mutex.h"
#include "platform/base/threadannotations.h"

namespace platform::audio {

Counters& TheCounters()
{
    static Counters counters;
    return counters;
}

namespace {

enum class Backend { Alsa, None, Sim };

// The most a stopping input takes from its back-end beyond the slice in
// flight.
constexpr std::size_t kMostHeldSlices = 8;

Backend ChosenBackend()
{
    const char* choice = std::getenv("PARLEX_AUDIO");
    const std::string name = choice ? choice : "";
    if (name == "none")
        return Backend::None;
    if (name == "sim")
        return Backend::Sim;
    return Backend::Alsa;
}

bool SupportedFormat(const WAVEFORMATEX& f)
{
    return f.wFormatTag == WAVE_FORMAT_PCM && f.nChannels >= 1 && f.nChannels <= 8 && f.nSamplesPerSec >= 1000 &&
           f.nSamplesPerSec <= 384000 && (f.wBitsPerSample == 8 || f.wBitsPerSample == 16 ||
                                          f.wBitsPerSample == 24 || f.wBitsPerSample == 32) &&
           f.nBlockAlign == f.nChannels * f.wBitsPerSample / 8;
}

class Device {
public:
    Device(bool input, const WAVEFORMATEX& format, std::unique_ptr<Stream> stream, WAVECALLBACK callback,
           DWORD_PTR instance)
        : m_input(input), m_format(format), m_stream(std::move(stream)), m_callback(callback), m_instance(instance)
    {
        m_sliceBytes = m_stream->SliceFrames(m_format.nSamplesPerSec) * m_format.nBlockAlign;
        m_running = !input;  // output plays as soon as buffers come; input waits for start
        if (!input && Stretcher::Supports(format))
            m_stretcher = std::make_unique<Stretcher>(format);
        Notify(input ? MM_WIM_OPEN : MM_WOM_OPEN, nullptr);
        m_thread = std::thread(input ? &Device::CaptureLoop : &Device::PlaybackLoop, this);
    }

    // Ends the device thread; the caller has made sure no buffer is given.
    ~Device()
    {
        {
            platform::MutexLock lock(m_mutex);
            m_closing = true;
        }
        m_wake.notify_all();
        m_stream->Wake();
        m_thread.join();
        Notify(m_input ? MM_WIM_CLOSE : MM_WOM_CLOSE, nullptr);
    }

    MMRESULT Prepare(WAVEHDR* header)
    {
        platform::MutexLock lock(m_mutex);
        header->dwFlags |= WHDR_PREPARED;
        return MMSYSERR_NOERROR;
    }

    MMRESULT Unprepare(WAVEHDR* header)
    {
        platform::MutexLock lock(m_mutex);
        if (header->dwFlags & WHDR_INQUEUE)
            return WAVERR_STILLPLAYING;
        header->dwFlags &= ~WHDR_PREPARED;
        return MMSYSERR_NOERROR;
    }

    MMRESULT Give(WAVEHDR* header)
    {
        platform::MutexLock lock(m_mutex);
        if (!(header->dwFlags & WHDR_PREPARED))
            return WAVERR_UNPREPARED;
        if (header->dwFlags & WHDR_INQUEUE)
            return WAVERR_STILLPLAYING;
        if (m_stream->RefusesBuffers())
            return MMSYSERR_ERROR;
        header->dwFlags = (header->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
        if (m_input)
            header->dwBytesRecorded = 0;
        m_given.push_back(header);
        if (m_gone)
            HandBackAll();  // an unplugged device returns at once what it cannot use
        m_wake.notify_all();
        return MMSYSERR_NOERROR;
    }

    // waveInStart and waveOutRestart.
    MMRESULT Run()
    {
        platform::MutexLock lock(m_mutex);
        m_running = true;
        m_wake.notify_all();
        return MMSYSERR_NOERROR;
    }

    // waveInStop and waveOutPause.
    MMRESULT Hold()
    {
        {
            platform::MutexLock lock(m_mutex);
            TakeInWhatWasCaptured(lock);
            m_running = false;
            m_drain = Drain::none;
            // A stopped input hands back the buffer it was filling, with what
            // it holds; the buffers not yet begun stay given.
            if (m_input && !m_given.empty() && m_given.front()->dwBytesRecorded > 0)
                HandBack();
        }
        // Only now, with the state changed, does a slice in flight end early:
        // it arrives after the stop and is dropped.
        m_wake.notify_all();
        m_stream->Wake();
        return MMSYSERR_NOERROR;
    }

    MMRESULT Reset()
    {
        {
            platform::MutexLock lock(m_mutex);
            TakeInWhatWasCaptured(lock);
            m_drain = Drain::none;
            if (m_input)
                m_running = false;
            else
                m_running = true;  // a reset output is no longer paused
            ++m_generation;
            m_headBytes = 0;
            m_resetPending = true;
            m_stretcherHolds = false;
            HandBackAll();
        }
        m_wake.notify_all();
        m_stream->Wake();
        return MMSYSERR_NOERROR;
    }

    bool HasGivenBuffers()
    {
        platform::MutexLock lock(m_mutex);
        return !m_given.empty();
    }

    MMRESULT GetRate(DWORD* rate)
    {
        platform::MutexLock lock(m_mutex);
        *rate = m_rate;
        return MMSYSERR_NOERROR;
    }

    MMRESULT SetRate(DWORD rate)
    {
        if (rate < 0x10000 || rate > 0x40000 || (rate != 0x10000 && !m_stretcher))
            return MMSYSERR_NOTSUPPORTED;
        platform::MutexLock lock(m_mutex);
        m_rate = rate;
        m_rateChanged = true;
        return MMSYSERR_NOERROR;
    }

private:
    void Notify(UINT message, WAVEHDR* header)
    {
        if (m_callback)
            m_callback(this, message, m_instance, reinterpret_cast<DWORD_PTR>(header), 0);
    }

    // An input that stops first takes into its buffers what it captured
    // until then: the part of the slice in flight, and what the back-end
    // holds unread. The device thread does it, and then captures nothing
    // more until the caller, still holding the lock, has changed the state
    // and set m_drain back to none; this waits a little while for it.
    void TakeInWhatWasCaptured(platform::MutexLock& lock) PX_REQUIRES(m_mutex)
    {
        if (!m_input || !m_running || m_gone || m_closing)
            return;
        m_drain = Drain::asked;
        m_stream->Wake();
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
        while (m_drain == Drain::asked && !m_closing && !m_gone &&
               m_drained.wait_until(lock, until) != std::cv_status::timeout) {
        }
    }

    // Copies captured bytes into the given buffers, handing back each one
    // that is full; what finds no buffer is lost and counted so.
    void Deliver(const char* data, std::size_t bytes) PX_REQUIRES(m_mutex)
    {
        std::size_t offset = 0;
        while (offset < bytes && !m_given.empty()) {
            WAVEHDR* header = m_given.front();
            const std::size_t room = header->dwBufferLength - header->dwBytesRecorded;
            const std::size_t take = std::min(room, bytes - offset);
            std::memcpy(header->lpData + header->dwBytesRecorded, data + offset, take);
            header->dwBytesRecorded += static_cast<DWORD>(take);
            offset += take;
            if (header->dwBytesRecorded == header->dwBufferLength)
                HandBack();
        }
        TheCounters().captured += offset;
        TheCounters().dropped += bytes - offset;  // no buffer was there to take it
    }

    // Hands back the oldest given buffer. The capture loop tells the
    // owner once it has let the lock go (HandedBackLater), so the owner's
    // thread, woken by it, does not wake only to wait for the lock.
    void HandBack() PX_REQUIRES(m_mutex)
    {
        WAVEHDR* header = m_given.front();
        m_given.pop_front();
        header->dwFlags = (header->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
        if (m_tellLater)
            m_toTell.push_back(header);
        else
            Notify(m_input ? MM_WIM_DATA : MM_WOM_DONE, header);
    }

    void HandBackAll() PX_REQUIRES(m_mutex)
    {
        while (!m_given.empty())
            HandBack();
    }

    void DeviceGone() PX_REQUIRES(m_mutex)
    {
        m_gone = true;
        m_headBytes = 0;
        HandBackAll();
    }

    // Waits until the device has work (output: a buffer, or audio the
    // stretcher still holds), false when it is closing. A device that was
    // stopped or went away halts its stream first, outside the lock.
    bool WaitForWork(platform::MutexLock& lock, bool& streaming) PX_REQUIRES(m_mutex)
    {
        if (!(m_running && !m_gone) && streaming) {
            m_mutex.unlock();
            m_stream->Halt();
            streaming = false;
            m_mutex.lock();
        }
        while (!m_closing && !(m_running && !m_gone && (m_input || !m_given.empty() || m_stretcherHolds)))
            m_wake.wait(lock);
        return !m_closing;
    }

    void CaptureLoop()
    {
        std::string slice(m_sliceBytes, '\0');
        bool streaming = false;
        for (;;) {
            {
                platform::MutexLock lock(m_mutex);
                if (!WaitForWork(lock, streaming))
                    return;
            }
            if (!streaming) {
                m_stream->Go();
                streaming = true;
            }
            const long captured = m_stream->Capture(slice.data(), slice.size());
            platform::MutexLock lock(m_mutex);
            if (captured < 0) {
                DeviceGone();
                continue;
            }
            if (!m_running) {
                // Arrived after a stop that did not wait for it.
                TheCounters().dropped += static_cast<std::size_t>(captured);
                continue;
            }
            if (m_drain != Drain::asked) {
                m_tellLater = true;
                Deliver(slice.data(), static_cast<std::size_t>(captured));
                m_tellLater = false;
                std::vector<WAVEHDR*> full;
                full.swap(m_toTell);
                lock.unlock();
                for (WAVEHDR* header : full)
                    Notify(MM_WIM_DATA, header);
                continue;
            }
            Deliver(slice.data(), static_cast<std::size_t>(captured));
            {
                // The stop waits: what the back-end holds unread comes too,
                // as much as its buffer holds (a few slices; a device that
                // always has more, such as ALSA's null one, gives no more).
                m_mutex.unlock();
                std::string held;
                for (long more; held.size() < kMostHeldSlices * slice.size() &&
                                (more = m_stream->CaptureAvailable(slice.data(), slice.size())) > 0;)
                    held.append(slice.data(), static_cast<std::size_t>(more));
                m_mutex.lock();
                Deliver(held.data(), held.size());
                m_drain = Drain::done;
                m_drained.notify_all();
                // Nothing more is captured before the stop takes effect.
                while (m_drain == Drain::done && !m_closing)
                    m_wake.wait(lock);
            }
        }
    }

    // What the playback loop plays next, and the state it was taken in.
    struct Slice {
        WAVEHDR* header = nullptr;  // null: no buffer, only the stretcher's tail
        std::uint64_t generation = 0;
        double rate = 1;
        bool rateChanged = false;
        bool reset = false;  // the first slice since a reset: drop what is left of before
    };

    // Copies up to a slice of the oldest buffer's unplayed bytes; false when
    // that buffer had been played whole and went back instead. A zero-length
    // buffer (the end of a stream) waits until the stretcher has given out
    // its tail.
    bool TakeSlice(Slice& next, std::string& bytes) PX_REQUIRES(m_mutex)
    {
        if (!m_given.empty()) {
            next.header = m_given.front();
            if (m_headBytes >= next.header->dwBufferLength) {
                if (!(next.header->dwBufferLength == 0 && m_stretcherHolds && !m_resetPending)) {
                    m_headBytes = 0;
                    HandBack();
                    return false;
                }
                next.header = nullptr;
            }
        }
        if (next.header) {
            const std::size_t take = std::min<std::size_t>(m_sliceBytes, next.header->dwBufferLength - m_headBytes);
            bytes.assign(next.header->lpData + m_headBytes, take);
            m_headBytes += static_cast<DWORD>(take);
        }
        next.reset = std::exchange(m_resetPending, false);
        next.generation = m_generation;
        next.rate = m_rate / 65536.0;
        next.rateChanged = m_rateChanged;
        m_rateChanged = false;
        return true;
    }

    // The audio to play for a slice: the slice itself, or what the stretcher
    // makes of it when the rate is not 1 or it still holds audio (with no
    // buffer left, its tail).
    std::string_view Stretched(const Slice& next, const std::string& bytes, std::string& out)
    {
        if (!m_stretcher || (next.header && next.rate == 1 && !m_stretcher->Holds()))
            return next.header ? std::string_view(bytes) : std::string_view();
        out.clear();
        m_stretcher->SetRate(next.rate);
        if (next.header)
            m_stretcher->Process(bytes.data(), bytes.size(), out);
        else
            m_stretcher->Flush(out);  // the device ran dry: the tail plays now
        return out;
    }

    // After a slice has played: its buffer goes back once played whole,
    // unless a reset came in the meantime.
    void Played(const Slice& next, bool ok, std::size_t bytes) PX_REQUIRES(m_mutex)
    {
        m_stretcherHolds = m_stretcher && m_stretcher->Holds();
        if (!ok) {
            DeviceGone();
            return;
        }
        TheCounters().played += bytes;
        if (next.header && next.generation == m_generation && !m_given.empty() && m_given.front() == next.header &&
            m_headBytes == next.header->dwBufferLength) {
            m_headBytes = 0;
            HandBack();
        }
    }

    // Whether audio waits to be played after the slice just written: in a
    // later buffer, or in the stretcher.
    bool MoreToPlay() const PX_REQUIRES(m_mutex)
    {
        if (m_stretcherHolds)
            return true;
        for (std::size_t i = 1; i < m_given.size(); ++i)
            if (m_given[i]->dwBufferLength > 0)
                return true;
        return false;
    }

    // The slice just written ended the last audio given: its buffer goes
    // back once the device has played it out rather than when the device
    // took it, so a stream ends when its sound does. A new buffer, a pause,
    // a reset or closing ends the wait.
    void WaitUntilPlayedOut(platform::MutexLock& lock, const Slice& next) PX_REQUIRES(m_mutex)
    {
        if (!next.header || next.generation != m_generation || m_given.empty() || m_given.front() != next.header ||
            m_headBytes != next.header->dwBufferLength || MoreToPlay())
            return;
        const std::size_t given = m_given.size();
        const auto changed = [&]() PX_REQUIRES(m_mutex) {
            return m_closing || !m_running || m_generation != next.generation || m_given.size() != given;
        };
        while (!changed()) {
            m_mutex.unlock();
            const long frames = m_stream->Unplayed();
            m_mutex.lock();
            if (frames <= 0 || changed())
                return;
            const auto wait = std::chrono::microseconds(1000 + frames * 1000000ll / m_format.nSamplesPerSec);
            m_wake.wait_for(lock, std::min<std::chrono::microseconds>(wait, std::chrono::milliseconds(40)));
        }
    }

    void PlaybackLoop()
    {
        std::string bytes, out;
        bool streaming = true;
        for (;;) {
            Slice next;
            {
                platform::MutexLock lock(m_mutex);
                if (!WaitForWork(lock, streaming))
                    return;
                if (!TakeSlice(next, bytes))
                    continue;
            }
            if (!streaming) {
                m_stream->Go();
                streaming = true;
            }
            if (next.rateChanged)
                m_stream->RateChanged(next.rate);
            if (next.reset) {
                if (m_stretcher)
                    m_stretcher->Clear();
                m_stream->Drop();
            }
            const std::string_view play = Stretched(next, bytes, out);
            const bool ok = play.empty() || m_stream->Play(play.data(), play.size());
            platform::MutexLock lock(m_mutex);
            if (ok)
                WaitUntilPlayedOut(lock, next);
            Played(next, ok, play.size());
        }
    }

    const bool m_input;
    const WAVEFORMATEX m_format;
    const std::unique_ptr<Stream> m_stream;
    const WAVECALLBACK m_callback;
    const DWORD_PTR m_instance;
    std::size_t m_sliceBytes = 0;
    std::unique_ptr<Stretcher> m_stretcher;  // used by the device thread only

    platform::Mutex m_mutex;
    platform::ConditionVariable m_wake;
    std::deque<WAVEHDR*> m_given PX_GUARDED_BY(m_mutex);
    DWORD m_headBytes PX_GUARDED_BY(m_mutex) = 0;  // output: bytes of the oldest buffer already taken
    bool m_running PX_GUARDED_BY(m_mutex) = false;
    // Input: a stop waits for the device thread to take in what was captured.
    enum class Drain { none, asked, done };
    Drain m_drain PX_GUARDED_BY(m_mutex) = Drain::none;
    platform::ConditionVariable m_drained;
    bool m_closing PX_GUARDED_BY(m_mutex) = false;
    bool m_gone PX_GUARDED_BY(m_mutex) = false;
    std::uint64_t m_generation PX_GUARDED_BY(m_mutex) = 0;
    DWORD m_rate PX_GUARDED_BY(m_mutex) = 0x10000;
    bool m_rateChanged PX_GUARDED_BY(m_mutex) = false;
    bool m_stretcherHolds PX_GUARDED_BY(m_mutex) = false;  // audio the device thread has yet to give out
    bool m_resetPending PX_GUARDED_BY(m_mutex) = false;  // output: set by a reset
    std::thread m_thread;
    // The capture loop's buffers handed back under the lock, told once it
    // is let go.
    bool m_tellLater PX_GUARDED_BY(m_mutex) = false;
    std::vector<WAVEHDR*> m_toTell PX_GUARDED_BY(m_mutex);
};

// Open devices, so that a stale or foreign handle is refused.
HandleTable<Device> g_devices;

Device* Find(void* handle) { return g_devices.Find(handle); }

UINT CountDevices(bool input)
{
    switch (ChosenBackend()) {
    case Backend::None: return 0;
    case Backend::Sim: return 1;
    case Backend::Alsa: return AlsaDeviceExists(input) ? 1 : 0;
    }
    return 0;
}

MMRESULT OpenDevice(bool input, void** handle, UINT id, const WAVEFORMATEX* format, DWORD_PTR callback,
                    DWORD_PTR instance, DWORD flags)
{
    if (!handle || !format)
        return MMSYSERR_INVALPARAM;
    *handle = nullptr;
    if (id != 0 && id != WAVE_MAPPER)
        return MMSYSERR_BADDEVICEID;
    if ((flags & 0x70000) != CALLBACK_FUNCTION && (flags & 0x70000) != CALLBACK_NULL)
        return MMSYSERR_INVALFLAG;
    if (!SupportedFormat(*format))
        return WAVERR_BADFORMAT;
    MMRESULT error = MMSYSERR_NODRIVER;
    std::unique_ptr<Stream> stream;
    switch (ChosenBackend()) {
    case Backend::None: return MMSYSERR_NODRIVER;
    case Backend::Sim: stream = OpenSimStream(input, *format, &error); break;
    case Backend::Alsa: stream = OpenAlsaStream(input, *format, &error); break;
    }
    if (!stream)
        return error;
    *handle = g_devices.Add(std::make_unique<Device>(
        input, *format, std::move(stream),
        (flags & 0x70000) == CALLBACK_FUNCTION ? reinterpret_cast<WAVECALLBACK>(callback) : nullptr, instance));
    return MMSYSERR_NOERROR;
}

MMRESULT CloseDevice(void* handle)
{
    Device* device = Find(handle);
    if (!device)
        return MMSYSERR_INVALHANDLE;
    if (device->HasGivenBuffers())
        return WAVERR_STILLPLAYING;
    g_devices.Remove(device);
    return MMSYSERR_NOERROR;
}

template <typename Action>
MMRESULT WithDevice(void* handle, Action action)
{
    Device* device = Find(handle);
    return device ? action(*device) : MMSYSERR_INVALHANDLE;
}

MMRESULT WithBuffer(void* handle, WAVEHDR* header, UINT size, MMRESULT (Device::*action)(WAVEHDR*))
{
    if (!header || size < sizeof(WAVEHDR))
        return MMSYSERR_INVALPARAM;
    return WithDevice(handle, [&](Device& d) { return (d.*action)(header); });
}

}  // namespace
}  // namespace platform::audio

using namespace platform::audio;

UINT waveInGetNumDevs() { return CountDevices(true); }

MMRESULT waveInOpen(HWAVEIN* phwi, UINT uDeviceID, const WAVEFORMATEX* pwfx, DWORD_PTR dwCallback,
                    DWORD_PTR dwInstance, DWORD fdwOpen)
{
    return OpenDevice(true, reinterpret_cast<void**>(phwi), uDeviceID, pwfx, dwCallback, dwInstance, fdwOpen);
}

MMRESULT waveInPrepareHeader(HWAVEIN hwi, WAVEHDR* pwh, UINT cbwh) { return WithBuffer(hwi, pwh, cbwh, &Device::Prepare); }
MMRESULT waveInUnprepareHeader(HWAVEIN hwi, WAVEHDR* pwh, UINT cbwh) { return WithBuffer(hwi, pwh, cbwh, &Device::Unprepare); }
MMRESULT waveInAddBuffer(HWAVEIN hwi, WAVEHDR* pwh, UINT cbwh) { return WithBuffer(hwi, pwh, cbwh, &Device::Give); }
MMRESULT waveInStart(HWAVEIN hwi) { return WithDevice(hwi, [](Device& d) { return d.Run(); }); }
MMRESULT waveInStop(HWAVEIN hwi) { return WithDevice(hwi, [](Device& d) { return d.Hold(); }); }
MMRESULT waveInReset(HWAVEIN hwi) { return WithDevice(hwi, [](Device& d) { return d.Reset(); }); }
MMRESULT waveInClose(HWAVEIN hwi) { return CloseDevice(hwi); }

UINT waveOutGetNumDevs() { return CountDevices(false); }

MMRESULT waveOutOpen(HWAVEOUT* phwo, UINT uDeviceID, const WAVEFORMATEX* pwfx, DWORD_PTR dwCallback,
                     DWORD_PTR dwInstance, DWORD fdwOpen)
{
    return OpenDevice(false, reinterpret_cast<void**>(phwo), uDeviceID, pwfx, dwCallback, dwInstance, fdwOpen);
}

MMRESULT waveOutPrepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, UINT cbwh) { return WithBuffer(hwo, pwh, cbwh, &Device::Prepare); }
MMRESULT waveOutUnprepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, UINT cbwh) { return WithBuffer(hwo, pwh, cbwh, &Device::Unprepare); }
MMRESULT waveOutWrite(HWAVEOUT hwo, WAVEHDR* pwh, UINT cbwh) { return WithBuffer(hwo, pwh, cbwh, &Device::Give); }
MMRESULT waveOutPause(HWAVEOUT hwo) { return WithDevice(hwo, [](Device& d) { return d.Hold(); }); }
MMRESULT waveOutRestart(HWAVEOUT hwo) { return WithDevice(hwo, [](Device& d) { return d.Run(); }); }
MMRESULT waveOutReset(HWAVEOUT hwo) { return WithDevice(hwo, [](Device& d) { return d.Reset(); }); }
MMRESULT waveOutClose(HWAVEOUT hwo) { return CloseDevice(hwo); }

MMRESULT waveOutGetPlaybackRate(HWAVEOUT hwo, LPDWORD pdwRate)
{
    if (!pdwRate)
        return MMSYSERR_INVALPARAM;
    return WithDevice(hwo, [&](Device& d) { return d.GetRate(pdwRate); });
}

MMRESULT waveOutSetPlaybackRate(HWAVEOUT hwo, DWORD dwRate)
{
    return WithDevice(hwo, [&](Device& d) { return d.SetRate(dwRate); });
}

namespace platform {

AudioCounters GetAudioCounters()
{
    const Counters& c = TheCounters();
    return {c.captured.load(), c.dropped.load(), c.played.load(), c.xruns.load()};
}

void ResetAudioCounters()
{
    Counters& c = TheCounters();
    c.captured = 0;
    c.dropped = 0;
    c.played = 0;
    c.xruns = 0;
}

}  // namespace platform
