// The back-ends behind the waveform audio devices: a stream moves audio
// between the device's buffers and the outside (ALSA, or the simulation),
// taking as long as real audio takes. Every call comes from the device's own
// thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "platform/audio/waveaudio.h"
#include "platform/base/mutex.h"

namespace platform::audio {

// The device moves audio in slices of 40 ms: few enough wake-ups to cost
// next to nothing, short enough for a fifth-of-a-second buffer. ALSA's
// period is one slice too.
inline std::size_t SliceFrames(unsigned rate) { return rate / 25 > 0 ? rate / 25 : 1; }

// A stream's wait for its clock, which a stop from another thread ends
// early (Stream::Wake). A wake while nobody waits ends the next wait at once.
class ClockWait {
public:
    // Waits until due; true when woken first.
    bool Until(std::chrono::steady_clock::time_point due)
    {
        platform::MutexLock lock(m_mutex);
        while (!m_woken && m_call.wait_until(lock, due) != std::cv_status::timeout) {
        }
        const bool woken = m_woken;
        m_woken = false;
        return woken;
    }

    void Wake()
    {
        {
            platform::MutexLock lock(m_mutex);
            m_woken = true;
        }
        m_call.notify_all();
    }

private:
    platform::Mutex m_mutex;
    platform::ConditionVariable m_call;
    bool m_woken PX_GUARDED_BY(m_mutex) = false;
};

class Stream {
public:
    virtual ~Stream() = default;
    // Input: waits for and fills up to bytes (whole frames) of captured
    // audio; returns the count, or -1 once the device is gone for good.
    virtual long Capture(char* data, std::size_t bytes) = 0;
    // Input: what has been captured and can be had without waiting, up to
    // bytes (whole frames); 0 when there is none. Taken as the input
    // stops, so nothing captured before the stop is lost.
    virtual long CaptureAvailable(char* /*data*/, std::size_t /*bytes*/) { return 0; }
    // Output: plays bytes (whole frames), waiting as the device plays them;
    // false once the device is gone for good.
    virtual bool Play(const char* data, std::size_t bytes) = 0;
    // Capture or playback halts (stop, pause) and later goes on.
    virtual void Halt() {}
    virtual void Go() {}
    // Output, after a reset: what was written and not yet heard is not to
    // be heard at all.
    virtual void Drop() {}
    // Output: the frames written but not yet heard (0 when none, or when the
    // back-end plays as it is written).
    virtual long Unplayed() { return 0; }
    // Output: the playback rate now in force.
    virtual void RateChanged(double /*rate*/) {}
    // Called from another thread when the device changes state (stop,
    // pause, reset, close): a Capture or Play waiting on the clock returns
    // early (a Capture with what it has captured until then). Real devices
    // return within one slice anyway.
    virtual void Wake() {}
    // The device takes no more buffers (a driver fault).
    virtual bool RefusesBuffers() const { return false; }
    // The frames the stream moves at a time, the device's slice.
    virtual std::size_t SliceFrames(unsigned rate) const { return platform::audio::SliceFrames(rate); }
};

// Each returns null with *error set when the device cannot be opened.
std::unique_ptr<Stream> OpenAlsaStream(bool input, const WAVEFORMATEX& format, MMRESULT* error);
std::unique_ptr<Stream> OpenSimStream(bool input, const WAVEFORMATEX& format, MMRESULT* error);
bool AlsaDeviceExists(bool input);

// Keeps the pitch while playing faster: 8- and 16-bit PCM.
class Stretcher {
public:
    static bool Supports(const WAVEFORMATEX& format);
    explicit Stretcher(const WAVEFORMATEX& format);
    ~Stretcher();
    void SetRate(double rate);
    // Appends to out the stretched audio that in yields so far.
    void Process(const char* in, std::size_t bytes, std::string& out);
    // Appends whatever is still held, as at the end of a stream.
    void Flush(std::string& out);
    bool Holds() const;
    void Clear();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace platform::audio
